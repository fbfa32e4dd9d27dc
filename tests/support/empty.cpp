// Grid comparison and fixtures live beside this file.
