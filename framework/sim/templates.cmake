# Filled in by the base template catalogue work.
