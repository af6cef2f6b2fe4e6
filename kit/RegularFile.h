#pragma once

// Reading files the program did not make itself (books, language files, settings) without ever
// hanging or running out of memory on something that is no ordinary file: a FIFO would wait for
// a writer, /dev/zero never ends.

#include <QByteArray>
#include <QString>
#include <functional>
#include <limits>

namespace kit {

enum class FileRead {
    Ok,
    Missing,     // nothing at the path
    Unreadable,  // no right to read it, or a read failed part-way
    NotRegular,  // a folder, FIFO, device or socket
    TooLarge,    // longer than the reader's bound
};

inline constexpr qint64 kNoBound = std::numeric_limits<qint64>::max();

// Opens the file at `path` for reading only when it is a regular file: opened without blocking,
// then checked with fstat before anything is read. The descriptor (blocking again, close-on-exec)
// is the caller's to close; -1 with the reason in `why`.
int openRegularFile(const QString& path, FileRead& why);

// Reads the regular file at `path` to its end, handing its bytes to `sink` in chunks of 64 KiB,
// and stops with TooLarge as soon as more than `limit` bytes came.
FileRead readRegularFile(const QString& path, qint64 limit,
                         const std::function<void(const char*, qint64)>& sink);
FileRead readRegularFile(const QString& path, qint64 limit, QByteArray& bytes);

}  // namespace kit
