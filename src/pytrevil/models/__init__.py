"""Models of XML Schema values."""
