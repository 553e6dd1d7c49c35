# Filled by its family's work.
