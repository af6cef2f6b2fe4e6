/*
 * Converts language files between raw bytes and a map of texts by id. Reading passes the bytes
 * through decoding, line splitting and entry parsing, and removes escapes last; writing escapes
 * each text and replaces the file in one step. Nothing is shared between calls, but the two
 * directions depend on each other: what the writer escapes or halves, the reader must undo.
 */
#include "LanguageFile.h"

#include <iconv.h>

#include <QList>
#include <QStringDecoder>
#include <cerrno>
#include <limits>

#include "kit/AtomicWrite.h"
#include "kit/RegularFile.h"

namespace {

constexpr char16_t kQuote = u'"';
constexpr char16_t kBackslash = u'\\';
constexpr char16_t kAmpersand = u'&';
constexpr char16_t kEquals = u'=';
constexpr char16_t kComment = u';';

// Windows-1252 as Windows reads it: the five bytes the code page leaves undefined stand for the
// control characters of the same number, where iconv refuses them.
QString decodeWindows1252(const QByteArray& bytes) {
    iconv_t cd = ::iconv_open("UTF-8", "WINDOWS-1252");
    // With no converter available Latin-1 stands in, which differs from Windows-1252 only in the
    // bytes 80 to 9F.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(bytes);
    QByteArray utf8;
    char buffer[4096];
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    // Each turn starts with an empty buffer, and iconv moves in and inLeft past what it converted.
    // A full buffer (E2BIG) therefore just leads to another turn.
    while (inLeft > 0) {
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        const size_t done = ::iconv(cd, &in, &inLeft, &out, &outLeft);
        utf8.append(buffer, static_cast<qsizetype>(out - buffer));
        if (done == static_cast<size_t>(-1) && errno == EILSEQ) {
            // iconv stops with in at the refused byte, so 0x81 becomes U+0081 here and must then
            // be stepped over, or the next turn would stop at it again.
            utf8.append(QString(QChar(static_cast<unsigned char>(*in))).toUtf8());
            ++in;
            --inLeft;
        } else if (done == static_cast<size_t>(-1) && errno != E2BIG) {
            break;
        }
    }
    ::iconv_close(cd);
    return QString::fromUtf8(utf8);
}

// Replaces each surrogate without a partner and leaves proper pairs alone.
QString validText(QString text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // Steps over the low half, which the next turn would otherwise take for a lone
            // surrogate.
            ++i;
        } else if (text[i].isSurrogate()) {
            text[i] = QChar::ReplacementCharacter;
        }
    }
    return text;
}

bool isBlank(QChar c) {
    // Counts tabs and all other control characters as blanks, but not the no-break space.
    return c.unicode() <= 0x20;
}

QStringView trimmed(QStringView text) {
    while (!text.isEmpty() && isBlank(text.front())) text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back())) text.chop(1);
    return text;
}

QStringView trimmedStart(QStringView text) {
    while (!text.isEmpty() && isBlank(text.front())) text = text.sliced(1);
    return text;
}

// The digits before the first "=", others skipped; 0 when there are none, when one is a decimal
// digit of another script, or when they exceed the signed 32-bit range.
uint32_t parseId(QStringView head) {
    int64_t id = 0;
    bool any = false;
    // Whole code points are needed here, since some scripts have their digits outside the range of
    // a single UTF-16 unit.
    for (const char32_t c : head.toUcs4()) {
        const bool ascii = c >= U'0' && c <= U'9';
        if (!ascii && !(c > 0xFF && QChar::isDigit(c)))
            continue;
        if (!ascii)
            return 0;
        any = true;
        id = id * 10 + (c - U'0');
        // Testing after each digit keeps the 64-bit value far from overflow, however many digits
        // follow.
        if (id > std::numeric_limits<int32_t>::max())
            return 0;
    }
    return any ? static_cast<uint32_t>(id) : 0;
}

QString unescape(QStringView raw) {
    QString text;
    text.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // A backslash at the very end has nothing to escape and stays in the text as itself.
        QChar c = raw[i];
        // No control escapes: the backslash only makes the next character count as itself.
        if (c == kBackslash && i + 1 < raw.size())
            c = raw[++i];
        text += c;
        // By now c may be the character after a backslash, so an escaped ampersand is doubled as
        // well.
        if (c == kAmpersand)
            text += c;  // a caption shows "&&" as one ampersand
    }
    return text;
}

