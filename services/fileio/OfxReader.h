#pragma once

// The bank and credit-card statement transactions of an OFX or QFX file, in its SGML form (data
// elements with or without closing tags, any line layout) or its XML form, into import records:
// DTPOSTED and DTUSER give the date (the later in the transaction wins), TRNAMT the amount and
// kind, NAME the payee, MEMO the name, FITID the transaction id, CHECKNUM the check number.
// Every transaction list of the file is read; an element with an empty value never overwrites
// one read before; a transaction without an amount is not read.

#include <string>
#include <string_view>
#include <vector>

#include "FileStatus.h"
#include "ImportRecord.h"

namespace moxel {

// Reads the file in the encoding (the import list; automatic honours the file's own CHARSET and
// ENCODING headers). On any failure `records` is left as it was: a file without an <OFX>
// element is refused, and so is an investment statement with no bank transaction list.
FileStatus ParseOfxFile(const std::string& path, char decimalSeparator, int encoding,
                        std::vector<ImportRecord>& records);
// The same for text already decoded.
FileStatus ParseOfxText(std::string_view text, char decimalSeparator,
                        std::vector<ImportRecord>& records);

// The iconv name of the 8-bit character set the file's header names, from a short list of the
// single-byte sets banks use; Windows-1252 when it names none of them.
const char* ofxHeaderCharset(std::string_view bytes);

}  // namespace moxel
