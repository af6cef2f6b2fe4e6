/*
 * Turns the bytes of a file into UTF-8 text, and lines of UTF-8 text into a file in a chosen
 * encoding. Reading runs from readFileBytes to decodeText, which settles the encoding, drops the
 * byte-order mark, converts and refuses text with a NUL in it. Writing joins the lines, encodes
 * them behind the mark and replaces the file atomically. Conversions other than UTF-8 to UTF-8 go
 * through Converter, where a handler given by the caller decides what happens at input iconv
 * refuses.
 */
#include "TextCodec.h"

#include <fcntl.h>
#include <iconv.h>

#include <algorithm>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "LargeBuffer.h"
#include "format/AtomicFile.h"

namespace moxel {

namespace {

constexpr std::string_view kBomUtf8 = "\xEF\xBB\xBF";
constexpr std::string_view kBomUtf16Le = "\xFF\xFE";
constexpr std::string_view kBomUtf16Be = "\xFE\xFF";

// Owns one iconv descriptor and closes it once, hence no copying. Check valid() before convert().
class Converter {
  public:
    Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~Converter() {
        if (valid())
            iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // iconv_open reports failure as -1 cast to the handle type, not as null.
    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of `in`. At a sequence the target cannot take or the source does not allow,
    // `onInvalid` decides: it appends a replacement to `out` and returns how many input bytes
    // to skip, or 0 to give up (false is returned).
    template <class OnInvalid>
    bool convert(std::string_view in, std::string& out, OnInvalid onInvalid) {
        // iconv takes a non-const pointer but only moves it along; the input bytes are not
        // written.
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char buffer[16384];
        while (srcLeft > 0) {
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            const size_t done = iconv(handle_, &src, &srcLeft, &dst, &dstLeft);
            // Kept before the result is looked at: iconv may have converted part of the input
            // before it stopped, and that output would be lost otherwise.
            out.append(buffer, static_cast<size_t>(dst - buffer));
            if (done != static_cast<size_t>(-1))
                continue;
            // The output buffer is full. `src` and `srcLeft` already stand behind what was
            // converted, so the next turn carries on from there.
            if (errno == E2BIG)
                continue;
            // What remains is an invalid or a cut-off sequence. The handler's view starts at the
            // offending byte and is not empty, so it may read front().
            const size_t skip = onInvalid(std::string_view(src, srcLeft), out);
            // A skip longer than the rest would wrap `srcLeft` around, so it counts as giving up.
            if (skip == 0 || skip > srcLeft)
                return false;
            src += skip;
            srcLeft -= skip;
        }
        return true;
    }

  private:
    iconv_t handle_;
};

// The length of the sequence a lead byte opens, 0 when it cannot open one: continuation bytes 0x80
// to 0xBF, 0xC0 and 0xC1 (overlong forms only), and 0xF5 upwards (beyond U+10FFFF).
size_t utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

bool startsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

FileStatus badEncoding(const char* name) {
    return FileStatus::error(FileStatus::kBadEncoding,
                             std::string("The file is not valid ") + name + " text.");
}

// On failure `text` may hold the part converted so far; decodeText clears it.
FileStatus fromUtf16(std::string_view bytes, bool littleEndian, std::string& text) {
    Converter converter("UTF-8", littleEndian ? "UTF-16LE" : "UTF-16BE");
    if (!converter.valid())
        return badEncoding("UTF-16");
    // A lone surrogate or an odd last byte is not UTF-16.
    if (!converter.convert(bytes, text, [](std::string_view, std::string&) { return size_t{0}; }))
        return badEncoding("UTF-16");
    return FileStatus::success();
}

FileStatus fromAnsi(std::string_view bytes, const char* charset, std::string& text) {
    Converter converter("UTF-8", charset);
    if (!converter.valid())
        return FileStatus::error(FileStatus::kBadEncoding, std::string("The text encoding ") +
                                                               charset + " is not available.");
    // Characters above 0x7F grow in UTF-8, so an eighth is added as headroom. Text with more of
    // them still fits, at the price of a reallocation.
    text.reserve(bytes.size() + bytes.size() / 8);
    prepareLargeBuffer(text.data(), text.capacity());
    // The five bytes Windows-1252 leaves unassigned read as the control characters of the same
    // value, as Windows reads them.
    converter.convert(bytes, text, [](std::string_view rest, std::string& out) {
        // Writes the byte's value as a two-byte UTF-8 sequence: 0x81 becomes 0xC2 0x81, which is
        // U+0081. One byte is skipped each time, so the conversion does not give up.
        const auto byte = static_cast<unsigned char>(rest.front());
        out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
        out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        return size_t{1};
    });
    return FileStatus::success();
}

}  // namespace

// The cast ties the list index to the numeric values of TextEncoding: renumbering the enum would
// change what an index selects. An index outside 1 to 4 means automatic detection.
TextEncoding importEncoding(int index) {
    return index >= 1 && index <= 4 ? static_cast<TextEncoding>(index) : TextEncoding::kAuto;
}

// The export list has an order of its own, so it is mapped case by case; an unknown index gives
// UTF-8.
TextEncoding exportEncoding(int index) {
    switch (index) {
        case 0:
            return TextEncoding::kAnsi;
        case 1:
            return TextEncoding::kUtf16Le;
        case 2:
            return TextEncoding::kUtf16Be;
        default:
            return TextEncoding::kUtf8;
    }
}

FileStatus readFileBytes(const std::string& path, std::string& bytes) {
    // Checked on the opened file itself, opened without blocking: a FIFO put in the file's
    // place between a check and the open would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return FileStatus::error(FileStatus::kMissing, "The file does not exist.");
        return FileStatus::error(FileStatus::kCannotRead,
                                 std::string("The file cannot be read: ") + std::strerror(errno));
    }
    // From here the stream owns the descriptor, and the early returns below close both through it.
    // Only a failed fdopen leaves the descriptor to be closed by hand.
    std::unique_ptr<FILE, int (*)(FILE*)> file(::fdopen(fd, "rb"), &std::fclose);
    if (!file) {
        ::close(fd);
        return FileStatus::error(FileStatus::kCannotRead,
                                 std::string("The file cannot be opened: ") + std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return FileStatus::error(FileStatus::kCannotRead, "The path does not name a file.");
    // Tested before the buffer is reserved, so a file over the limit costs no memory.
    if (static_cast<uint64_t>(info.st_size) > kMaxImportFileBytes)
        return FileStatus::error(FileStatus::kTooLarge, "The file is larger than 256 MB.");
    // Non-blocking mode was only needed for the open; the path is now known to be a regular file.
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    bytes.clear();
    bytes.reserve(static_cast<size_t>(info.st_size));
    // Comes before resize, which writes zeros over the whole buffer and so touches its memory.
    prepareLargeBuffer(bytes.data(), bytes.capacity());
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
    // A file that grew while being read is read up to the limit, never beyond it.
    char extra[4096];
    // Entered only when the first read filled the buffer. An unchanged file leaves at the first
    // empty read; a file that shrank skips the loop and is cut to `got` below.
    while (got == bytes.size() && bytes.size() < kMaxImportFileBytes) {
        const size_t more = std::fread(extra, 1, sizeof extra, file.get());
        if (more == 0)
            break;
        if (bytes.size() + more > kMaxImportFileBytes)
            return FileStatus::error(FileStatus::kTooLarge, "The file is larger than 256 MB.");
        bytes.append(extra, more);
        got += more;
    }
    // A short read looks the same at the end of the file and on an error; only ferror tells them
    // apart.
    if (std::ferror(file.get()))
        return FileStatus::error(FileStatus::kCannotRead, "The file could not be read.");
    bytes.resize(got);
    return FileStatus::success();
}

// Empty input is valid. A byte-order mark passes as an ordinary character.
bool isValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        // Eight ASCII bytes at a time.
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            // The mask picks the top bit of each of the eight bytes; one set bit means a non-ASCII
            // byte, and the word is then gone through byte by byte.
            if (word & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        if (p >= end)
            break;
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        const size_t length = utf8SequenceLength(lead);
        // The length is at least 2 here, so passing this test also makes reading p[1] below stay
        // within the input.
        if (length == 0 || static_cast<size_t>(end - p) < length)
            return false;
        // Some leads allow only part of the range for the second byte: 0xE0 0x9F 0xBF would be
        // U+07FF in three bytes instead of two, 0xED 0xA0 0x80 the surrogate U+D800, and 0xF4 0x90
        // 0x80 0x80 the value 0x110000.
        const unsigned char second = p[1];
        // No overlong forms, no surrogates, nothing above U+10FFFF.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
            (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
            return false;
        for (size_t i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
        }
        p += length;
    }
    return true;
}

namespace {

// The encoding automatic detection settles on: a byte-order mark, else UTF-8 when the bytes are
// valid UTF-8, else ANSI.
TextEncoding detected(std::string_view bytes, TextEncoding encoding) {
    // An explicit choice wins over any byte-order mark.
    if (encoding != TextEncoding::kAuto)
        return encoding;
    if (startsWith(bytes, kBomUtf8))
        return TextEncoding::kUtf8;
    if (startsWith(bytes, kBomUtf16Le))
        return TextEncoding::kUtf16Le;
    if (startsWith(bytes, kBomUtf16Be))
        return TextEncoding::kUtf16Be;
    return isValidUtf8(bytes) ? TextEncoding::kUtf8 : TextEncoding::kAnsi;
}

// Runs on the decoded text, because UTF-16 bytes hold zeros for plain letters: "A" is 0x41 0x00 in
// little-endian order.
FileStatus refuseNul(std::string& text) {
    if (text.find('\0') == std::string::npos)
        return FileStatus::success();
    text.clear();
    return FileStatus::error(FileStatus::kNotText, "The file holds binary data, not text.");
}

}  // namespace

// Takes over the buffer of a UTF-8 file, which saves a second copy of a large one. Other encodings
// go to the overload below, which needs a separate output anyway.
FileStatus decodeText(std::string&& bytes, TextEncoding encoding, std::string& text,
                      const char* ansiCharset) {
    if (detected(bytes, encoding) != TextEncoding::kUtf8)
        return decodeText(std::string_view(bytes), encoding, text, ansiCharset);
    // UTF-8 needs no conversion: the bytes become the text.
    const size_t bom = startsWith(bytes, kBomUtf8) ? kBomUtf8.size() : 0;
    if (!isValidUtf8(std::string_view(bytes).substr(bom))) {
        text.clear();
        return badEncoding("UTF-8");
    }
    bytes.erase(0, bom);
    text = std::move(bytes);
    return refuseNul(text);
}

// `bytes` must not be a view of `text`, which is cleared first. On failure `text` is left empty.
FileStatus decodeText(std::string_view bytes, TextEncoding encoding, std::string& text,
                      const char* ansiCharset) {
    text.clear();
    encoding = detected(bytes, encoding);
    FileStatus status;
    switch (encoding) {
        case TextEncoding::kUtf8:
            if (startsWith(bytes, kBomUtf8))
                bytes.remove_prefix(kBomUtf8.size());
            if (!isValidUtf8(bytes))
                return badEncoding("UTF-8");
            text.assign(bytes);
            break;
        case TextEncoding::kUtf16Le:
        case TextEncoding::kUtf16Be: {
            const bool little = encoding == TextEncoding::kUtf16Le;
            // The mark has to go before the conversion, or it would stay in the text as U+FEFF.
            if (startsWith(bytes, little ? kBomUtf16Le : kBomUtf16Be))
                bytes.remove_prefix(2);
            status = fromUtf16(bytes, little, text);
            break;
        }
        default:
            status = fromAnsi(bytes, ansiCharset, text);
            break;
    }
    if (!status.ok()) {
        text.clear();
        return status;
    }
    return refuseNul(text);
}

FileStatus readTextFile(const std::string& path, TextEncoding encoding, std::string& text,
                        const char* (*charsetOf)(std::string_view)) {
    std::string bytes;
    const FileStatus status = readFileBytes(path, bytes);
    if (!status.ok())
        return status;
    // Asked before the bytes are moved away. The name matters only if the text turns out to be
    // ANSI, and must stay valid until decoding ends.
    const char* charset = charsetOf ? charsetOf(bytes) : "CP1252";
    return decodeText(std::move(bytes), encoding, text, charset);
}

// Cuts spaces and control characters at both ends and returns a view into the argument. The bytes
// are compared unsigned: as negative chars, the bytes of non-ASCII letters would be cut as well.
std::string_view trimControls(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    return text;
}

// Returns the first character Windows-1252 has no place for, as its UTF-8 bytes, or an empty
// string when it holds them all. The control characters U+0080 to U+009F count as not held.
std::string firstCharacterNotHeld(std::string_view text) {
    // The characters of 0x80-0x9F that Windows-1252 maps; 0x81, 0x8D, 0x8F, 0x90 and 0x9D are
    // unassigned.
    static constexpr uint32_t kHigh[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x017D, 0x2018,
                                         0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC,
                                         0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};
    size_t i = 0;
    while (i < text.size()) {
        const size_t start = i;
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (lead >= 0x80 && lead < 0xC0)
            length = 1;
        // A sequence cut off by the end of the text is returned as it stands.
        if (i + length > text.size())
            return std::string(text.substr(start));
        // The shifted mask keeps the payload bits of the lead: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. For 0xE2 0x82 0xAC that gives 2, then 0x82, then 0x20AC, which is in the
        // table.
        uint32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (size_t k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        const bool held = code < 0x80 || (code >= 0xA0 && code <= 0xFF) ||
                          std::find(std::begin(kHigh), std::end(kHigh), code) != std::end(kHigh);
        if (!held)
            return std::string(text.substr(start, length));
    }
    return {};
}

std::string encodeText(std::string_view text, TextEncoding encoding) {
    std::string out;
    const char* target = nullptr;
    switch (encoding) {
        case TextEncoding::kAnsi:
            target = "CP1252";
            break;
        case TextEncoding::kUtf16Le:
            target = "UTF-16LE";
            out = kBomUtf16Le;
            break;
        case TextEncoding::kUtf16Be:
            target = "UTF-16BE";
            out = kBomUtf16Be;
            break;
        default:
            out.reserve(kBomUtf8.size() + text.size());
            out = kBomUtf8;
            out.append(text);
            return out;
    }
    Converter converter(target, "UTF-8");
    if (!converter.valid())
        return out;
    // The handler appends raw bytes behind iconv's output, so the question mark must already be in
    // the target encoding. The explicit length 2 keeps the zero byte in the string.
    const std::string replacement = encoding == TextEncoding::kAnsi      ? std::string("?")
                                    : encoding == TextEncoding::kUtf16Le ? std::string("?\0", 2)
                                                                         : std::string("\0?", 2);
    converter.convert(text, out, [&](std::string_view rest, std::string& into) {
        into.append(replacement);
        // Skips the whole character, so a three-byte one leaves one question mark and not three. A
        // byte that opens no complete sequence is skipped alone.
        const size_t length = utf8SequenceLength(static_cast<unsigned char>(rest.front()));
        return length == 0 || length > rest.size() ? size_t{1} : length;
    });
    return out;
}

FileStatus writeTextLines(const std::string& path, const std::vector<std::string>& lines,
                          TextEncoding encoding) {
    size_t size = 0;
    // Two more bytes for the CR LF that ends each line, the last one included.
    for (const auto& line : lines) size += line.size() + 2;
    std::string text;
    text.reserve(size);
    for (const auto& line : lines) {
        text.append(line);
        text.append("\r\n");
    }
    const format::Status written = format::writeFileAtomically(path, encodeText(text, encoding));
    if (!written.ok())
        return FileStatus::error(FileStatus::kCannotWrite,
                                 "The file " + path + " could not be written: " + written.reason());
    return FileStatus::success();
}

}  // namespace moxel
