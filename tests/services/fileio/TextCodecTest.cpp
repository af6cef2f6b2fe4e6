/*
 * Checks the conversion between UTF-8 text and the bytes of text files, in both directions, then
 * the reading and writing of whole files on top of it. Most tests walk a table of cases, and the
 * `what` of a row is printed when it fails. Text in memory is UTF-8 throughout, and the expected
 * bytes are spelled as escapes so that they do not depend on the encoding of this source.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TempFile.h"
#include "TextCodec.h"

namespace moxel {
namespace {

const std::string kCafe = "Caf\xC3\xA9 \xE2\x82\xAC";  // "Café €" in UTF-8

// Puts a zero high byte after each character, which is right for ASCII input only. "Hi" becomes 48
// 00 69 00. No byte order mark is added, so callers prepend FF FE where they want one.
std::string utf16le(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

TEST(TextCodecTest, DecodesByByteOrderMarkValidityOrAnsi) {
    struct Case {
        const char* what;
        std::string bytes;
        TextEncoding encoding;
        std::string text;
    };
    // In the Windows-1252 row, E9 would open a three-byte UTF-8 sequence but a space follows, so
    // the bytes are not valid UTF-8 and are read as 1252, where E9 is é and 80 is the euro.
    // Forcing ANSI on C3 A9 turns each byte into a character of its own. Strings with zero bytes
    // pass their length, since a plain literal would end at the first zero.
    const Case cases[] = {
        {"UTF-8 without mark", kCafe, TextEncoding::kAuto, kCafe},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + kCafe, TextEncoding::kAuto, kCafe},
        {"UTF-16 LE mark", "\xFF\xFE" + utf16le("Hi") + std::string("\xAC\x20", 2),
         TextEncoding::kAuto, "Hi\xE2\x82\xAC"},
        {"UTF-16 BE mark", std::string("\xFE\xFF\0H\0i", 6), TextEncoding::kAuto, "Hi"},
        {"Windows-1252", "Caf\xE9 \x80", TextEncoding::kAuto, kCafe},
        {"forced ANSI on UTF-8 bytes", "\xC3\xA9", TextEncoding::kAnsi, "\xC3\x83\xC2\xA9"},
        {"an unassigned 1252 byte",
         "a\x81"
         "b",
         TextEncoding::kAnsi,
         "a\xC2\x81"
         "b"},
        {"forced UTF-8 skips its mark", "\xEF\xBB\xBFx", TextEncoding::kUtf8, "x"},
        {"forced UTF-16 LE without mark", utf16le("ok"), TextEncoding::kUtf16Le, "ok"},
        {"empty", "", TextEncoding::kAuto, ""},
    };
    for (const auto& c : cases) {
        // The old content shows that decodeText replaces the text instead of appending to it, also
        // when there are no bytes at all.
        std::string text = "old";
        const FileStatus status = decodeText(c.bytes, c.encoding, text);
        EXPECT_TRUE(status.ok()) << c.what << ": " << status.message;
        EXPECT_EQ(text, c.text) << c.what;
    }
}

TEST(TextCodecTest, RefusesBytesThatAreNotWhatTheyClaim) {
    struct Case {
        const char* what;
        std::string bytes;
        TextEncoding encoding;
        FileStatus::Code code;
    };
    // C0 AF spells a slash in two bytes where one is enough, and ED A0 80 is the surrogate U+D800,
    // so both are invalid UTF-8. After the mark, "\xFF\xFEH" has one byte left, half a UTF-16
    // unit, and 00 D8 is a high surrogate with no low one after it.
    const Case cases[] = {
        {"forced UTF-8, 1252 bytes", "Caf\xE9", TextEncoding::kUtf8, FileStatus::kBadEncoding},
        {"overlong UTF-8", "\xC0\xAF", TextEncoding::kUtf8, FileStatus::kBadEncoding},
        {"UTF-8 surrogate", "\xED\xA0\x80", TextEncoding::kUtf8, FileStatus::kBadEncoding},
        {"odd UTF-16", "\xFF\xFEH", TextEncoding::kAuto, FileStatus::kBadEncoding},
        {"lone surrogate", std::string("\xFF\xFE\x00\xD8", 4), TextEncoding::kAuto,
         FileStatus::kBadEncoding},
        {"binary", std::string("PK\x03\x04\0\0", 6), TextEncoding::kAuto, FileStatus::kNotText},
    };
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(decodeText(c.bytes, c.encoding, text).code, c.code) << c.what;
        EXPECT_TRUE(text.empty()) << c.what;
    }
}

TEST(TextCodecTest, EncodesWithTheMarkOfUnicodeEncodings) {
    EXPECT_EQ(encodeText(kCafe, TextEncoding::kUtf8), "\xEF\xBB\xBF" + kCafe);
    EXPECT_EQ(encodeText(kCafe, TextEncoding::kAnsi), "Caf\xE9 \x80");
    EXPECT_EQ(encodeText("A\xE2\x88\x9A"
                         "B",
                         TextEncoding::kAnsi),
              "A?B");  // no square root in 1252
    EXPECT_EQ(encodeText("Hi", TextEncoding::kUtf16Le), "\xFF\xFE" + utf16le("Hi"));
    EXPECT_EQ(encodeText("Hi", TextEncoding::kUtf16Be), std::string("\xFE\xFF\0H\0i", 6));
    // No encoding is passed back in: kAuto has to recognise each one from the mark that encodeText
    // wrote.
    for (const TextEncoding e :
         {TextEncoding::kUtf8, TextEncoding::kUtf16Le, TextEncoding::kUtf16Be}) {
        std::string back;
        ASSERT_TRUE(decodeText(encodeText(kCafe, e), TextEncoding::kAuto, back).ok());
        EXPECT_EQ(back, kCafe);
    }
}

// The two lists number the encodings differently: UTF-16 BE is 3 for import but 2 for export, so
// an index from one must not be passed to the other. Import indexes outside the list, such as -3
// and 9, fall back to kAuto.
TEST(TextCodecTest, MapsTheDialogsEncodingLists) {
    EXPECT_EQ(importEncoding(0), TextEncoding::kAuto);
    EXPECT_EQ(importEncoding(3), TextEncoding::kUtf16Be);
    EXPECT_EQ(importEncoding(-3), TextEncoding::kAuto);
    EXPECT_EQ(importEncoding(9), TextEncoding::kAuto);
    EXPECT_EQ(exportEncoding(0), TextEncoding::kAnsi);
    EXPECT_EQ(exportEncoding(1), TextEncoding::kUtf16Le);
    EXPECT_EQ(exportEncoding(2), TextEncoding::kUtf16Be);
    EXPECT_EQ(exportEncoding(3), TextEncoding::kUtf8);
}

TEST(TextCodecTest, ReadsAndWritesFiles) {
    test::TempFolder folder;
    // A read of a file that does not exist must leave the caller's bytes as they were.
    std::string bytes = "kept";
    EXPECT_EQ(readFileBytes(folder.file("none"), bytes).code, FileStatus::kMissing);
    EXPECT_EQ(bytes, "kept");
    // An empty name gives the path of the folder itself, which exists but cannot be read as a
    // file.
    EXPECT_EQ(readFileBytes(folder.file(""), bytes).code, FileStatus::kCannotRead);
    // Neither waited on nor read without end.
    ASSERT_EQ(::mkfifo(folder.file("pipe").c_str(), 0600), 0);
    EXPECT_EQ(readFileBytes(folder.file("pipe"), bytes).code, FileStatus::kCannotRead);
    EXPECT_EQ(readFileBytes("/dev/zero", bytes).code, FileStatus::kCannotRead);

    const std::string path = folder.file("out.txt");
    // Each line is ended by CR LF, the last one too, so the empty middle line shows up as two line
    // ends in a row.
    ASSERT_TRUE(writeTextLines(path, {"a", "", "b"}, TextEncoding::kUtf8).ok());
    ASSERT_TRUE(readFileBytes(path, bytes).ok());
    EXPECT_EQ(bytes,
              "\xEF\xBB\xBF"
              "a\r\n\r\nb\r\n");
    // The same path is written again: no lines and no mark must leave an empty file, with nothing
    // of the earlier text.
    ASSERT_TRUE(writeTextLines(path, {}, TextEncoding::kAnsi).ok());
    EXPECT_EQ(test::TempFolder::read(path), "");
    EXPECT_EQ(writeTextLines(folder.file("no/such/folder.txt"), {"x"}, TextEncoding::kUtf8).code,
              FileStatus::kCannotWrite);
}


TEST(TextCodecTest, FindsTheFirstCharacterAnsiCannotHold) {
    struct Case {
        const char* what;
        std::string text;
        std::string missing;
    };
    // The result is the bytes of the first character that does not fit, or empty when all fit. In
    // the Polish word ó exists in 1252, so only the first letter is reported. U+0081 counts as not
    // held although decoding the byte 81 as ANSI produces it. Broken sequences come back as the
    // bytes that are there.
    const Case cases[] = {
        {"empty", "", ""},
        {"ASCII", "plain text 123", ""},
        {"Latin-1 and the euro", kCafe, ""},
        {"the high block's typographic marks", "\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\xA6 \xC5\xA0", ""},
        {"a Polish letter", "\xC5\x81\xC3\xB3" "d\xC5\xBA", "\xC5\x81"},
        {"the first of two", "a \xE2\x82\xAC \xE4\xB8\xAD \xC5\x81", "\xE4\xB8\xAD"},
        {"outside the basic plane", "x\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a code point the high block leaves unassigned", "\xC2\x81", "\xC2\x81"},
        {"a lone continuation byte of the C1 range", "ok\x85", "\x85"},
        {"a sequence cut off at the end", "ok\xE2\x82", "\xE2\x82"},
    };
    for (const Case& c : cases) EXPECT_EQ(firstCharacterNotHeld(c.text), c.missing) << c.what;
}

}  // namespace
}  // namespace moxel
