// Sign-in, cloud files, quotes, the currency list, translation upload and the update text,
// against the sync server.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "CloudFixture.h"
#include "CloudThreads.h"
#include "accounts/Currencies.h"
#include "format/SyncRecords.h"
#include "kit/FileNames.h"

namespace {

using namespace MoxelCloud;

// Runs the cloud requests one at a time against the test server and checks the result fields each
// request object holds afterwards. Most tests go through `run`, which starts the object and turns
// the event loop until its completion was called; the quotes and the currency list also go through
// their Start functions, which store the answer in the book as well. Files written into the
// server's folder decide what it serves, and injected faults or a host where nothing listens give
// the failures. The tests of StoreAccount and ParseFileList need no server.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, so a comparison with expected contents fails for a
// missing file too.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class CloudThreadsTest : public CloudFixture {
  protected:
    // Runs the thread and waits for its completion.
    template <class T>
    std::shared_ptr<T> run(std::shared_ptr<T> thread) {
        bool done = false;
        // The completion is called from the event loop that `waitUntil` turns, so the result
        // fields are complete when `run` returns after it.
        Start<T>(thread, ApplicationContext(), [&done](T&) { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return thread;
    }

    // A stored version of a book on the server, as a full synchronisation to a server of one's
    // own leaves it.
    void storeCopy(const QByteArray& bytes, const QString& databaseId = "42") {
        // The header lines are joined by hand, so the name is escaped to stay within its line.
        // Storing again under the same database id and name adds a version, not a second file.
        std::string records;
        moxel::format::SyncRecord{0, bytes.toStdString()}.appendTo(records);
        const kit::HttpsAnswer answer = kit::Https::post(
            server.host(), "/upload",
            "account: ann\ntoken: " + token + "\ndatabase_id: " + databaseId +
                "\nfilename: " + QString::fromLatin1(EscapeText("Family.budget")),
            QByteArray::fromStdString(records), kit::TimestampHeader::kIgnored, server.options());
        ASSERT_EQ(answer.status, 200u);
    }
};

TEST_F(CloudThreadsTest, SignInWithAKey) {
    auto thread = run(std::make_shared<TGetAccountThread>(account.key));
    EXPECT_EQ(thread->ResultCode, 0);
    EXPECT_EQ(thread->HttpStatus, 200u);
    EXPECT_EQ(thread->Account, "ann");
    EXPECT_FALSE(thread->Key.isEmpty());
    kit::IniFile& ini = AppSettings::GetIniFile();
    ASSERT_TRUE(StoreAccount(ini, thread->Account, thread->Key));
    // Read by the literal names and not the constants, so a renamed constant that would lose
    // existing sign-ins is noticed.
    EXPECT_EQ(ini.readString(u"Main", u"syncToken", {}), thread->Key);

    // A well-formed key without an account: the request itself works, the server answers 404, and
    // no account is filled in.
    auto refused = run(std::make_shared<TGetAccountThread>("AAAAA-AAAAA-AAAAA-AAAAA-AAAAA"));
    EXPECT_EQ(refused->HttpStatus, 404u);
    EXPECT_TRUE(refused->Account.isEmpty());
    // Values that would break a header line later are never stored.
    EXPECT_FALSE(StoreAccount(ini, "ann\r\nx: y", "t"));
    EXPECT_FALSE(StoreAccount(ini, "ann", "t\nx"));
    EXPECT_FALSE(StoreAccount(ini, "", "t"));
    // The three refused calls left the earlier account in place.
    EXPECT_EQ(ini.readString(u"Main", u"syncAccount", {}), "ann");
}

// The window writes its settings behind: the account counts as kept only once in the file.
TEST(StoreAccountTest, IsKeptOnlyOnceInTheFileWhenWrittenBehind) {
    QTemporaryDir dir;
    // A missing folder stands for a file that cannot be written: the account must then be reported
    // as not kept.
    for (const bool folderThere : {false, true}) {
        const QString folder = dir.filePath(folderThere ? "there" : "missing");
        if (folderThere) {
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        kit::IniFile ini(folder + "/settings.ini");
        ini.setWrittenBehind(true);
        EXPECT_EQ(StoreAccount(ini, "ann", "token"), folderThere) << folderThere;
        // A second IniFile reads what is on the disk; the first would also answer from what it
        // holds in memory.
        EXPECT_EQ(kit::IniFile(ini.path()).readString(u"Main", u"syncToken", {}),
                  folderThere ? "token" : "")
            << folderThere;
    }
}

// Follows one book with two versions through listing, downloading and deleting. The copy first
// downloaded serves as the witness that later failures leave an existing file alone.
TEST_F(CloudThreadsTest, ListDownloadAndDeleteCloudCopies) {
    storeCopy("first version");
    storeCopy("second version");
    auto list = run(std::make_shared<TListFilesThread>("ann", token));
    ASSERT_EQ(list->HttpStatus, 200u);
    ASSERT_EQ(list->Files.size(), 1u);
    const CloudFile file = list->Files[0];
    // It was stored as "Family.budget"; the list gives the name with the book's extension.
    EXPECT_EQ(file.name, "Family.budget.mfd");
    EXPECT_EQ(file.databaseId, "42");
    ASSERT_EQ(file.versions.size(), 2u);
    EXPECT_GT(file.versions[0].dateMs, file.versions[1].dateMs);  // newest first

    // A name from the server is made one harmless file-name component before it is proposed.
    EXPECT_EQ(kit::fileNameComponent("../../etc/passwd", "Books"), ".._.._etc_passwd");
    const QString path = home.path("copy.mfd");
    // Versions come newest first, so index 1 is the one stored first.
    auto download = run(std::make_shared<TDownloadFileThread>(
        "ann", token, file.name, file.databaseId, file.versions[1].id, path));
    EXPECT_EQ(download->ResultCode, 0);
    EXPECT_EQ(download->HttpStatus, 200u);
    EXPECT_EQ(readFile(path), "first version");

    // No version has this id. The path is that of the good copy, which the failed download must
    // not replace.
    auto missing = run(std::make_shared<TDownloadFileThread>("ann", token, file.name,
                                                             file.databaseId, "999", path));
    EXPECT_EQ(missing->HttpStatus, 404u);
    EXPECT_EQ(readFile(path), "first version");  // untouched
    // The server breaks off its answer. The version asked for is the second one, so finding "first
    // version" afterwards shows that no part of the cut answer reached the file.
    server.fault("/download", "cut");
    auto cut = run(std::make_shared<TDownloadFileThread>("ann", token, file.name, file.databaseId,
                                                         file.versions[0].id, path));
    EXPECT_EQ(cut->ResultCode, kit::HttpsResult::kConnectionAborted);
    EXPECT_EQ(readFile(path), "first version");
    auto unwritable = run(std::make_shared<TDownloadFileThread>(
        "ann", token, file.name, file.databaseId, file.versions[0].id,
        home.path("no/such/folder/x.mfd")));
    // The folder does not exist, so the failure is local and has a code of its own, distinct from
    // those of the connection.
    EXPECT_EQ(unwritable->ResultCode, TDownloadFileThread::kCannotWrite);

    auto wrongToken = run(std::make_shared<TListFilesThread>("ann", "nope"));
    EXPECT_EQ(wrongToken->HttpStatus, 401u);
    EXPECT_TRUE(wrongToken->Files.empty());

    auto removed = run(std::make_shared<TDeleteFileThread>("ann", token, file.name, "42"));
    EXPECT_EQ(removed->HttpStatus, 200u);
    // One deletion by name and database id takes both versions, and the list is empty.
    EXPECT_TRUE(run(std::make_shared<TListFilesThread>("ann", token))->Files.empty());
}

TEST(CloudFileListTest, ParsesWhatItCanInOrder) {
    struct Case {
        const char* json;
        size_t files;
    };
    // Parsing keeps the entries before the first bad one: in the list of four, the third has no
    // size, so two are kept and the whole fourth is dropped too. An id given as a number is bad as
    // well. The largest 64-bit integer is about 9.22e18, so a size of 9.2e18 passes and 9.3e18
    // does not; a date out of range in the history spoils its entry.
    const Case cases[] = {
        {"[]", 0},
        {"null", 0},
        {"not json", 0},
        {R"([{"name":"a","database_id":"1","size":1},{"name":"b","database_id":"2","size":2},
             {"name":"c","database_id":"3"},{"name":"d","database_id":"4","size":4}])",
         2},
        {R"({"y":{"name":"b","database_id":"2","size":2},"x":{"name":"a","database_id":"1","size":1}})",
         2},
        {R"([{"name":"a","database_id":1,"size":1}])", 0},
        {R"([5])", 0},
        // Numbers no 64-bit integer can hold are a bad answer, not a size or a date.
        {R"([{"name":"a","database_id":"1","size":1,"history":[{"id":"v","date_ms":1.7e32,"size":3}]}])",
         0},
        {R"([{"name":"a","database_id":"1","size":-1e19}])", 0},
        {R"([{"name":"a","database_id":"1","size":9.3e18}])", 0},
        {R"([{"name":"a","database_id":"1","size":9.2e18}])", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseFileList(c.json).size(), c.files) << c.json;
    // A fractional size is cut, not rounded: 1024.9 gives 1024. A null history counts as no
    // versions and does not spoil the entry.
    const auto files = ParseFileList(
        R"([{"name":"a","database_id":"1","size":1024.9,"history":null},
            {"name":"b","database_id":"2","size":1,"history":[{"id":"v","date_ms":5,"size":3}]}])");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].size, 1024);
    EXPECT_TRUE(files[0].versions.empty());
    ASSERT_EQ(files[1].versions.size(), 1u);
    EXPECT_EQ(files[1].versions[0].id, "v");
    EXPECT_EQ(files[1].versions[0].dateMs, 5u);
    // Object members come in key order.
    EXPECT_EQ(ParseFileList(R"({"y":{"name":"b","database_id":"2","size":2},
                                "x":{"name":"a","database_id":"1","size":1}})")[0]
                  .name,
              "a");
}

