/*
 * Reads bank and credit card transactions out of OFX text in one pass over its tags, without
 * building a tree, so the older form without closing tags and the XML form go the same way. The
 * bytes are trimmed of padding, decoded with the charset the header names as a hint, then scanned.
 * Flags for the open list, account block and transaction decide where a value goes. A transaction
 * is kept or reported at its closing tag, and the account is stamped on a statement's records when
 * the statement ends. The caller's lists change only on success.
 */
#include "OfxReader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "DatePattern.h"
#include "ImportLimits.h"
#include "ImportNumber.h"
#include "LargeBuffer.h"
#include "TextCodec.h"

namespace moxel {

namespace {

// Splits the code into six-bit groups behind a lead byte: 0xE9 becomes 0xC3 0xA9. The code must be
// a valid character; entityAt lets no surrogate and nothing above 0x10FFFF through.
void appendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// The character an entity stands for (&amp; &lt; &gt; &quot; &apos; &#N; &#xN;), or 0 when the
// text at `at` is no entity: a bare "&" stays as it is.
uint32_t entityAt(std::string_view text, size_t at, size_t& length) {
    static constexpr std::array<std::pair<std::string_view, char>, 5> kNamed = {
        {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
    // The names include the "&" and the ";" and match by exact case, so "&amp" without its
    // semicolon stays text.
    for (const auto& [name, c] : kNamed) {
        if (text.substr(at, name.size()) == name) {
            length = name.size();
            return static_cast<uint8_t>(c);
        }
    }
    if (text.substr(at, 2) != "&#")
        return 0;
    size_t i = at + 2;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex)
        ++i;
    uint32_t code = 0;
    const size_t start = i;
    // Eight digits at most, which fit 32 bits even in hex, so the code cannot overflow. After a
    // longer number the next character is a digit instead of ";" and the whole is no entity.
    for (; i < text.size() && i - start < 8; ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        code = code * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
    }
    // Zero is refused because it is also the answer for "no entity"; surrogates and codes above
    // 0x10FFFF are no characters.
    if (i == start || i >= text.size() || text[i] != ';' || code == 0 || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    // Counted from the "&" through the ";": 6 for "&#233;".
    length = i + 1 - at;
    return code;
}

std::string decodeEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Decoded text is not looked at again, so "&amp;lt;" gives "&lt;" and not "<".
    for (size_t i = 0; i < text.size(); ++i) {
        size_t length = 0;
        const uint32_t code = text[i] == '&' ? entityAt(text, i, length) : 0;
        if (code == 0) {
            out.push_back(text[i]);
            continue;
        }
        appendUtf8(out, code);
        // One less than the entity's length, as the loop adds the last step itself.
        i += length - 1;
    }
    return out;
}

enum class Element { kOther, kDatePosted, kDateUser, kAmount, kName, kMemo, kId, kCheckNumber };

Element elementOf(std::string_view name) {
    if (name == "DTPOSTED")
        return Element::kDatePosted;
    if (name == "DTUSER")
        return Element::kDateUser;
    if (name == "TRNAMT")
        return Element::kAmount;
    if (name == "NAME")
        return Element::kName;
    if (name == "MEMO")
        return Element::kMemo;
    if (name == "FITID")
        return Element::kId;
    if (name == "CHECKNUM")
        return Element::kCheckNumber;
    return Element::kOther;
}

// The upper-cased word after `key` up to a blank, a quote or the end of the line.
std::string headerValue(std::string_view header, std::string_view key) {
    // The key must match in its exact case; only the value is upper-cased. A missing key and an
    // empty value both give an empty text.
    const size_t at = header.find(key);
    if (at == std::string_view::npos)
        return {};
    std::string value;
    for (size_t i = at + key.size(); i < header.size(); ++i) {
        const char c = header[i];
        if (c == '"' || c == '\'' || static_cast<unsigned char>(c) <= 0x20 || c == '?' || c == '<')
            break;
        value.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return value;
}

}  // namespace

// Strips the prefixes of the common spellings step by step and then picks from the fixed lists:
// "windows-1251" becomes "1251" and gives CP1251, "ISO-8859-2" becomes "8859-2" and gives
// ISO-8859-2. A header without a charset, or with one not listed, gives CP1252. The result points
// to a literal, so it outlives the bytes.
const char* ofxHeaderCharset(std::string_view bytes) {
    // Only names from this list reach iconv; the file never chooses a converter by itself.
    static constexpr std::array<const char*, 9> kWindows = {
        "CP1250", "CP1251", "CP1252", "CP1253", "CP1254", "CP1255", "CP1256", "CP1257", "CP1258"};
    // Indexed by the part number less one. There is no part 12, so its slot holds ISO-8859-1 and
    // keeps the later parts in place.
    static constexpr std::array<const char*, 16> kIso = {
        "ISO-8859-1",  "ISO-8859-2",  "ISO-8859-3",  "ISO-8859-4",  "ISO-8859-5",  "ISO-8859-6",
        "ISO-8859-7",  "ISO-8859-8",  "ISO-8859-9",  "ISO-8859-10", "ISO-8859-11", "ISO-8859-1",
        "ISO-8859-13", "ISO-8859-14", "ISO-8859-15", "ISO-8859-16"};
    // Only what stands before the first element counts, so a "CHARSET:" in a memo is not taken for
    // the header's. Without the element the first 4096 bytes are searched.
    const size_t end = bytes.find("<OFX>");
    const std::string_view header = bytes.substr(0, end == std::string_view::npos ? 4096 : end);
    std::string value = headerValue(header, "CHARSET:");
    if (value.empty())
        value = headerValue(header, "encoding=\"");
    if (value.rfind("WINDOWS-", 0) == 0)
        value.erase(0, 8);
    if (value.rfind("CP", 0) == 0)
        value.erase(0, 2);
    if (value == "LATIN1" || value == "ISO-LATIN-1")
        return kIso[0];
    if (value.size() == 4 && value.rfind("125", 0) == 0 && value[3] >= '0' && value[3] <= '8')
        return kWindows[static_cast<size_t>(value[3] - '0')];
    if (value.rfind("ISO-", 0) == 0)
        value.erase(0, 4);
    if (value.rfind("8859-", 0) == 0) {
        const std::string part = value.substr(5);
        int n = 0;
        // A character that is no digit sets 100, and from 100 on the number stays there, so "1X"
        // and very long numbers fall outside 1 to 16 without overflow. An empty part leaves 0,
        // outside as well.
        for (char c : part) n = c >= '0' && c <= '9' && n < 100 ? n * 10 + (c - '0') : 100;
        if (n >= 1 && n <= 16)
            return kIso[static_cast<size_t>(n - 1)];
    }
    return kWindows[2];
}

// Cuts the padding only when the closing tag of the file stands right before it, in one-byte text
// or either order of UTF-16. Any other ending leaves the bytes untouched.
void trimOfxPadding(std::string& bytes) {
    auto padding = [](char c) {
        return c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\x1A';
    };
    size_t end = bytes.size();
    while (end > 0 && padding(bytes[end - 1])) --end;
    // Past this test at least one byte was padding, so end + 1 below never exceeds the size.
    if (end == bytes.size())
        return;
    const std::string_view kept(bytes.data(), end);
    static constexpr std::string_view kNarrow = "</OFX>";
    static constexpr std::string_view kBigEndian = std::string_view("\0<\0/\0O\0F\0X\0>", 12);
    // Little-endian: the last NUL, the high byte of ">", went with the padding.
    static constexpr std::string_view kLittleEndian = std::string_view("<\0/\0O\0F\0X\0>", 11);
    // UTF-16 characters start at even offsets: that tells the two orders apart.
    if (kept.ends_with(kNarrow) || (end % 2 == 0 && kept.ends_with(kBigEndian)))
        bytes.resize(end);
    else if (end % 2 == 1 && kept.ends_with(kLittleEndian))
        bytes.resize(end + 1);
}

FileStatus ParseOfxFile(const std::string& path, char decimalSeparator, int encoding,
                        std::vector<ImportRecord>& records, ImportProblems& problems) {
    std::string bytes;
    const FileStatus status = readFileBytes(path, bytes);
    if (!status.ok())
        return status;
    return ParseOfxBytes(std::move(bytes), decimalSeparator, encoding, records, problems);
}

FileStatus ParseOfxBytes(std::string bytes, char decimalSeparator, int encoding,
                         std::vector<ImportRecord>& records, ImportProblems& problems) {
    trimOfxPadding(bytes);
    // Taken before the bytes are moved into the decoder; the name itself does not point into them.
    const char* charset = ofxHeaderCharset(bytes);
    std::string text;
    const FileStatus status = decodeText(std::move(bytes), importEncoding(encoding), text, charset);
    if (!status.ok())
        return status;
    return ParseOfxText(text, decimalSeparator, records, problems);
}

// Works on local lists and replaces the caller's at the very end, so a file that fails leaves both
// as they were. A transaction that does not read costs only itself: it becomes a problem and the
// reading goes on.
FileStatus ParseOfxText(std::string_view text, char decimalSeparator,
                        std::vector<ImportRecord>& records, ImportProblems& problems) {
    // Room for the records at once, faulted in once: one per closed transaction, never more
    // than the file's size allows.
    std::vector<ImportRecord> found;
    // Only an estimate of the room needed: a closing tag with a blank in it, "</STMTTRN >", is
    // read below but not counted here, and the list then grows as usual.
    size_t closings = 0;
    for (size_t at = text.find("</STMTTRN>"); at != std::string_view::npos;
         at = text.find("</STMTTRN>", at + 10))
        ++closings;
    found.reserve(std::min({closings, text.size() / kMinOfxRecordBytes, kMaxImportRecords}));
    prepareLargeBuffer(found.data(), found.capacity() * sizeof(ImportRecord));
    ImportProblems reported;
    const ImportRecord blank;
    ImportRecord working = blank;
    bool ofx = false;
    bool inList = false;
    bool inTransaction = false;
    bool hasAmount = false;
    bool dated = false;
    bool bankList = false;
    bool investment = false;
    // The statement being read: its account, and its first record.
    ImportStatementAccount account;
    bool inAccount = false;
    size_t statementStart = 0;
    // Stamps the records added since the last call. After statements of 3 and 2 records, the first
    // call covers 0 to 2 and the second 3 and 4. It waits for the statement's end, so the account
    // may stand before or after the list.
    auto endStatement = [&] {
        for (size_t r = statementStart; r < found.size(); ++r) found[r].statement = account;
        statementStart = found.size();
    };
    // The line of the file at a position, counted as the reading goes.
    size_t countedTo = 0;
    size_t line = 1;
    // Counts on from the last position, so the whole file is scanned once at most. Positions must
    // therefore not go backwards between calls.
    auto lineAt = [&](size_t at) {
        for (const char *p = text.data() + countedTo, *end = text.data() + at;
             (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))));
             ++p)
            ++line;
        countedTo = at;
        return line;
    };
    // The transaction being read: where it began, and the first value that did not read.
    size_t transactionLine = 0;
    std::string problemText, problemReason;
    auto report = [&](std::string textOf, std::string reason) {
        // The line is that of the transaction's opening tag, also when the problem is a value
        // further down.
        reported.push_back(makeImportProblem(transactionLine, textOf, std::move(reason)));
    };

