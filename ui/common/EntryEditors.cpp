#include "ui/common/EntryEditors.h"

#include <unordered_map>
#include <utility>

namespace EntryEditors {

namespace {

// Window thread only, like the editors it opens.
std::unordered_map<std::uint32_t, Opener>& table() {
    static std::unordered_map<std::uint32_t, Opener> openers;
    return openers;
}

}  // namespace

void Register(std::uint32_t typeCode, Opener opener) {
    table()[typeCode] = std::move(opener);
}

bool Has(std::uint32_t typeCode) {
    auto found = table().find(typeCode);
    return found != table().end() && found->second;
}

bool Open(std::uint32_t typeCode, QWidget* owner, TDocument& document, std::int64_t id) {
    auto found = table().find(typeCode);
    if (found == table().end() || !found->second)
        return false;
    // A copy: the editor's own run may register again.
    Opener opener = found->second;
    opener(owner, document, id);
    return true;
}

}  // namespace EntryEditors
