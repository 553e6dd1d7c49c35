# Filled in by the soldier and hero steps work (soldier_support).
