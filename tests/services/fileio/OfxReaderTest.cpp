/*
 * Feeds small OFX statements to ParseOfxText, and files to ParseOfxFile where padding, charset or
 * refusal matters, then compares the resulting records. A transaction counts when it stands closed
 * inside a BANKTRANLIST and has both an amount and a date; its record also carries the account of
 * the enclosing statement. Broken transactions inside a list go to the problems list while the
 * rest of the file still reads. A refused file leaves the caller's records as they were, whereas a
 * successful read replaces them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Book.h"
#include "OfxReader.h"
#include "TempFile.h"

namespace moxel {
namespace {

using test::dateOf;

const char* const kSgmlHeader =
    "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nSECURITY:NONE\nENCODING:USASCII\nCHARSET:1252\n"
    "COMPRESSION:NONE\nOLDFILEUID:NONE\nNEWFILEUID:NONE\n\n";

// A bank statement around the given transaction list body.
std::string statement(const std::string& transactions, const std::string& header = kSgmlHeader) {
    // The DTSTART before the transactions and the BALAMT after them are no part of any
    // transaction, so each test using this wrapper also checks that they do not leak into a
    // record.
    return header +
           "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>USD<BANKACCTFROM><ACCTID>1"
           "</BANKACCTFROM><BANKTRANLIST><DTSTART>20230101\n" +
           transactions +
           "\n</BANKTRANLIST><LEDGERBAL><BALAMT>10</LEDGERBAL></STMTRS>"
           "</STMTTRNRS></BANKMSGSRSV1></OFX>\n";
}

// Holds the problems list outside read(), so that a test can look at it after the records have
// come back.
class OfxReaderTest : public ::testing::Test {
  protected:
    std::vector<ImportRecord> read(std::string_view text, char separator = '.') {
        std::vector<ImportRecord> records;
        // The records start empty here; tests of what happens to records already in the list call
        // the parser directly.
        const FileStatus status = ParseOfxText(text, separator, records, problems);
        EXPECT_TRUE(status.ok()) << status.message;
        return records;
    }
    test::PinnedClock pinned;
    ImportProblems problems;
};

TEST_F(OfxReaderTest, ReadsTheElementsOfEachTransaction) {
    const auto records = read(statement(
        "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20230105120000[-5:EST]<TRNAMT>-12.50<FITID>A1"
        "<CHECKNUM>101<NAME>Corner Shop<MEMO>  weekly food  </STMTTRN>"
        "<STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20230106<DTUSER>20230104<TRNAMT>0.00</STMTTRN>"));
    ASSERT_EQ(records.size(), 2u);
    const ImportRecord& a = records[0];
    // Noon is half a day, hence the 0.5. The zone in brackets is not applied: with -5 hours taken
    // into account the time would no longer be 12:00.
    EXPECT_DOUBLE_EQ(a.date, dateOf(2023, 1, 5) + 0.5);
    EXPECT_DOUBLE_EQ(a.amount, -12.5);
    EXPECT_EQ(a.kind, kImportExpense);
    EXPECT_EQ(a.transactionId, "A1");
    EXPECT_EQ(a.checkNumber, "101");
    EXPECT_EQ(a.payee, "Corner Shop");
    // MEMO becomes the name of the record and NAME its payee. The blanks around the memo are
    // trimmed.
    EXPECT_EQ(a.name, "weekly food");
    EXPECT_EQ(a.status, 0);
    EXPECT_DOUBLE_EQ(a.quantity, 1.0);
    // The later of DTPOSTED and DTUSER wins; zero is income; nothing carries over.
    const ImportRecord& b = records[1];
    // Later means later in the text, not in the calendar: DTUSER says 4 January and follows a
    // DTPOSTED of 6 January.
    EXPECT_DOUBLE_EQ(b.date, dateOf(2023, 1, 4));
    EXPECT_EQ(b.kind, kImportIncome);
    EXPECT_EQ(b.transactionId, "");
    EXPECT_EQ(b.payee, "");
}

TEST_F(OfxReaderTest, LayoutsAndClosingTagsReadAlike) {
    const std::string oneLine =
        "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20230105<TRNAMT>-1.5<FITID>X<NAME>Shop</STMTTRN>";
    // Values here are followed by a line break and an indent, which must not become part of them:
    // the payee has to be Shop alone.
    const std::string perLine =
        "<STMTTRN>\n  <TRNTYPE>DEBIT\n  <DTPOSTED>20230105\n  <TRNAMT>-1.5\n  <FITID>X\n"
        "  <NAME>Shop\n</STMTTRN>";
    const std::string closed =
        "<STMTTRN>\r\n<TRNTYPE>DEBIT</TRNTYPE>\r\n<DTPOSTED>20230105</DTPOSTED>\r\n"
        "<TRNAMT>-1.5</TRNAMT><FITID>X</FITID><NAME>Shop</NAME></STMTTRN>";
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?OFX OFXHEADER=\"200\" VERSION=\"211\"?>\n";
    // The one-line layout is the reference. Whole records are compared, so a difference in any
    // compared field shows, not just in the elements written here.
    const auto expected = read(statement(oneLine));
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(read(statement(perLine)), expected);
    EXPECT_EQ(read(statement(closed)), expected);
    EXPECT_EQ(read(statement(closed, xml)), expected);
}

TEST_F(OfxReaderTest, ReadsEveryTransactionListOfTheFile) {
    // The transaction with the amount 99 sits in a statement but after its list has closed, so it
    // must not appear. The other four come from three lists, the last of them in a credit card
    // statement.
    const std::string text =
        std::string(kSgmlHeader) +
        "<OFX><BANKMSGSRSV1>"
        "<STMTTRNRS><STMTRS><BANKTRANLIST><STMTTRN><DTPOSTED>20230105<TRNAMT>1<FITID>a</STMTTRN></"
        "BANKTRANLIST>"
        "<STMTTRN><DTPOSTED>20230105<TRNAMT>99<FITID>between lists</STMTTRN></STMTRS></STMTTRNRS>"
        "<STMTTRNRS><STMTRS><BANKTRANLIST><STMTTRN><DTPOSTED>20230105<TRNAMT>2<FITID>b</STMTTRN>"
        "<STMTTRN><DTPOSTED>20230105<TRNAMT>3<FITID>c</STMTTRN></BANKTRANLIST></STMTRS></STMTTRNRS>"
        "</BANKMSGSRSV1><CREDITCARDMSGSRSV1><CCSTMTTRNRS><CCSTMTRS><BANKTRANLIST>"
        "<STMTTRN><DTPOSTED>20230105<TRNAMT>-4<FITID>d</STMTTRN></BANKTRANLIST></CCSTMTRS></"
        "CCSTMTTRNRS>"
        "</CREDITCARDMSGSRSV1></OFX>";
    const auto records = read(text);
    ASSERT_EQ(records.size(), 4u);
    // Builds the ids a to d, which proves file order as well as the count.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(records[i].transactionId, std::string(1, 'a' + i));
}

TEST_F(OfxReaderTest, EachRecordCarriesTheAccountOfItsStatement) {
    // The transaction holds a BANKACCTTO with its own BANKID, ACCTID and ACCTTYPE. These name the
    // other side of the payment and must not replace the statement's account, although the tags
    // are the same.
    const std::string text =
        std::string(kSgmlHeader) +
        "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>EUR<BANKACCTFROM><BANKID>10020030"
        "<ACCTID>1234567<ACCTTYPE>CHECKING</BANKACCTFROM><BANKTRANLIST>"
        "<STMTTRN><DTPOSTED>20230105<TRNAMT>-20,00<FITID>a"
        "<BANKACCTTO><BANKID>999<ACCTID>other<ACCTTYPE>SAVINGS</BANKACCTTO></STMTTRN>"
        "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1>"
        "<CREDITCARDMSGSRSV1><CCSTMTTRNRS><CCSTMTRS><CURDEF>USD<CCACCTFROM><ACCTID>4111"
        "</CCACCTFROM><BANKTRANLIST><STMTTRN><DTPOSTED>20230106<TRNAMT>-4<FITID>b</STMTTRN>"
        "<STMTTRN><DTPOSTED>20230107<TRNAMT>-5<FITID>c</STMTTRN></BANKTRANLIST>"
        "</CCSTMTRS></CCSTMTTRNRS></CREDITCARDMSGSRSV1></OFX>";
    const auto records = read(text);
    ASSERT_EQ(records.size(), 3u);
    const ImportStatementAccount bank{"10020030", "1234567", "CHECKING", "EUR"};
    // A card statement has no BANKID and no ACCTTYPE. The bank stays empty rather than keeping
    // 10020030 from the statement before, and the type is filled in as CREDITCARD.
    const ImportStatementAccount card{"", "4111", "CREDITCARD", "USD"};
    EXPECT_EQ(records[0].statement, bank);
    EXPECT_EQ(records[1].statement, card);
    EXPECT_EQ(records[2].statement, card);
}

TEST_F(OfxReaderTest, AnEmptyElementNeverOverwrites) {
    // Repeats elements in four empty forms: an opening and closing pair, a self-closing tag,
    // blanks alone, and a tag followed at once by the next one. Since a later element normally
    // wins, an empty one needs this exception, or the amount 5 and the names would be lost.
    const auto records =
        read(statement("<STMTTRN><DTPOSTED>20230105<TRNAMT>5<NAME>Shop<MEMO>Note<FITID>F"
                       "<DTUSER></DTUSER><NAME></NAME><MEMO/><FITID>   <TRNAMT></STMTTRN>"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_DOUBLE_EQ(records[0].date, dateOf(2023, 1, 5));
    EXPECT_DOUBLE_EQ(records[0].amount, 5.0);
    EXPECT_EQ(records[0].payee, "Shop");
    EXPECT_EQ(records[0].name, "Note");
    EXPECT_EQ(records[0].transactionId, "F");
}

TEST_F(OfxReaderTest, SkipsWhatIsNoTransactionOfAList) {
    const auto records = read(std::string(kSgmlHeader) +
                              "<OFX><STMTTRN><TRNAMT>1</STMTTRN>"    // before any list
                              "<BANKTRANLIST><STMTTRN><TRNAMT>2"     // never closed
                              "<STMTTRN><FITID>no amount</STMTTRN>"  // no TRNAMT
                              "<STMTTRN><trnamt>3<TRNAMT>4<DTPOSTED>20230105</STMTTRN>\n"
                              "<STMTTRN><TRNAMT>5</STMTTRN>"  // no date
                              "</BANKTRANLIST></OFX>");
    // Of the four transactions begun inside the list, just the one with the amount 4 is closed and
    // has both an amount and a date.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_DOUBLE_EQ(records[0].amount, 4.0);
    // What is no transaction of a list is passed over; a broken one in a list is reported, by
    // the line where it began.
    const int headerLines =
        static_cast<int>(std::count(kSgmlHeader, kSgmlHeader + std::strlen(kSgmlHeader), '\n'));
    // With ten header lines these are rows 11 and 12. The line break after the good transaction
    // puts the one without a date on the second row.
    const std::string first = std::to_string(headerLines + 1);
    const std::string second = std::to_string(headerLines + 2);
    // Three reports for four transactions that were left out: the one before the list is silent,
    // because it was never part of a statement's list.
    EXPECT_EQ(describeImportProblems(problems),
              "Row " + first +
                  ", \"<STMTTRN>\": the transaction is not closed before the next begins\n"
                  "Row " +
                  first +
                  ", \"<STMTTRN>\": the transaction has no amount (TRNAMT)\n"
                  "Row " +
                  second + ", \"<STMTTRN>\": the transaction has no date (DTPOSTED)\n");
}

TEST_F(OfxReaderTest, DecodesValuesAsTheFileWritesThem) {
    // The payee mixes named, decimal and hexadecimal references with an ampersand that starts none
    // and must stay. Inside CDATA the less-than sign must not open a tag, and the ampersand is
    // plain text.
    const auto records = read(statement("<STMTTRN><DTPOSTED>20230105<TRNAMT>-1,50<NAME>A &amp; B "
                                        "&lt;C&gt; &#233;&#x20AC; & bare"
                                        "<MEMO><![CDATA[ x < y & z ]]></MEMO></STMTTRN>"),
                              ',');
    ASSERT_EQ(records.size(), 1u);
    EXPECT_DOUBLE_EQ(records[0].amount, -1.5);
    // The references 233 and hexadecimal 20AC come out as UTF-8, in two and three bytes.
    EXPECT_EQ(records[0].payee, "A & B <C> \xC3\xA9\xE2\x82\xAC & bare");
    EXPECT_EQ(records[0].name, "x < y & z");
}

TEST_F(OfxReaderTest, AmountsWithADecimalCommaReadAsWritten) {
    const auto records = read(statement("<STMTTRN><DTPOSTED>20230105<TRNAMT>-250,00</STMTTRN>"
                                        "<STMTTRN><DTPOSTED>20230105<TRNAMT>12,5</STMTTRN>"
                                        "<STMTTRN><DTPOSTED>20230105<TRNAMT>1,234</STMTTRN>"
                                        "<STMTTRN><DTPOSTED>20230105<TRNAMT>NaN</STMTTRN>"
                                        "<STMTTRN><DTPOSTED>20231305<TRNAMT>4</STMTTRN>"),
                              '.');
    // The other three are left out: 1,234 could be a group or decimals under a point separator,
    // NaN is no amount, and 20231305 has month 13.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_DOUBLE_EQ(records[0].amount, -250.0);
    EXPECT_DOUBLE_EQ(records[1].amount, 12.5);
}

TEST_F(OfxReaderTest, PaddingAfterTheDocumentIsIgnored) {
    test::TempFolder folder;
    const std::string body = statement("<STMTTRN><DTPOSTED>20230105<TRNAMT>-1.00</STMTTRN>");
    // The strings are built by count because a literal would end at its first NUL. The last
    // padding is the end-of-file character of old DOS text files.
    for (const std::string& padding :
         {std::string(3, '\0'), std::string("\r\n") + std::string(509, '\0'),
          std::string("\x1A")}) {
        std::vector<ImportRecord> records;
        const FileStatus status =
            ParseOfxFile(folder.write("padded.ofx", body + padding), '.', 0, records, problems);
        EXPECT_TRUE(status.ok()) << status.message;
        EXPECT_EQ(records.size(), 1u);
    }
    // In UTF-16 too.
    std::string wide = "\xFF\xFE";
    // Each ASCII byte followed by a zero byte is UTF-16 little endian, as the mark FF FE
    // announces. This works because the body is pure ASCII. The four NULs at the end become four
    // wide padding characters.
    for (const char c : body + std::string(4, '\0')) {
        wide.push_back(c);
        wide.push_back('\0');
    }
    std::vector<ImportRecord> records;
    const FileStatus status =
        ParseOfxFile(folder.write("wide.ofx", wide), '.', 0, records, problems);
    EXPECT_TRUE(status.ok()) << status.message;
    EXPECT_EQ(records.size(), 1u);
    // A NUL inside the document still refuses the file.
    std::string inside = body;
    // The position is always found, since body holds one TRNAMT.
    inside.insert(inside.find("<TRNAMT>"), 1, '\0');
    // Padding is added here as well, so trimming the end must not hide the NUL in the middle.
    EXPECT_EQ(ParseOfxFile(folder.write("inside.ofx", inside + std::string(2, '\0')), '.', 0,
                           records, problems)
                  .code,
              FileStatus::kNotText);
}

TEST_F(OfxReaderTest, KeepsOnlyWhatIsRead) {
    // Transaction tags that are no transactions make no room for records.
    std::string text = statement("<STMTTRN><DTPOSTED>20230105<TRNAMT>1</STMTTRN>");
    // These follow the closed document, so they can never become transactions. Reserving one
    // record per tag counted would ask for room for more than 100000.
    for (int i = 0; i < 100000; ++i) text += "<STMTTRN>";
    std::vector<ImportRecord> records;
    EXPECT_TRUE(ParseOfxText(text, '.', records, problems).ok());
    EXPECT_EQ(records.size(), 1u);
    // A loose bound, so that any ordinary growth of the vector passes.
    EXPECT_LT(records.capacity(), 1000u);
}

TEST_F(OfxReaderTest, HonoursTheCharsetOfTheHeader) {
    test::TempFolder folder;
    struct Case {
        const char* what;
        std::string bytes;
        // With 0 the header and the bytes decide; 1 forces ANSI.
        int encoding;
    };
    const std::string body = "<STMTTRN><DTPOSTED>20230105<TRNAMT>1<NAME>Caf";
    const std::string tail = "</STMTTRN>";
    // Each case must give the same payee, an e with acute accent and a euro sign. The bytes E9 80
    // and E9 A4 are no valid UTF-8, because E9 needs two continuation bytes and the next character
    // is a tag. The third case is valid UTF-8, and that outweighs its header's 1252.
    const Case cases[] = {
        {"1252", statement(body + "\xE9\x80" + tail), 0},
        {"ISO-8859-15 has the euro at 0xA4",
         statement(body + "\xE9\xA4" + tail,
                   "OFXHEADER:100\nENCODING:USASCII\nCHARSET:ISO-8859-15\n\n"),
         0},
        {"UTF-8 body under a 1252 header", statement(body + "\xC3\xA9\xE2\x82\xAC" + tail), 0},
        {"XML UTF-8",
         statement(body + "\xC3\xA9\xE2\x82\xAC" + tail,
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"),
         0},
        {"forced ANSI", statement(body + "\xE9\x80" + tail), 1},
    };
    for (const auto& c : cases) {
        std::vector<ImportRecord> records;
        const FileStatus status =
            ParseOfxFile(folder.write("s.ofx", c.bytes), '.', c.encoding, records, problems);
        ASSERT_TRUE(status.ok()) << c.what << ": " << status.message;
        ASSERT_EQ(records.size(), 1u) << c.what;
        EXPECT_EQ(records[0].payee, "Caf\xC3\xA9\xE2\x82\xAC") << c.what;
    }
    // Bare numbers are turned into full charset names. What is not recognised, like NONE, falls
    // back to CP1252.
    EXPECT_STREQ(ofxHeaderCharset("CHARSET:1251\n<OFX>"), "CP1251");
    EXPECT_STREQ(ofxHeaderCharset("CHARSET:8859-2\n<OFX>"), "ISO-8859-2");
    EXPECT_STREQ(ofxHeaderCharset("CHARSET:../../evil\n<OFX>"), "CP1252");
    EXPECT_STREQ(ofxHeaderCharset("CHARSET:NONE\n<OFX>"), "CP1252");
}

TEST_F(OfxReaderTest, RefusesFilesThatAreNoBankStatementAndChangesNothing) {
    test::TempFolder folder;
    struct Case {
        const char* what;
        std::string path;
        FileStatus::Code code;
    };
    // The binary case passes the length 7, five characters and two NULs, as the constructor would
    // otherwise stop at the first NUL. These NULs follow an OFX element that was never closed, so
    // they do not pass as padding. In the investment case a STMTTRN exists, but in no
    // BANKTRANLIST.
    const Case cases[] = {
        {"missing", folder.file("none.ofx"), FileStatus::kMissing},
        {"no OFX element", folder.write("a.ofx", "Date;Amount\n2023-01-01;5\n"),
         FileStatus::kWrongFormat},
        {"binary", folder.write("b.ofx", std::string("<OFX>\0\0", 7)), FileStatus::kNotText},
        {"investment only",
         folder.write("c.ofx",
                      "<OFX><INVSTMTMSGSRSV1><INVSTMTTRNRS><INVSTMTRS><INVTRANLIST>"
                      "<INVBANKTRAN><STMTTRN><TRNAMT>5</STMTTRN></INVBANKTRAN>"
                      "</INVTRANLIST></INVSTMTRS></INVSTMTTRNRS></INVSTMTMSGSRSV1></OFX>"),
         FileStatus::kInvestmentOnly},
    };
    for (const auto& c : cases) {
        // Three blank records stand for what the caller had before; a reader that cleared the list
        // before checking the file would fail here.
        std::vector<ImportRecord> records(3);
        EXPECT_EQ(ParseOfxFile(c.path, '.', 0, records, problems).code, c.code) << c.what;
        EXPECT_EQ(records.size(), 3u) << c.what;
    }
    // A statement without transactions is read, and empties the list.
    std::vector<ImportRecord> records(3);
    EXPECT_TRUE(ParseOfxFile(folder.write("d.ofx", statement("")), '.', 0, records, problems).ok());
    EXPECT_TRUE(records.empty());
}

TEST_F(OfxReaderTest, HostileInputStaysLinear) {
    // Many unclosed tags and a long value: one pass, nothing read.
    std::string text = "<OFX><BANKTRANLIST>";
    // A reader that searched to the end of the text for each opening would need hundreds of
    // billions of steps on these 2.8 million characters. The test has no time limit of its own, so
    // a slow reader shows as a run that hardly ends.
    for (int i = 0; i < 200000; ++i) text += "<STMTTRN<";
    text += std::string(1 << 20, 'x');
    text += "<!-- never closed";
    EXPECT_TRUE(read(text).empty());
}

}  // namespace
}  // namespace moxel
