# Filled in by the towers work.
