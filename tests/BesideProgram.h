#pragma once

// Folders and programs of the build that a test reads, given by the build relative to the test
// program's own folder: a test program then holds no path of the checkout, and a clone of it
// elsewhere compiles to the same objects (and takes them from the compiler cache).

#include <filesystem>

namespace moxel::test {

inline std::filesystem::path besideProgram(const char* relative) {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / relative;
}

}  // namespace moxel::test
