#pragma once

// Language files: the texts of one language by text id.
//
//   file    := bom? line*                 bom := EF BB BF (UTF-8), FF FE (UTF-16LE), FE FF
//                                         (UTF-16BE); without one the bytes are Windows-1252
//   line    := entry | comment | blank    lines end with CR LF, LF or CR
//   entry   := '"' id '" = "' text '";'   id: decimal; text escaped as below
//   comment := blanks ';' anything
//
// The reader is lenient (quotes, blanks and the semicolon are optional; the id is the digits
// before the first "="). In a text "\" before any character stands for that character ("\\" for a
// backslash, "\"" for a quote, "\n" for the letter n): there are no control escapes. Every
// ampersand read is doubled, so that a caption shows it as one; the writer halves them. Written
// files are UTF-8 with the byte-order mark and end every line with CR LF; a text in its caption
// form (ampersands doubled) reads back exactly as it was written, but for a line break, which no
// line can hold: it is written as a blank.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>

class LanguageFile {
  public:
    using TextMap = std::map<uint32_t, QString>;

    // The texts of a file's bytes.
    static TextMap parse(const QByteArray& bytes);
    // No language file is longer: a file beyond it is refused unread.
    static constexpr qint64 kMaxFileSize = 8 * 1024 * 1024;

    // The texts of the file at `path`; an empty map when there is no file. A file that exists but
    // cannot be read, is no regular file or is longer than kMaxFileSize gives an empty map and the
    // reason in `error`.
    static TextMap read(const QString& path, QString* error);

    static QByteArray encode(const TextMap& texts);
    // Replaces the file through a temporary file; false with the reason in `error` when it could
    // not be written, the earlier file then being left as it was.
    static bool write(const QString& path, const TextMap& texts, QString* error);

    // The bytes decoded by their byte-order mark, else as Windows-1252.
    static QString decode(const QByteArray& bytes);
};
