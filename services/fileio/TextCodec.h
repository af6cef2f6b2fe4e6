#pragma once

// Bytes of import and export files to UTF-8 text and back. "ANSI" is Windows-1252, converted
// with iconv; UTF-8 (with or without a byte-order mark) and UTF-16 with a byte-order mark are
// recognised by themselves.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "FileStatus.h"

namespace moxel {

enum class TextEncoding {
    kAuto = 0,
    kAnsi = 1,
    kUtf16Le = 2,
    kUtf16Be = 3,
    kUtf8 = 4,
};

// The encoding list of the import dialogs: 0 automatic, 1 ANSI, 2 UTF-16 LE, 3 UTF-16 BE,
// 4 UTF-8; anything else is automatic.
TextEncoding importEncoding(int index);
// The encoding list of the export dialogs: 0 ANSI, 1 UTF-16 LE, 2 UTF-16 BE, 3 UTF-8; anything
// else is UTF-8.
TextEncoding exportEncoding(int index);

// The largest file a reader takes in.
constexpr size_t kMaxImportFileBytes = size_t{256} << 20;

// The whole file; kMissing when there is no file at the path.
FileStatus readFileBytes(const std::string& path, std::string& bytes);

bool isValidUtf8(std::string_view bytes);

// The bytes as UTF-8. Automatic: a byte-order mark of UTF-8, UTF-16 LE or UTF-16 BE chooses that
// encoding; without one, bytes that are valid UTF-8 are read as UTF-8 and any others in
// `ansiCharset` (an iconv name). A given encoding skips its own byte-order mark and refuses
// bytes that are not valid in it (ANSI takes every byte). Text holding a NUL character is
// refused as not text.
FileStatus decodeText(std::string_view bytes, TextEncoding encoding, std::string& text,
                      const char* ansiCharset = "CP1252");
// The same, taking the bytes over as the text when they need no conversion.
FileStatus decodeText(std::string&& bytes, TextEncoding encoding, std::string& text,
                      const char* ansiCharset = "CP1252");

// The file's text: the bytes read and decoded. `charsetOf`, when given, names the ANSI charset
// from the bytes themselves (a header of the file).
FileStatus readTextFile(const std::string& path, TextEncoding encoding, std::string& text,
                        const char* (*charsetOf)(std::string_view) = nullptr);

// The text without the control characters and blanks at both ends (every byte up to 0x20).
std::string_view trimControls(std::string_view text);

// UTF-8 text in the encoding, with the byte-order mark of the Unicode encodings first. In ANSI a
// character Windows-1252 cannot hold becomes "?". kAuto writes UTF-8.
std::string encodeText(std::string_view text, TextEncoding encoding);

// The first character of the UTF-8 text that Windows-1252 ("ANSI") cannot hold, as UTF-8;
// empty when it holds them all. An export checks this before writing "?" in its place.
std::string firstCharacterNotHeld(std::string_view text);

// Writes the lines, each followed by CR LF, in the encoding, replacing the file as a database
// file is replaced (a temporary file renamed over it; a failed write leaves the old file).
FileStatus writeTextLines(const std::string& path, const std::vector<std::string>& lines,
                          TextEncoding encoding);

}  // namespace moxel