// Goes through three downloads: an answer without quotes, a server that cannot be reached, and
// real quotes. The first two must leave the book unchanged.
TEST_F(CloudThreadsTest, QuotesAreStoredForTheDay) {
    a = newBook("a/Books.mfd");
    const auto& currencies = *a->currencies;
    // 0 stands for a currency not found, which the assertions below rule out before the ids are
    // used.
    int64_t usd = 0, eur = 0;
    for (const auto& currency : currencies.list()) {
        if (currency->code == "USD")
            usd = currency->id();
        if (currency->code == "EUR")
            eur = currency->id();
    }
    ASSERT_NE(usd, 0);
    ASSERT_NE(eur, 0);
    const size_t rateEntries = a->storage->listAllEntries(moxel::EntryType::kExchangeRates).size();

    // A download that brings no quotes, or none at all, leaves the book as it was: a book
    // opened and left alone is not written again. The request's time is kept for this run only.
    const int32_t today = moxel::DayTime::today();
    // The book has to start without changes, or the same check after the failed downloads would
    // prove nothing.
    ASSERT_FALSE(a->HasUnsavedChanges());
    auto none = run(std::make_shared<TDownloadQuotesThread>(a, today));
    EXPECT_EQ(none->HttpStatus, 200u);
    EXPECT_FALSE(none->InvalidCodes.isEmpty());
    // `run` gives the request a completion that only marks the end, so the handling of its result
    // is called by hand here.
    OnQuotesTerminate(*none);
    EXPECT_GT(a->quotesAskedAt, 0);
    kit::IniFile& ini = AppSettings::GetIniFile();
    // Nothing listens there, so the request ends with a connection error and not with a status.
    // The real host is put back afterwards for the last download.
    ini.writeString(Keys::kSection, Keys::kCloudHost, QStringLiteral("127.0.0.1:1"));
    auto unreachable = run(std::make_shared<TDownloadQuotesThread>(a, today));
    EXPECT_NE(unreachable->ResultCode, 0);
    OnQuotesTerminate(*unreachable);
    ini.writeString(Keys::kSection, Keys::kCloudHost, server.host());
    EXPECT_EQ(a->storage->listAllEntries(moxel::EntryType::kExchangeRates).size(), rateEntries);
    EXPECT_EQ(a->settings->getDBSettings()->lastQuotesTime, 0);
    EXPECT_FALSE(a->HasUnsavedChanges());

    // Quotes that arrive are stored with the time of the download.
    writeFile(server.file("quotes.json"), R"({"EUR":{"USD":1.25},"USD":{"USD":3}})");
    // The whole path this time: the request and the handling of its result, both finished when
    // `idle` returns.
    StartQuotes(a, today);
    idle();
    EXPECT_DOUBLE_EQ(a->currencies->getRate(eur, usd, today, moxel::Currencies::RateDate::kExact),
                     1.25);
    // The answer holds two rates, but just one entry is added: a rate of USD to itself is not
    // stored.
    EXPECT_EQ(a->storage->listAllEntries(moxel::EntryType::kExchangeRates).size(), rateEntries + 1);
    EXPECT_GE(a->settings->getDBSettings()->lastQuotesTime, a->quotesAskedAt);
    // The body is still on the first request's object, so what was asked can be checked after the
    // fact.
    const auto request = nlohmann::json::parse(none->RequestBody);
    EXPECT_EQ(request["first_launch"], -2209161600000);
    EXPECT_EQ(request["date"], today);
    // At least the two currencies found above must have been asked for.
    EXPECT_TRUE(request["currencies"].size() >= 2);
}

