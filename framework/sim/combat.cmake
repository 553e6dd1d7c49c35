# Filled in by the combat work.
