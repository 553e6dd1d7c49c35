# Filled in by the terrain grid work.