TEST_F(CloudThreadsTest, CurrencyListIsMerged) {
    a = newBook("a/Books.mfd");
    // A symbol still equal to its code takes the listed one; one the user chose stays.
    auto withSymbol = [&](const std::string& code, const std::string& symbol) {
        for (const auto& currency : a->currencies->list()) {
            if (currency->code == code) {
                moxel::Currency changed = *currency;
                changed.symbol = symbol;
                a->storage->beginAction(moxel::kActionEdit);
                EXPECT_TRUE(a->storage->updateEntry(changed));
                return currency->id();
            }
        }
        // Typed to match `id()`: a lambda with a deduced return type needs the same type from each
        // return. 0 says the code was not found.
        return int64_t{0};
    };
    const int64_t chf = withSymbol("CHF", "CHF");
    const int64_t jpy = withSymbol("JPY", "Yen");
    const size_t before = a->currencies->list().size();
    StartCurrencies(a);
    idle();
    // The listed symbol ends in a space, which tells it apart from the code "CHF" set above.
    EXPECT_EQ(a->currencies->get(chf).symbol, "CHF ");
    EXPECT_EQ(a->currencies->get(jpy).symbol, "Yen");
    // Listed currencies are matched to those the book has, so merging adds no duplicates.
    EXPECT_EQ(a->currencies->list().size(), before);
}

