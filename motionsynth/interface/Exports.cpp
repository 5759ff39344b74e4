// The shared library's own translation unit: the exports live in the core
// and resources archives, linked whole; the version script picks them.
