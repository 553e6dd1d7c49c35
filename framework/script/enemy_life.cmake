# Filled in by the enemy steps work (enemy_life).
