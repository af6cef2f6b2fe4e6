// Tools > Import of another book: its books merged as the importing user's own change.

#include <list>
#include <memory>
#include <vector>

#include "book/DataBase.h"
#include "book/Users.h"
#include "format/DatabaseFile.h"
#include "store/AccessRights.h"
#include "store/User.h"
#include "store/VersionHistory.h"

namespace moxel {

namespace FileVersion = format::FileVersion;

namespace {

// What another database may bring: its books, not its people or its settings.
bool isForeignBook(const Storage::Block& block) {
    return block.entryType() != EntryType::kUser && block.entryType() != EntryType::kDatabaseSettings &&
           block.entryType() != EntryType::kSyncSettings;
}

}  // namespace

MergeResult DataBase::importDatabase(std::istream& in, std::string_view password) {
    MergeResult result;
    if (isAccessDenied(Permission::kImport) || storage->isReadOnly()) {
        result.code = finish(format::Status{DbResult::AccessDenied,
                                            "the user may not import into these books"});
        return result;
    }
    result.code = finish(guarded(DbResult::DamagedBody, [&]() -> format::Status {
        format::FileHeader header;
        format::BlockList blocks;
        format::Status read = format::readDatabaseFile(in, FileVersion::kOldestSync, std::nullopt,
                                                       header, blocks, parallelism);
        if (!read.ok()) return read;

        // Only the other file's users matter for the password test. They go into a temporary
        // store as copies, so that its composition never touches the Blocks merged here.
        auto other = std::make_shared<Storage>();
        other->setCurrentUser(std::make_shared<User>());
        auto otherUsers = std::make_shared<Users>(other);
        other->registerInterface(CollectionId::kUsers, otherUsers);
        std::vector<Storage::BlockPtr> people;
        for (const auto& block : blocks) {
            if (block->entryType() == EntryType::kUser) {
                people.push_back(std::make_shared<Storage::Block>(*block));
            }
        }
        if (!other->loadBlocks(people)) return keyOfTwoEntries();
        auto administrator = getUser(*other, FixedId::kAdministrator);
        if (!administrator || !administrator->checkPassword(password).matched) {
            return {DbResult::InvalidPassword,
                    administrator ? "the password does not match that of the file's administrator"
                                  : "the file has no administrator"};
        }
        // The password says only that the file is its writer's: whoever imports it makes its
        // changes here, held to their own rights, as one action of theirs.
        VersionHistory& history = storage->versionHistory();
        std::list<VersionHistory::Action> redoBefore = history.redoList();
        history.beginAction(kActionImport);
        Storage::MergeOptions options;
        options.asOwnChange = true;
        options.wanted = isForeignBook;
        options.programWrote = programWrites();
        options.leftOut = &result.leftOut;
        format::Status merged = mergeDecoded(blocks, options, result.refused);
        if (history.undoList().empty() || history.undoList().back().blocks.empty())
            history.cancelAction(std::move(redoBefore));
        if (merged.ok() && result.refused != 0)
            return {DbResult::Ok, std::to_string(result.refused) +
                                      " changes left out: the importing user may not make them "
                                      "here"};
        return merged;
    }));
    return result;
}

MergeResult DataBase::importDatabase(const std::filesystem::path& path,
                                     std::string_view password) {
    return mergeFile(path, [&](std::istream& in) { return importDatabase(in, password); });
}

}  // namespace moxel
