# Filled in by the render work.
