#pragma once

// The cloud exchanges besides synchronisation: sign-in, the account's cloud files (list,
// download of a stored version, delete), exchange-rate quotes, the currency list, a shared
// translation and the update text. Each is one thread of the common frame (CloudClient.h):
// constructed on the main thread with every input, run by MoxelCloud::Start.

#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

#include "CloudClient.h"

class TDocument;

namespace MoxelCloud {

// --- sign-in ---
class TGetAccountThread : public TCloudThread {
  public:
    explicit TGetAccountThread(const QString& key);
    void Execute() override;
    QString Key;      // the sign-in key; after an accepted answer, the token
    QString Account;  // after an accepted answer
};
// Main thread. Stores the account and token of an accepted answer in section "Main"; false,
// storing nothing, for values holding control characters or an empty account.
bool StoreAccount(kit::IniFile& ini, const QString& account, const QString& token);

// --- cloud files ---
struct CloudFileVersion {
    QString id;
    uint64_t dateMs = 0;
    uint64_t size = 0;
};
struct CloudFile {
    QString name;
    QString databaseId;
    int64_t size = 0;
    std::vector<CloudFileVersion> versions;
};
// The listing answer; a fault ends the walk and keeps the files read before it.
std::vector<CloudFile> ParseFileList(const std::string& text);

class TListFilesThread : public TCloudThread {
  public:
    TListFilesThread(const QString& account, const QString& token);
    void Execute() override;
    std::vector<CloudFile> Files;

  private:
    QString account_, token_;
};

class TDownloadFileThread : public TCloudThread {
  public:
    // Result code when the local file cannot be written.
    static constexpr int32_t kCannotWrite = -7;
    TDownloadFileThread(const QString& account, const QString& token, const QString& databaseName,
                        const QString& databaseId, const QString& versionId,
                        const QString& localPath);
    void Execute() override;
    QString LocalPath;

  private:
    QString account_, token_, databaseId_, versionId_;
    QByteArray databaseName_;  // escaped
};

class TDeleteFileThread : public TCloudThread {
  public:
    TDeleteFileThread(const QString& account, const QString& token, const QString& databaseName,
                      const QString& databaseId);
    void Execute() override;

  private:
    QString account_, token_, databaseId_;
    QByteArray databaseName_;
};

// --- quotes and currencies ---
class TDownloadQuotesThread : public TCloudThread {
  public:
    // Notes the time of the request in the document (TDocument::quotesAskedAt); the book itself
    // changes only when quotes arrive.
    TDownloadQuotesThread(const std::shared_ptr<TDocument>& document, int32_t date);
    void Execute() override;

    std::weak_ptr<TDocument> Document;
    std::vector<std::string> CurrencyCodes;
    int32_t Date = 0;
    nlohmann::json Quotes;  // null until an answer carries "quotes"
    std::string Response;
    QStringList InvalidCodes;
    std::string RequestBody;

  private:
    QString language_;
    int startDate_ = 0;
};
// The default completion: stores the quotes of an answer that has some, as one action, at once
// or, while the book is held, once it is free (BookGate.h).
void OnQuotesTerminate(TDownloadQuotesThread& thread);
// Inside the action that stored downloaded quotes: the book keeps the time they were asked for.
bool StampQuotesTime(TDocument& document);
// Main thread: starts the download with its default completion.
void StartQuotes(const std::shared_ptr<TDocument>& document, int32_t date);

class TDownloadCurrenciesThread : public TCloudThread {
  public:
    explicit TDownloadCurrenciesThread(const std::shared_ptr<TDocument>& document);
    void Execute() override;
    std::weak_ptr<TDocument> Document;
    std::string Response;
};
// Merges the currency list of an answer, as one action; as OnQuotesTerminate, once the book is
// free.
void OnCurrenciesTerminate(TDownloadCurrenciesThread& thread);
void StartCurrencies(const std::shared_ptr<TDocument>& document);

// --- translation and update text ---
class TUploadTranslationThread : public TCloudThread {
  public:
    TUploadTranslationThread(int64_t id, const QString& language, const QString& window,
                             std::map<uint32_t, std::string> translation);
    void Execute() override;
    int64_t Id = 0;
    std::string Language, Window;
    std::map<uint32_t, std::string> Translation;
    std::string RequestBody;
};
// Fire and forget.
void StartTranslationUpload(int64_t id, const QString& language, const QString& window,
                            std::map<uint32_t, std::string> translation);

class TDownloadUpdateThread : public TCloudThread {
  public:
    TDownloadUpdateThread();
    void Execute() override;
    std::string Response;
    QString Host;  // the web host chosen by the language
};

}  // namespace MoxelCloud
