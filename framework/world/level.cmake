# Filled in by the level work.
