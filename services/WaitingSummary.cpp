/*
 * Walks a folder in name order and adds up, file by file, who wrote the versions in it and which
 * changes to people it would bring. Each file is opened, told apart as change file or full copy by
 * its first bytes, and decoded into blocks; the blocks then feed the writer groups and, under the
 * book's read lock, the people changes.
 */
#include "WaitingSummary.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <filesystem>
#include <string>

#include "book/DataBase.h"
#include "format/InputFile.h"
#include "format/SyncFile.h"
#include "store/Storage.h"

namespace SetAside {

// Empty unless someone sets it, hence the test before each call.
std::function<void()> FileRead;

namespace {

// The change of `into`'s user and writer takes in what `change` adds to it.
void add(std::vector<moxel::PeopleChange>& into, moxel::PeopleChange&& change) {
    auto same = std::find_if(into.begin(), into.end(), [&](const moxel::PeopleChange& c) {
        return c.userId == change.userId && c.writer == change.writer;
    });
    if (same == into.end()) {
        into.push_back(std::move(change));
        return;
    }
    // The first name that is not empty stays; the flags below only ever turn from false to true.
    if (same->name.empty())
        same->name = std::move(change.name);
    same->created = same->created || change.created;
    same->password = same->password || change.password;
    same->rights = same->rights || change.rights;
    same->details = same->details || change.details;
}

// The reference points into summary.groups and holds only until the next group is added.
WriterGroup& groupOf(Summary& summary, int64_t writer, bool copies) {
    auto found = std::find_if(
        summary.groups.begin(), summary.groups.end(),
        [&](const WriterGroup& g) { return g.writer == writer && g.copies == copies; });
    if (found != summary.groups.end())
        return *found;
    WriterGroup& group = summary.groups.emplace_back();
    group.writer = writer;
    group.copies = copies;
    return group;
}

}  // namespace

Summary Summarise(const moxel::DataBase& book, const QString& folder, std::atomic<int64_t>& read,
                  const std::atomic<bool>& stop) {
    Summary summary;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        // Tested between files only, so a file already begun is finished and counted.
        if (stop.load(std::memory_order_relaxed)) {
            summary.stopped = true;
            break;
        }
        ++summary.files;
        read.store(summary.files, std::memory_order_relaxed);
        moxel::format::InputFile file;
        moxel::format::BlockList blocks;
        bool copy = false;
        // Folder and name are joined as they are, so `folder` must end with a separator.
        const bool opened =
            file.open(std::filesystem::path(QFile::encodeName(folder + name).toStdString())).ok();
        if (opened) {
            // What is no part is a full copy, as the count of what waits takes it.
            std::string magic(moxel::format::SyncHeader::kMagic.size(), '\0');
            // A file shorter than the mark leaves zero bytes in `magic` and sets the stream's
            // error flags; these are cleared before the seek, so that decoding starts at the first
            // byte.
            file.stream().read(magic.data(), static_cast<std::streamsize>(magic.size()));
            copy = magic != moxel::format::SyncHeader::kMagic;
            file.stream().clear();
            file.stream().seekg(0);
        }
        if (!opened || !moxel::readBookFile(book, file.stream(), blocks)) {
            ++summary.unreadable;
            if (FileRead)
                FileRead();
            continue;
        }
        // Writers already met in this file: three versions by one writer add three to `versions`
        // but one to `files`.
        std::vector<int64_t> writers;
        for (const moxel::format::BlockPtr& block : blocks) {
            WriterGroup& group = groupOf(summary, block->userId(), copy);
            ++group.versions[block->entryType()];
            if (std::find(writers.begin(), writers.end(), block->userId()) == writers.end()) {
                writers.push_back(block->userId());
                ++group.files;
            }
        }
        {
            const auto lock = book.storage->readLock();
            for (moxel::PeopleChange& change : moxel::peopleChanges(book, blocks))
                add(summary.people, std::move(change));
        }
        if (FileRead)
            FileRead();
    }
    return summary;
}

}  // namespace SetAside
