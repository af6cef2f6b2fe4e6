// Any text as the listing of an account's cloud files.
#include <cstdint>
#include <string>

#include "CloudThreads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MoxelCloud::ParseFileList(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
