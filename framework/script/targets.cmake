# Filled in by the script helpers work (targets).
