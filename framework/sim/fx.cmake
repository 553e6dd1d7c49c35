# Filled in by the fx work.
