# Filled in by the presentation work.
