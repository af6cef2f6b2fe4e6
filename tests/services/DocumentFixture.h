#pragma once

// Documents in a home of their own: a book made from the default template, saved under a name,
// opened by the administrator; the log lines the document wrote; file bytes and faults.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>

#include "Document.h"
#include "Log.h"
#include "TempHome.h"
#include "accounts/Categories.h"
#include "format/Codes.h"
#include "format/DatabaseFile.h"
#include "format/SignedTrailer.h"
#include "format/SyncFile.h"
#include "store/DBSettings.h"
#include "store/User.h"

inline QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Whether any database settings version among the Blocks of a part or database file carries the
// key that all copies of a book once shared.
inline bool carriesSharedKey(const QByteArray& bytes) {
    std::istringstream in(bytes.toStdString());
    moxel::format::BlockList blocks;
    if (bytes.startsWith("MDBSYNC")) {
        moxel::format::SyncHeader header;
        if (!moxel::format::readSyncFile(in, std::nullopt, header, blocks).ok())
            return false;
    } else {
        moxel::format::FileHeader header;
        if (!moxel::format::readDatabaseFile(in, moxel::format::FileVersion::kOldestSync,
                                             std::nullopt, header, blocks)
                 .ok())
            return false;
    }
    return std::any_of(blocks.begin(), blocks.end(), [](const moxel::format::BlockPtr& block) {
        return block->entryType() == moxel::EntryType::kDatabaseSettings &&
               block->fields.count(moxel::DBSettingsField::kRetiredSharedKey) != 0;
    });
}

// The user whose key signed a part or full copy; nothing for an unsigned one.
inline std::optional<int64_t> signerOf(const QByteArray& bytes) {
    const auto trailer = moxel::format::SignedTrailer::decode(
        std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))
            .substr(bytes.size() >= qsizetype(moxel::format::SignedTrailer::kSize)
                        ? static_cast<size_t>(bytes.size()) - moxel::format::SignedTrailer::kSize
                        : 0));
    return trailer ? std::optional<int64_t>(trailer->signer) : std::nullopt;
}

// Patches a database file's header to version 531, one above what this program writes.
inline void markNewerVersion(QByteArray& file) {
    file[4] = static_cast<char>(0x13);
    file[5] = static_cast<char>(0x02);
}

// While it lives, no file of this process may grow beyond `bytes`: a write past it fails with
// EFBIG, for root as for anyone.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit old_{};
    sighandler_t previous_;
};

class DocumentFixture : public testing::Test {
  protected:
    void SetUp() override {
        Utils::SetLogSink([this](const QString& line) { log << line; });
        // Passwords and the keys sealed under them, made in milliseconds.
        moxel::User::useFastPasswordHashing(true);
    }
    void TearDown() override {
        Utils::SetLogSink(nullptr);
        TDocument::StartUpload = nullptr;
        moxel::User::useFastPasswordHashing(false);
    }

    QString path(const QString& name) const { return home.path(name); }

    // A new book from a template that is no database, saved at `name`.
    QString makeBook(const QString& name) {
        const QString templatePath = path("template.txt");
        writeBytes(templatePath, "not a database");
        TDocument made;
        EXPECT_EQ(made.New(templatePath), moxel::DbResult::Ok);
        EXPECT_EQ(made.SaveTo(path(name)), moxel::DbResult::Ok);
        return path(name);
    }

    // The book at `file`, opened by its administrator, who has no password.
    std::unique_ptr<TDocument> open(const QString& file,
                                    moxel::DbResult expected = moxel::DbResult::Ok) {
        auto doc = std::make_unique<TDocument>();
        EXPECT_EQ(doc->Open(file), expected);
        if (expected == moxel::DbResult::Ok)
            doc->setCurrentUser(moxel::FixedId::kAdministrator);
        return doc;
    }
    // The book at `file`, its administrator logged in with `password` as the login dialog does:
    // the password opens the key the administrator signs with.
    std::unique_ptr<TDocument> openAs(const QString& file, const std::string& password) {
        auto doc = std::make_unique<TDocument>();
        EXPECT_EQ(doc->Open(file), moxel::DbResult::Ok);
        EXPECT_TRUE(doc->checkLogin(moxel::FixedId::kAdministrator, password));
        EXPECT_TRUE(doc->setCurrentUser(moxel::FixedId::kAdministrator));
        return doc;
    }
    // A new book, as makeBook, whose administrator has a password: who does not know it may
    // open the file but not sign as the administrator.
    QString makeGuardedBook(const QString& name, const std::string& password) {
        const QString file = makeBook(name);
        auto doc = open(file);
        doc->changePassword(password, "");
        doc->ExportSyncData();
        EXPECT_EQ(doc->Save(), moxel::DbResult::Ok);
        return file;
    }

    static bool hasCategory(TDocument& doc, const std::string& name) {
        for (const auto& category : doc.categories->list()) {
            if (category->categoryName == name)
                return true;
        }
        return false;
    }

    // Every file in a folder whose name starts with "." or holds ".tmp": left-over temporaries.
    static QStringList temporaries(const QString& folder) {
        QStringList found;
        for (const QString& name :
             QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (name.startsWith('.') || name.contains(".tmp"))
                found << name;
        }
        return found;
    }

    TempHome home;
    QStringList log;
};
