#pragma once

// One open database for every input of a fuzz target, put back as it was after an input merged
// into it: making a database for every input would cost far more than reading the input.

#include <sstream>
#include <string>

#include "book/DataBase.h"

namespace moxel::fuzz {

class OpenDatabase {
public:
    OpenDatabase() {
        std::istringstream none;
        db_.open(none, 0, "Administrator", "", "");
        std::ostringstream file;
        db_.save(file);
        pristine_ = file.str();
    }
    DataBase& db() { return db_; }
    // After an input that merged (result Ok), the books as they were before.
    void afterInput(DbResult result) {
        if (result != DbResult::Ok) return;
        std::istringstream in(pristine_);
        db_.load(in);
    }

private:
    DataBase db_{nullptr};
    std::string pristine_;
};

}  // namespace moxel::fuzz
