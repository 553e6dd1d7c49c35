# Filled in by the spatial index work.
