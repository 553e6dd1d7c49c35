# Filled in by the waves work.
