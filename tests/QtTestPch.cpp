// The one source of the target that compiles the precompiled headers a folder of QtTest
// programs shares; it holds nothing itself.