    size_t i = text.find('<');
    // At the top of each round i stands on a "<".
    while (i != std::string_view::npos) {
        const size_t tagAt = i;
        const std::string_view rest = text.substr(i);
        // A comment or CDATA section between elements is skipped whole, so tags written inside it
        // are not read. One that is never closed ends the reading.
        if (rest.substr(0, 4) == "<!--" || rest.substr(0, 9) == "<![CDATA[") {
            const std::string_view closer = rest[2] == '-' ? "-->" : "]]>";
            const size_t end = text.find(closer, i + 4);
            i = end == std::string_view::npos ? end : text.find('<', end + closer.size());
            continue;
        }
        // A "<" also ends the name, for a tag that lacks its ">": in "<NAME<MEMO>Tea" NAME gets an
        // empty value and MEMO is still read.
        const size_t close = text.find_first_of("<>", i + 1);
        std::string_view name = trimControls(text.substr(
            i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
        size_t valueStart = close == std::string_view::npos ? text.size()
                            : text[close] == '>'            ? close + 1
                                                            : close;
        // The value ends at the next tag of whatever kind, so no closing tag is needed: in
        // "<NAME>Shop<MEMO>Tea" the name is "Shop".
        size_t next = text.find('<', valueStart);
        std::string_view value = trimControls(text.substr(valueStart, next == std::string_view::npos
                                                                          ? std::string_view::npos
                                                                          : next - valueStart));
        // A value in a CDATA section: its text as it stands.
        if (value.empty() && next != std::string_view::npos &&
            text.substr(next, 9) == "<![CDATA[") {
            // Searched for by its own closer, since a "<" inside the section is text and would cut
            // the value short. Without a closer the rest of the file is the value.
            const size_t end = text.find("]]>", next + 9);
            value = trimControls(text.substr(
                next + 9, end == std::string_view::npos ? std::string_view::npos : end - next - 9));
            next = end == std::string_view::npos ? end : text.find('<', end + 3);
        }
        // Moved on before the branches below, so that each continue goes to the next tag.
        i = next;

        const bool closing = !name.empty() && name.front() == '/';
        if (closing)
            name.remove_prefix(1);
        const bool selfClosing = !name.empty() && name.back() == '/';
        if (selfClosing)
            name.remove_suffix(1);
        // Drops attributes, leaving the bare element name.
        if (const size_t blankAt = name.find_first_of(" \t\r\n"); blankAt != std::string_view::npos)
            name = name.substr(0, blankAt);

        if (name == "OFX") {
            ofx = true;
        } else if (name == "INVSTMTRS" || name == "INVTRANLIST") {
            investment = true;
        } else if (name == "STMTRS" || name == "CCSTMTRS") {
            // Runs at the opening and at the closing tag. The records must be stamped before the
            // account is cleared, or they would get an empty one.
            endStatement();
            account = ImportStatementAccount();
            if (!closing && name == "CCSTMTRS")
                account.accountType = "CREDITCARD";
            inAccount = false;
        } else if (name == "BANKACCTFROM" || name == "CCACCTFROM") {
            inAccount = !closing;
        } else if (name == "BANKTRANLIST") {
            // Still open at either tag of a list, the transaction is reported and dropped; its
            // values do not reach the records.
            if (inTransaction) {
                report("<STMTTRN>", "the transaction is not closed before the list ends");
            }
            inList = !closing;
            inTransaction = false;
            // An empty list counts too, so a bank statement without transactions is not refused at
            // the end as investment only.
            bankList = true;
        } else if (!inList) {
            // The statement's own elements; those of a transfer's other account stand inside a
            // transaction, in the list.
            if (closing || value.empty())
                continue;
            // The currency is taken wherever it stands outside the list, the other three only
            // inside an account block.
            if (name == "CURDEF")
                account.currency = value;
            else if (inAccount && name == "BANKID")
                account.bankId = value;
            else if (inAccount && name == "ACCTID")
                account.accountId = value;
            else if (inAccount && name == "ACCTTYPE")
                account.accountType = value;
            continue;
        } else if (name == "STMTTRN") {
            if (closing) {
                // The unread value comes first because it is the real cause: a date that did not
                // read also leaves the transaction undated and would be reported as missing. One
                // problem at most is reported here for a transaction.
                if (inTransaction && !problemReason.empty()) {
                    report(problemText, problemReason);
                } else if (inTransaction && !hasAmount) {
                    report("<STMTTRN>", "the transaction has no amount (TRNAMT)");
                } else if (inTransaction && !dated) {
                    report("<STMTTRN>", "the transaction has no date (DTPOSTED)");
                } else if (inTransaction) {
                    // Tested before adding, so a file with exactly the limit passes. One more
                    // fails the whole file, and none of its records are handed over.
                    if (found.size() >= kMaxImportRecords)
                        return FileStatus::error(FileStatus::kTooLarge,
                                                 "The file has more than 1,000,000 transactions.");
                    found.push_back(std::move(working));
                }
                // A closing tag without an open transaction does nothing, as each branch above
                // asks for one.
                inTransaction = false;
            } else {
                // Reported before transactionLine is set anew, so that the problem names the line
                // of the earlier transaction.
                if (inTransaction)
                    report("<STMTTRN>", "the transaction is not closed before the next begins");
                // Assigned in full: the last push moved the texts out, and a dropped transaction
                // may have left its values behind.
                working = blank;
                inTransaction = true;
                hasAmount = false;
                dated = false;
                // Uses the saved position, as i is already at a later tag.
                transactionLine = lineAt(tagAt);
                problemText.clear();
                problemReason.clear();
            }
        } else if (inTransaction && !closing && !value.empty()) {
            const Element element = elementOf(name);
            if (element == Element::kOther)
                continue;
            std::string content = value.find('&') == std::string_view::npos ? std::string(value)
                                                                            : decodeEntities(value);
            // Tested again after decoding, since entities can turn into text that trims to
            // nothing. The element then counts as absent.
            if (trimControls(content).empty())
                continue;
            auto unread = [&](std::string reason) {
                // The first value that does not read is kept and later ones in the same
                // transaction are passed over.
                if (problemReason.empty()) {
                    // Appended: a literal joined before a text makes gcc 12 at -O3 warn
                    // (-Wrestrict) of a copy that cannot overlap.
                    problemText.assign(1, '<').append(name).append(1, '>').append(content);
                    problemReason = std::move(reason);
                }
            };
            switch (element) {
                // Both dates fill the same field, so the later one in the file that reads stands,
                // and either is enough to make the transaction dated.
                case Element::kDatePosted:
                case Element::kDateUser:
                    if (const auto date = TryParseOfxDateTime(content)) {
                        working.date = *date;
                        dated = true;
                    } else
                        unread("the date does not read as an OFX date (YYYYMMDD)");
                    break;
                case Element::kAmount: {
                    const ImportNumber amount = parseOfxAmount(content, decimalSeparator);
                    if (!amount.ok())
                        unread(std::string(amount.problem));
                    working.amount = amount.value;
                    // Zero counts as income, as in importKindOf.
                    working.kind = working.amount >= 0 ? kImportIncome : kImportExpense;
                    // Set for an unread amount as well; the noted problem already keeps the
                    // transaction out.
                    hasAmount = true;
                    break;
                }
                case Element::kName:
                    working.payee = std::move(content);
                    break;
                case Element::kMemo:
                    // The memo becomes the record's description, while the OFX name above goes to
                    // the payee.
                    working.name = std::move(content);
                    break;
                case Element::kId:
                    working.transactionId = std::move(content);
                    break;
                case Element::kCheckNumber:
                    working.checkNumber = std::move(content);
                    break;
                case Element::kOther:
                    break;
            }
        }
    }
    if (inTransaction)
        report("<STMTTRN>", "the file ends inside the transaction");
    // Covers a last statement whose closing tag is absent; after a closed one the range is empty.
    endStatement();
    if (!ofx)
        return FileStatus::error(FileStatus::kWrongFormat,
                                 "This is not an OFX file: it has no <OFX> element.");
    // Decided only here, because a file may hold both kinds: one bank list anywhere is enough to
    // accept it, and its investment part adds no records.
    if (investment && !bankList)
        return FileStatus::error(FileStatus::kInvestmentOnly,
                                 "The file holds an investment statement; only bank and credit "
                                 "card statements can be imported.");
    // Replaces what the caller's lists held instead of adding to it.
    records = std::move(found);
    problems = std::move(reported);
    return FileStatus::success();
}

}  // namespace moxel
