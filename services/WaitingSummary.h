#pragma once

// What the files that wait for an administrator (SetAside.h) would bring, gathered from every one
// of them on a worker for the window that shows it: by writer and kind of file, how many files and
// how many versions of each kind of entry; and what they would change in users and rights, one
// change per user and writer over all the files.

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "book/PeopleChanges.h"
#include "format/Codes.h"

namespace moxel {
class DataBase;
}

namespace SetAside {

struct WriterGroup {
    int64_t writer = 0;   // as the versions name it; 0 is the program itself
    bool copies = false;  // full copies ("main"); else change files
    int files = 0;        // of which at least one version is this writer's
    std::map<moxel::EntryTypeCode, int64_t> versions;  // by entry type
};

struct Summary {
    int files = 0;                    // read, or found unreadable
    int unreadable = 0;               // neither a part nor a full copy of this book
    std::vector<WriterGroup> groups;  // in the order met
    std::vector<moxel::PeopleChange> people;
    bool stopped = false;  // `stop` was set before every file was read
};

// Reads every file in `folder`. `read` counts the files done as it goes, and `stop`, once set,
// ends the reading early. Any thread: each file is read without the book, and compared with its
// users under the book's read lock, a moment per file.
Summary Summarise(const moxel::DataBase& book, const QString& folder, std::atomic<int64_t>& read,
                  const std::atomic<bool>& stop);
// Called after each file is read, on the thread that read it; tests watch where.
extern std::function<void()> FileRead;

}  // namespace SetAside
