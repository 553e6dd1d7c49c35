# Filled in by the lists work.
