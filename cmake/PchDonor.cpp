// Compiles nothing: the target exists to build its family's precompiled header.
