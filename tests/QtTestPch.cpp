// The one source of the target that compiles the precompiled headers the QtTest programs
// share; it holds nothing itself.
