// Any bytes as a file of the older format: a result code, never a crash or half the books; a
// book that converts keeps every entry it made, and saves and loads back in the current format.
//
// Input: a mode byte, then either (mode 0) a whole file, or (any other mode) the two header
// blocks (192 + 80 bytes) and the inflated record stream, which is deflated into a file here so
// that the fuzzer works on the records rather than on zlib.
#include <cstdint>
#include <sstream>
#include <string>

#include "book/DataBase.h"
#include "format/Bytes.h"
#include "format/LegacyFile.h"
#include "format/ZlibStream.h"

namespace {

std::string fileOf(std::string_view blocks, std::string_view records) {
    using namespace moxel::format;
    std::string file;
    moxel::putU32(file, static_cast<uint32_t>(kBodyOffset));
    moxel::putU32(file, FileVersion::kLegacy);
    file.append(FileHeader::kMagic);
    file.resize(kBodyOffset, '\0');
    const std::string_view properties = blocks.substr(0, LegacyFileProperties::kSize);
    file.replace(LegacyFileProperties::kOffset, properties.size(), properties);
    if (blocks.size() > LegacyFileProperties::kSize) {
        const std::string_view texts = blocks.substr(LegacyFileProperties::kSize);
        file.replace(LegacyFileTexts::kOffset, texts.size(), texts);
    }
    std::ostringstream body;
    deflateStream(records, body);
    return file + body.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    constexpr size_t kBlocks = moxel::format::LegacyFileProperties::kSize +
                               moxel::format::LegacyFileTexts::kSize;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string file;
    if (data[0] == 0) {
        file = std::string(input);
    } else {
        const size_t split = std::min(input.size(), kBlocks);
        file = fileOf(input.substr(0, split), input.substr(split));
    }
    moxel::DataBase db(nullptr);
    std::istringstream in(file);
    const moxel::DbResult result = db.load(in);
    if (result != moxel::DbResult::Ok) {
        if (!db.storage->entries().empty() || db.isOpen) __builtin_trap();
        return 0;
    }
    // Every converted entry keeps its versions: no two share a key of the store.
    size_t versions = 0;
    for (const auto& [type, byId] : db.storage->entries()) {
        for (const auto& [id, entry] : byId) versions += entry->versions().size();
    }
    if (versions != db.storage->versions().size()) __builtin_trap();
    std::ostringstream saved;
    if (db.save(saved) != moxel::DbResult::Ok) __builtin_trap();
    moxel::DataBase back(nullptr);
    std::istringstream again(saved.str());
    if (back.load(again) != moxel::DbResult::Ok) __builtin_trap();
    return 0;
}