QString escape(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == kBackslash || c == kQuote) {
            out += kBackslash;
            out += c;
        } else if (c == u'\n' || c == u'\r') {
            // A line of the file cannot hold a line break, and no escape stands for one.
            out += u' ';
        } else if (c == kAmpersand) {
            out += c;
            // Ampersands are taken in pairs: "&&" is written as "&", and a single one is also
            // written as "&", so it comes back as two.
            if (i + 1 < text.size() && text[i + 1] == kAmpersand)
                ++i;  // the reader doubles it
        } else {
            out += c;
        }
    }
    return out;
}

void parseLine(QStringView line, LanguageFile::TextMap& texts) {
    line = trimmed(line);
    if (line.isEmpty() || line.front() == kComment)
        return;
    // The first "=" divides the line, so later ones belong to the text. A line without any still
    // makes an entry, with an empty text.
    const qsizetype equals = line.indexOf(kEquals);
    const uint32_t id = parseId(equals < 0 ? line : line.first(equals));
    QStringView raw = equals < 0 ? QStringView() : trimmedStart(line.sliced(equals + 1));
    if (raw.startsWith(kEquals))
        raw = trimmedStart(raw.sliced(1));
    if (raw.startsWith(kQuote))
        raw = raw.sliced(1);
    // The closing marks go from the outside in, one of each at most. From "7" = "a \"b\""; the
    // semicolon and then the last quote are cut, leaving a \"b\" for unescape, which yields a "b"
    // under id 7.
    if (raw.endsWith(kComment))
        raw.chop(1);
    if (raw.endsWith(kQuote))
        raw.chop(1);
    // A repeated id keeps the text of its last line, and lines without a usable id all land on 0.
    texts[id] = unescape(raw);
}

}  // namespace

QString LanguageFile::decode(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.sliced(3));
    // UTF-16 may hold a lone surrogate, which no file written back could keep: it becomes the
    // replacement character, as invalid UTF-8 does.
    if (bytes.startsWith("\xFF\xFE"))
        return validText(QStringDecoder(QStringDecoder::Utf16LE)(bytes.sliced(2)));
    if (bytes.startsWith("\xFE\xFF"))
        return validText(QStringDecoder(QStringDecoder::Utf16BE)(bytes.sliced(2)));
    return decodeWindows1252(bytes);
}

LanguageFile::TextMap LanguageFile::parse(const QByteArray& bytes) {
    TextMap texts;
    const QString text = decode(bytes);
    qsizetype start = 0;
    // Runs one step past the last character, so that a final line with no line break is parsed
    // too; the bounds test comes first because there is no character to read there.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u'\r' && text[i] != u'\n')
            continue;
        parseLine(QStringView(text).sliced(start, i - start), texts);
        if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    return texts;
}

LanguageFile::TextMap LanguageFile::read(const QString& path, QString* error) {
    QByteArray bytes;
    const kit::FileRead read = kit::readRegularFile(path, kMaxFileSize, bytes);
    if (read == kit::FileRead::Ok)
        return parse(bytes);
    // A missing file leaves error untouched, so a caller can tell it from a failure although both
    // give an empty map.
    if (error && read != kit::FileRead::Missing) {
        const QString why = read == kit::FileRead::NotRegular ? QStringLiteral("Not a regular file")
                            : read == kit::FileRead::TooLarge
                                ? QStringLiteral("Too large for a language file")
                                : QStringLiteral("Cannot read the file");
        *error = why + QStringLiteral(": ") + path;
    }
    return {};
}

QByteArray LanguageFile::encode(const TextMap& texts) {
    QByteArray bytes("\xEF\xBB\xBF");
    for (const auto& [id, text] : texts) {
        // The map yields ids in ascending order. Id 7 with the text Save && Exit becomes "7" =
        // "Save & Exit";
        bytes += '"' + QByteArray::number(id) + "\" = \"" + escape(text).toUtf8() + "\";\r\n";
    }
    return bytes;
}

bool LanguageFile::write(const QString& path, const TextMap& texts, QString* error) {
    if (kit::writeFileAtomic(path, encode(texts)))
        return true;
    if (error)
        *error = QStringLiteral("Cannot write the file ") + path;
    return false;
}
