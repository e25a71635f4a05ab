// Paradox secondary indexes (.Xnn/.Ynn, .XGn/.YGn).