TEST_F(CloudThreadsTest, TranslationUpload) {
    // Given out of order on purpose: the map sorts by number, so the body must list 12, 900 and
    // 27001. The umlaut must arrive as UTF-8 and not as an escape.
    auto thread = std::make_shared<TUploadTranslationThread>(
        7, "Deutsch", "CloudLogin",
        std::map<uint32_t, std::string>{{900, "b"}, {12, "ä"}, {27001, "c"}});
    run(thread);
    EXPECT_EQ(thread->ResultCode, 0);
    EXPECT_EQ(thread->HttpStatus, 200u);
    EXPECT_NE(thread->RequestBody.find(R"("translation":[[12,"ä"],[900,"b"],[27001,"c"]])"),
              std::string::npos);
    // The service password is a setting; a wrong one is refused by the server.
    AppSettings::GetIniFile().writeString(Keys::kSection, Keys::kTranslationPassword, u"wrong");
    auto refused = run(std::make_shared<TUploadTranslationThread>(
        7, "Deutsch", "CloudLogin", std::map<uint32_t, std::string>{{1, "x"}}));
    EXPECT_EQ(refused->HttpStatus, 401u);
}

TEST_F(CloudThreadsTest, UpdateTextByLanguage) {
    writeFile(server.file("update.txt"), "Version 2 is out.");
    auto thread = run(std::make_shared<TDownloadUpdateThread>());
    EXPECT_EQ(thread->Response, "Version 2 is out.");
    // The regional host serves a language named Russian.
    kit::IniFile& ini = AppSettings::GetIniFile();
    // Nothing answers at this host, so the connection error below, together with the host's name,
    // shows that the language chose the regional one.
    ini.writeString(Keys::kSection, Keys::kRegionalWebHost, u"127.0.0.1:1");
    AppSettings::SetLanguageName(ini, "Russian");
    auto regional = run(std::make_shared<TDownloadUpdateThread>());
    EXPECT_EQ(regional->Host, "127.0.0.1:1");
    EXPECT_NE(regional->ResultCode, 0);
    EXPECT_TRUE(regional->Response.empty());
    QFile::remove(server.file("update.txt"));
    // Back to the ordinary host, which does answer: the missing file now gives a 404 in place of a
    // connection error.
    AppSettings::SetLanguageName(ini, "English");
    auto missing = run(std::make_shared<TDownloadUpdateThread>());
    EXPECT_EQ(missing->HttpStatus, 404u);
    // The body of an error answer must not be taken for the update text.
    EXPECT_TRUE(missing->Response.empty());
}

}  // namespace
