# Filled in by the script helpers work (motion).
