#include "kit/IniFile.h"

#include <sys/stat.h>

#include <QFile>
#include <optional>
#include <utility>

#include "kit/AtomicWrite.h"
#include "kit/RegularFile.h"

namespace kit {

namespace {

bool sameName(QStringView a, QStringView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool hasLineBreak(QStringView text) {
    return text.contains(u'\r') || text.contains(u'\n');
}

bool isComment(QStringView trimmed) {
    return trimmed.startsWith(u';') || trimmed.startsWith(u'#');
}

// The name of a section header line, if the line is one.
std::optional<QStringView> sectionOf(QStringView line) {
    const QStringView trimmed = line.trimmed();
    if (!trimmed.startsWith(u'['))
        return std::nullopt;
    const qsizetype end = trimmed.indexOf(u']');
    if (end < 0)
        return std::nullopt;
    return trimmed.mid(1, end - 1).trimmed();
}

struct Entry {
    QStringView key, value;
};

std::optional<Entry> entryOf(QStringView line) {
    const QStringView trimmed = line.trimmed();
    if (isComment(trimmed))
        return std::nullopt;
    const qsizetype equals = trimmed.indexOf(u'=');
    if (equals <= 0)
        return std::nullopt;
    return Entry{trimmed.left(equals).trimmed(), trimmed.mid(equals + 1).trimmed()};
}

QString unquoted(QStringView value) {
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.mid(1, value.size() - 2);
    return value.toString();
}

// Where a key is, or would go, in the lines of a file.
struct Place {
    qsizetype section = -1;  // the header line of the section's first occurrence
    qsizetype key = -1;      // the key's line in that section
    qsizetype last = -1;     // the section's last line that is not blank
};

Place locate(const QStringList& lines, QStringView section, QStringView key) {
    Place place;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const auto name = sectionOf(lines[i])) {
            if (place.section >= 0)
                break;  // the end of the first occurrence
            if (sameName(*name, section))
                place.section = place.last = i;
            continue;
        }
        if (place.section < 0)
            continue;
        if (!lines[i].trimmed().isEmpty())
            place.last = i;
        const auto entry = entryOf(lines[i]);
        if (place.key < 0 && entry && sameName(entry->key, key))
            place.key = i;
    }
    return place;
}

bool acceptable(QStringView section, QStringView key, QStringView value) {
    const QStringView s = section.trimmed(), k = key.trimmed();
    if (s.isEmpty() || k.isEmpty() || hasLineBreak(section) || hasLineBreak(key) ||
        hasLineBreak(value))
        return false;
    return !s.contains(u']') && !k.contains(u'=') && !k.startsWith(u'[') && !isComment(k);
}

QString stored(QStringView value) {
    const bool padded = !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
    const bool quoted = value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"');
    return padded || quoted ? u'"' + value.toString() + u'"' : value.toString();
}

bool encodedInSection(QChar c) {
    static constexpr QStringView kSpecial = u"%[]=;#/\\\"";
    return c.unicode() < 0x20 || c.unicode() == 0x7f || kSpecial.contains(c);
}

void applyEdit(QStringList& lines, QStringView section, QStringView key, QStringView value) {
    const Place place = locate(lines, section, key);
    if (place.key >= 0) {
        const QStringView spelled = entryOf(lines[place.key])->key;  // keep the file's spelling
        lines[place.key] = spelled.toString() + u'=' + stored(value);
    } else if (place.section >= 0) {
        lines.insert(place.last + 1, key.toString() + u'=' + stored(value));
    } else {
        lines << u'[' + section.toString() + u']' << key.toString() + u'=' + stored(value);
    }
}

QByteArray bytesOf(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) bytes += line.toUtf8() + '\n';
    return bytes;
}

}  // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) {}

IniFile::Stamp IniFile::stampOnDisk() const {
    struct stat st {};
    if (::stat(QFile::encodeName(path_).constData(), &st) != 0)
        return {};
    return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size, st.st_ino};
}

void IniFile::refresh() const {
    const Stamp now = stampOnDisk();
    if (now == stamp_)
        return;
    lines_.clear();
    QByteArray bytes;
    const FileRead read = readRegularFile(path_, kMaxFileSize, bytes);
    unread_ = read != FileRead::Ok && read != FileRead::Missing;
    if (read == FileRead::Ok) {
        const QString text = QString::fromUtf8(bytes);
        lines_ = text.split(u'\n');
        if (text.endsWith(u'\n'))
            lines_.removeLast();
        for (QString& line : lines_)
            if (line.endsWith(u'\r'))
                line.chop(1);
    }
    for (const Edit& edit : pending_) applyEdit(lines_, edit.section, edit.key, edit.value);
    stamp_ = now;
}

