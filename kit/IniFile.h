#pragma once

// The settings file: an INI file in UTF-8.
//   file    := line*            (lines end in LF; a CR before it is dropped when reading)
//   line    := "[" section "]" | key "=" value | comment | other
//   comment := (";" | "#") text
// A value with whitespace at either end, or one that starts and ends with a double quote, is
// written inside double quotes; reading trims whitespace and strips one pair of enclosing quotes.
// Lines before the first section, comments and lines the reader does not understand are kept
// as they are by every write.

#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <QStringView>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kit {

// Section and key names are case-insensitive; the first section and the first key of a name
// count. Every write goes to the file at once (temporary file and rename, mode 0600), or soon
// after when written behind, keeping the other lines; the copy read last is reused until the
// file's time, size or inode changes.
// Thread-safe: every member may be called from any thread.
class IniFile {
  public:
    explicit IniFile(QString path);
    // Writes still waiting are written first.
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    const QString& path() const { return path_; }

    // A missing key, or a value that is not a decimal number in range, gives `def`.
    int readInt(QStringView section, QStringView key, int def) const;
    int64_t readInt64(QStringView section, QStringView key, int64_t def) const;
    // A missing key gives `def`; a key with an empty value gives an empty text.
    QString readString(QStringView section, QStringView key, const QString& def) const;

    // False when the file could not be written (the file keeps its old contents) or when a name
    // or value is refused: a CR or LF anywhere (it would start a line of its own), an empty
    // section or key, "]" in a section, "=" in a key, a key starting with "[", ";" or "#".
    bool writeInt(QStringView section, QStringView key, int value);
    bool writeInt64(QStringView section, QStringView key, int64_t value);
    bool writeString(QStringView section, QStringView key, QStringView value);

    // Written behind, a write changes what this object reads at once and reaches the file from a
    // thread of its own: the window stores a page's or a panel's state as it changes, and a
    // synced write of the whole file took up to a fifth of a second on a busy disk. Writes made
    // while one is under way go out together in the next. A write then returns false only when
    // refused or when the file could not be read; flush() tells whether all reached the file.
    // Turning it off flushes first.
    void setWrittenBehind(bool behind);
    // Returns once every write made before the call is in the file (at once when none waits);
    // false when some could not be written (they stay waiting and are tried again with the next
    // write or flush).
    bool flush();

    // A section name for a name that comes from outside (a profile name the user typed or a file
    // supplied): characters that would change how the file reads, separators, "%" and whitespace
    // at either end become %XX (UTF-8 bytes), so any name is one harmless section of its own.
    static QString encodeSection(QStringView outsideName);
    static QString decodeSection(QStringView section);

    // No settings file is longer: a file beyond it, or one that is no regular file (a FIFO, a
    // device), reads as empty and is never written over.
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

  private:
    struct Stamp {
        int64_t seconds = -1, nanoseconds = 0, size = -1;
        ino_t inode = 0;
        bool operator==(const Stamp&) const = default;
    };

    Stamp stampOnDisk() const;
    void refresh() const;  // REQUIRES: mutex_ held
    std::optional<QString> find(QStringView section, QStringView key) const;
    bool write(QStringView section, QStringView key, QStringView value);
    void runWriter();
    void writePending(std::unique_lock<std::mutex>& lock);  // REQUIRES: lock holds mutex_

    struct Edit {
        QString section, key, value;
    };

    const QString path_;
    mutable std::mutex mutex_;
    mutable QStringList lines_;  // the file as read, with the pending edits applied
    mutable Stamp stamp_;
    mutable bool unread_ = false;  // the file is there but could not be read

    // Written behind: the edits not yet in the file, in the order made.
    bool behind_ = false;
    std::vector<Edit> pending_;
    bool stalled_ = false;  // the last write failed: no new try before a new edit or flush
    bool stopping_ = false;
    uint64_t flushesAsked_ = 0, flushesAnswered_ = 0;
    std::condition_variable wake_, answered_;
    std::thread writer_;  // started when first written behind
};

}  // namespace kit
