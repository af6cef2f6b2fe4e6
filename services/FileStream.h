#pragma once

// Whole files held in memory: every file operation of the document reads the file into one
// in-memory stream, and writes one back through a temporary file.

#include <QString>
#include <sstream>

#include "book/DataBase.h"
#include "format/DatabaseFile.h"

// The file's bytes, read in chunks of 64 KiB, both positions at 0. A stream is failed when the
// file is missing, empty, no regular file (a FIFO or device is never waited on or read) or could
// not be read to its end.
std::stringstream ReadFileToStream(const QString& path);
// The same, with why it failed: NotADatabase for an empty file (nothing of a book is in it),
// CannotOpen for the rest.
std::stringstream ReadFileToStream(const QString& path, moxel::DbResult& why);

// The stream's bytes written over the file as a whole (see kit::writeFileAtomic): Ok, or
// WriteFailed when the file could not be written, the old file then being left as it was.
moxel::DbResult WriteStreamToFile(std::stringstream& stream, const QString& path);

// The header of the database file at `path`, read from its first bytes alone; CannotOpen when the
// file is missing, empty, unreadable or no regular file.
moxel::DbResult ReadFileHeader(const QString& path, moxel::format::FileHeader& header);