std::optional<QString> IniFile::find(QStringView section, QStringView key) const {
    std::lock_guard lock(mutex_);
    refresh();
    const Place place = locate(lines_, section.trimmed(), key.trimmed());
    if (place.key < 0)
        return std::nullopt;
    return unquoted(entryOf(lines_[place.key])->value);
}

int IniFile::readInt(QStringView section, QStringView key, int def) const {
    const auto value = find(section, key);
    bool ok = false;
    const int number = value ? value->toInt(&ok, 10) : 0;
    return ok ? number : def;
}

int64_t IniFile::readInt64(QStringView section, QStringView key, int64_t def) const {
    const auto value = find(section, key);
    bool ok = false;
    const int64_t number = value ? value->toLongLong(&ok, 10) : 0;
    return ok ? number : def;
}

QString IniFile::readString(QStringView section, QStringView key, const QString& def) const {
    return find(section, key).value_or(def);
}

bool IniFile::writeInt(QStringView section, QStringView key, int value) {
    return write(section, key, QString::number(value));
}

bool IniFile::writeInt64(QStringView section, QStringView key, int64_t value) {
    return write(section, key, QString::number(value));
}

bool IniFile::writeString(QStringView section, QStringView key, QStringView value) {
    return write(section, key, value);
}

bool IniFile::write(QStringView section, QStringView key, QStringView value) {
    if (!acceptable(section, key, value))
        return false;
    section = section.trimmed();
    key = key.trimmed();

    std::unique_lock lock(mutex_);
    refresh();
    // Written from what was read: a file that could not be read would lose all its other lines.
    if (unread_)
        return false;
    if (behind_) {
        applyEdit(lines_, section, key, value);
        pending_.push_back({section.toString(), key.toString(), value.toString()});
        stalled_ = false;
        lock.unlock();
        wake_.notify_all();
        return true;
    }
    QStringList lines = lines_;
    applyEdit(lines, section, key, value);
    if (!writeFileAtomic(path_, bytesOf(lines), moxel::format::FileAccess::OwnerOnly))
        return false;
    lines_ = std::move(lines);
    stamp_ = stampOnDisk();
    return true;
}

IniFile::~IniFile() {
    if (!writer_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        stalled_ = false;  // one last try
    }
    wake_.notify_all();
    writer_.join();
}

void IniFile::setWrittenBehind(bool behind) {
    if (!behind)
        flush();
    std::lock_guard lock(mutex_);
    behind_ = behind;
    if (behind && !writer_.joinable())
        writer_ = std::thread([this] { runWriter(); });
}

bool IniFile::flush() {
    std::unique_lock lock(mutex_);
    if (!writer_.joinable())
        return pending_.empty();
    const uint64_t asked = ++flushesAsked_;
    stalled_ = false;
    wake_.notify_all();
    answered_.wait(lock, [&] { return flushesAnswered_ >= asked; });
    return pending_.empty();
}

void IniFile::runWriter() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] {
            return stopping_ || (!pending_.empty() && !stalled_) ||
                   flushesAnswered_ != flushesAsked_;
        });
        const uint64_t asked = flushesAsked_;
        if (!pending_.empty() && !stalled_)
            writePending(lock);
        flushesAnswered_ = asked;
        answered_.notify_all();
        if (stopping_ && (pending_.empty() || stalled_))
            return;
    }
}

void IniFile::writePending(std::unique_lock<std::mutex>& lock) {
    // Another program's change made since the last read is kept: the pending edits are applied
    // again on top of it.
    refresh();
    if (unread_) {
        stalled_ = true;
        return;
    }
    const QByteArray bytes = bytesOf(lines_);
    const size_t taken = pending_.size();
    // The disk's wait happens without the lock: reads and writes go on meanwhile.
    lock.unlock();
    const bool ok = writeFileAtomic(path_, bytes, moxel::format::FileAccess::OwnerOnly);
    lock.lock();
    if (!ok) {
        stalled_ = true;
        return;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken));
    stamp_ = stampOnDisk();
}

QString IniFile::encodeSection(QStringView outsideName) {
    QString out;
    for (qsizetype i = 0; i < outsideName.size(); ++i) {
        const QChar c = outsideName[i];
        const bool atEnd = i == 0 || i == outsideName.size() - 1;
        if (!encodedInSection(c) && !(atEnd && c.isSpace())) {
            out += c;
            continue;
        }
        for (const char byte : QString(c).toUtf8())
            out +=
                u'%' +
                QString::number(static_cast<uint8_t>(byte), 16).toUpper().rightJustified(2, u'0');
    }
    return out;
}

QString IniFile::decodeSection(QStringView section) {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(section.toUtf8()));
}

}  // namespace kit
