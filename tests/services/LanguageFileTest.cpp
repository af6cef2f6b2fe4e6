#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include "LanguageFile.h"

namespace {

using TextMap = LanguageFile::TextMap;

TextMap parseUtf8(const char* text) {
    return LanguageFile::parse(QByteArray("\xEF\xBB\xBF") + text);
}

struct LineCase {
    const char* line;
    TextMap stored;
};

// What the reader stores for one line of a file.
TEST(LanguageFileTest, ReadingOneLine) {
    const LineCase cases[] = {
        {R"("1084" = "Currency";)", {{1084, "Currency"}}},
        {"   ; a comment", {}},
        {"", {}},
        {"\t  \t", {}},
        {"77", {{77, ""}}},
        {"no digits", {{0, ""}}},
        {R"("1" = "Save & Close";)", {{1, "Save && Close"}}},
        {R"("2" = "a\\b \"c\" \t";)", {{2, R"(a\b "c" t)"}}},
        // No control escapes: a backslash before any letter gives the letter.
        {R"("9" = "one\ntwo\rthree\\n";)", {{9, R"(onentworthree\n)"}}},
        {"12=word", {{12, "word"}}},
        {R"("3" = "a = b == c";)", {{3, "a = b == c"}}},
        {"\"1x2\" = \"y\";", {{12, "y"}}},
        {R"("4" = "text" ;)", {{4, "text\" "}}},
        {R"("5" = "text";;)", {{5, "text\";"}}},
        {R"("99999999999" = "big";)", {{0, "big"}}},
        {R"("2147483647" = "top";)", {{2147483647u, "top"}}},
        {R"("6" == "twice";)", {{6, "twice"}}},
        {"\"7\" = \"ends in a backslash\\\";", {{7, "ends in a backslash\\"}}},
        {"\"\u0661\" = \"arabic digit\";", {{0, "arabic digit"}}},
        {R"("8" = "";)", {{8, ""}}},
    };
    for (const LineCase& c : cases) EXPECT_EQ(parseUtf8(c.line), c.stored) << c.line;
}

TEST(LanguageFileTest, LaterLinesWinAndEveryLineBreakCounts) {
    EXPECT_EQ(parseUtf8("\"1\" = \"a\";\r\n\"2\" = \"b\";\n\"3\" = \"c\";\r\"1\" = \"d\";"),
              (TextMap{{1, "d"}, {2, "b"}, {3, "c"}}));
}

TEST(LanguageFileTest, EncodingsByByteOrderMark) {
    const QString text = QStringLiteral("\"1\" = \"Währung €\";\r\n");
    const TextMap expected{{1, QStringLiteral("Währung €")}};
    QByteArray le("\xFF\xFE", 2), be("\xFE\xFF", 2);
    for (const QChar c : text) {
        le += static_cast<char>(c.unicode() & 0xFF);
        le += static_cast<char>(c.unicode() >> 8);
        be += static_cast<char>(c.unicode() >> 8);
        be += static_cast<char>(c.unicode() & 0xFF);
    }
    EXPECT_EQ(LanguageFile::parse(le), expected);
    EXPECT_EQ(LanguageFile::parse(be), expected);
    // A lone surrogate becomes the replacement character, which a written file can hold.
    EXPECT_EQ(LanguageFile::parse(QByteArray("\xFF\xFE\x31\x00=\x00\x00\xD8", 8)),
              (TextMap{{1, QStringLiteral("\uFFFD")}}));
    EXPECT_EQ(LanguageFile::parse("\xEF\xBB\xBF" + text.toUtf8()), expected);
    // Without a mark the bytes are Windows-1252; its undefined bytes stand for themselves.
    EXPECT_EQ(LanguageFile::parse("\"1\" = \"W\xE4hrung \x80\x81\";"),
              (TextMap{{1, QStringLiteral("Währung €\u0081")}}));
}

TEST(LanguageFileTest, WrittenTextsReadBackExactly) {
    const TextMap texts{
        {1, "plain"},
        {2, R"(quotes "inside" and at the end")"},
        {3, "and a tab\there"},
        {4, QStringLiteral("Überweisung – 支出 😀")},
        {5, R"(back\slash\)"},
        {6, "Save && Close"},
        {7, "  leading and trailing blanks  "},
        {8, "=starts with an equals sign"},
        {9, "ends in a semicolon;"},
        {10, ""},
        {11, "\t"},
        {12, R"(\n is not a line break)"},
        {2147483647u, "highest id"},
    };
    const QByteArray bytes = LanguageFile::encode(texts);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_EQ(bytes.count("\r\n"), static_cast<qsizetype>(texts.size()));
    EXPECT_EQ(LanguageFile::parse(bytes), texts);
}

// A line of the file cannot hold a line break, and no escape stands for one: each is written as a
// blank rather than as a letter the reader would take literally.
TEST(LanguageFileTest, LineBreaksAreWrittenAsBlanks) {
    const QByteArray bytes = LanguageFile::encode({{3, "two\nlines\r\nend"}});
    EXPECT_EQ(bytes.count("\r\n"), 1);
    EXPECT_EQ(LanguageFile::parse(bytes), (TextMap{{3, "two lines  end"}}));
}

TEST(LanguageFileTest, WritesAFileAndKeepsTheOldOneWhenItCannot) {
    QTemporaryDir dir;
    const QString path = dir.filePath("German.txt");
    QString error;
    ASSERT_TRUE(LanguageFile::write(path, {{1, "Eins"}}, &error));
    EXPECT_EQ(LanguageFile::read(path, &error), (TextMap{{1, "Eins"}}));
    EXPECT_TRUE(error.isEmpty());

    // A path below a regular file cannot be created, not even by root.
    EXPECT_FALSE(LanguageFile::write(path + "/x.txt", {{1, "x"}}, &error));
    EXPECT_TRUE(error.contains("x.txt"));
}

TEST(LanguageFileTest, MissingAndUnreadableFiles) {
    QTemporaryDir dir;
    QString error;
    EXPECT_TRUE(LanguageFile::read(dir.filePath("none.txt"), &error).empty());
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(LanguageFile::read(dir.path(), &error).empty());  // a folder is not readable text
    EXPECT_FALSE(error.isEmpty());
}

TEST(LanguageFileTest, WhatIsNoSmallRegularFileIsRefusedWithoutWaiting) {
    QTemporaryDir dir;
    const QString pipe = dir.filePath("Pipe.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // One line far longer than any language file: sparse, so it costs no disk.
    const QString huge = dir.filePath("Huge.txt");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(LanguageFile::kMaxFileSize + 1));
    }
    for (const QString& path : {pipe, QString("/dev/zero"), huge}) {
        SCOPED_TRACE(path.toStdString());
        QString error;
        EXPECT_TRUE(LanguageFile::read(path, &error).empty());
        EXPECT_TRUE(error.endsWith(path)) << error.toStdString();
    }
}

}  // namespace
