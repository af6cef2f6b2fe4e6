#pragma once

// What a reader or writer of import and export files reports: a code per kind of failure and a
// message a window can show as it stands.

#include <string>
#include <utility>

namespace moxel {

struct FileStatus {
    enum Code {
        kOk = 0,
        kMissing,         // no file at the path
        kCannotRead,      // the file exists but could not be opened or read
        kCannotWrite,     // the file could not be written
        kTooLarge,        // beyond the size, row, column or record limits of a reader
        kBadEncoding,     // the bytes are not text in the encoding asked for
        kNotText,         // the file holds bytes no text file holds
        kWrongFormat,     // not a file of the kind the reader reads
        kInvestmentOnly,  // an investment statement: nothing a bank register can take
        kStopped,         // the caller asked the reader to stop before it was done
    };

    Code code = kOk;
    std::string message;

    bool ok() const { return code == kOk; }
    static FileStatus success() { return {}; }
    static FileStatus error(Code code, std::string message) { return {code, std::move(message)}; }
};

}  // namespace moxel
