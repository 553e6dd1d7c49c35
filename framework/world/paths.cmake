# Filled in by the paths work.
