# Filled in by the enemy steps work (upgrade_hooks).
