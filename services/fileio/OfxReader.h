#pragma once

// The bank and credit-card statement transactions of an OFX or QFX file, in its SGML form (data
// elements with or without closing tags, any line layout) or its XML form, into import records:
// DTPOSTED and DTUSER give the date (the later in the transaction wins), TRNAMT the amount and
// kind, NAME the payee, MEMO the name, FITID the transaction id, CHECKNUM the check number.
// Every transaction list of the file is read, each record carrying the account of its statement
// (bank id, account id, type, currency); an element with an empty value never overwrites one read
// before. A transaction whose date or amount does not read or is missing, or that is never
// closed, gives no record: it is reported in `problems` by the line of its <STMTTRN>.

#include <string>
#include <string_view>
#include <vector>

#include "FileStatus.h"
#include "ImportRecord.h"
#include "transactions/ImportProblem.h"

namespace moxel {

// Reads the file in the encoding (the import list; automatic honours the file's own CHARSET and
// ENCODING headers). Amounts tell their own decimal mark (see parseOfxAmount); the separator
// decides only an amount with three decimals. NULs and blanks after the closing </OFX> (banks
// pad files) are no part of the document; a NUL inside it refuses the file. On any failure
// `records` and `problems` are left as they were: a file without an <OFX> element is refused,
// and so is an investment statement with no bank transaction list.
FileStatus ParseOfxFile(const std::string& path, char decimalSeparator, int encoding,
                        std::vector<ImportRecord>& records, ImportProblems& problems);
// The same for the file's bytes.
FileStatus ParseOfxBytes(std::string bytes, char decimalSeparator, int encoding,
                         std::vector<ImportRecord>& records, ImportProblems& problems);
// The same for text already decoded.
FileStatus ParseOfxText(std::string_view text, char decimalSeparator,
                        std::vector<ImportRecord>& records, ImportProblems& problems);

// Drops the padding after the closing </OFX> of the bytes (in an 8-bit encoding, UTF-8 or
// UTF-16 of either order): NULs, blanks, line breaks and end-of-file marks (0x1A).
void trimOfxPadding(std::string& bytes);

// The iconv name of the 8-bit character set the file's header names, from a short list of the
// single-byte sets banks use; Windows-1252 when it names none of them.
const char* ofxHeaderCharset(std::string_view bytes);

}  // namespace moxel
