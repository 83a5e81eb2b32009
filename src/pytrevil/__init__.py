"""Value classes that the quorbin binding builds for XML Schema date, time and duration fields."""
