#pragma once

// The files of a sync folder that are set aside instead of merged, each kind in a folder of its
// own beside the parts:
//   waiting/     parts and full copies of the book that its key does not vouch for, kept for an
//                administrator to look at and take in or discard
//   unreadable/  parts that can never be read (no part, a damaged body, another database's, a
//                version this program does not read), moved there once so that no later open or
//                compaction reads them again; never deleted
// What waits is looked at without the document, so that a window can count it on a worker.

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "book/PeopleChanges.h"

namespace moxel {
class DataBase;
}

namespace SetAside {

// Moves the file at `path` into `folder` under a name of its own there: two files of one name
// (say, parts of two writers named in one millisecond) are both kept, a file that is there
// already with these very bytes is not kept twice. A full copy ("main") is named
// "main.<now>". `label` goes into the log line.
void Move(const QString& path, const QString& folder, int64_t now, const QString& label);

struct Waiting {
    int parts = 0;   // change parts
    int copies = 0;  // full copies ("main")
    // The users the parts name as the writer of their first change, each once, in the order met;
    // 0 is the program itself.
    std::vector<int64_t> writers;
    int count() const { return parts + copies; }
};
// What the waiting folder `folder` holds, read from no more of each file than its first change.
// Any thread.
Waiting Count(const QString& folder);
// Called after each Count on the thread that made it; tests watch where and how often the
// folder is listed.
extern std::function<void()> Counted;
// What the files in `folder` would change in the book's users and their rights, each file read
// whole. Main thread.
std::vector<moxel::PeopleChange> PeopleChanges(const moxel::DataBase& book, const QString& folder);
// Deletes every file in `folder`, as an administrator who chose so; how many.
int Discard(const QString& folder);

}  // namespace SetAside
