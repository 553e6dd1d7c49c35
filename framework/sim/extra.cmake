# Filled in by the extra systems work.
