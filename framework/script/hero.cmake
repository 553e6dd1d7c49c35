# Filled in by the soldier and hero steps work (hero).
