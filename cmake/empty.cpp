// Placeholder so that a station without sources still forms a library.
