#pragma once

// What a file of the book (a part or a full copy) would change in its users and their rights,
// read without taking anything in: what an administrator is shown before taking in a file that
// no key of the book signed.

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "format/Block.h"

namespace moxel {

class DataBase;

// Whether a file that no key of the book signed may bring changes of users named as this
// writer's: not when it names the administrator, whom no right restricts, or the program itself,
// which writes no user. Anyone can write either into such a file.
bool writerVouchesForPeople(int64_t writer);

struct PeopleChange {
    int64_t writer = 0;  // as the versions name it
    int64_t userId = 0;
    std::string name;       // the book's name for the user; the file's for a new one
    bool created = false;   // a user the book does not hold
    bool password = false;  // the password, its hint or the key sealed under it
    bool rights = false;    // the rights, the place among the users, blocked or read-only
    bool details = false;   // the name, comment or icon
    // Whether a take-in leaves it out (writerVouchesForPeople).
    bool refused() const { return !writerVouchesForPeople(writer); }
};

// The versions of a part or full copy of the book, read from the start of the input; false when
// it is neither, or does not read. Any thread: of the book it reads only its stamp.
bool readBookFile(const DataBase& book, std::istream& in, format::BlockList& blocks);

// One change per user and writer, in the order the file holds them, of what the book does not
// hold yet; the view state a save keeps is no change here. Empty when the file changes nothing of
// its users or does not read. It reads the live books: on the main thread, or under their read
// lock.
std::vector<PeopleChange> peopleChanges(const DataBase& book, std::istream& in);
// The same for the versions of such a file, already read.
std::vector<PeopleChange> peopleChanges(const DataBase& book, const format::BlockList& blocks);

}  // namespace moxel
