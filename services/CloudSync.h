#pragma once

// Synchronisation of a document's sync folder with the synchronisation server: the sync thread
// (a full synchronisation from the synchronize button, or the long poll that keeps itself
// alive), its completion on the main thread that merges what arrived, and the upload of the
// parts waiting in the upload folder.
//
// Which server, with which account: a document whose sync settings name a server of their own
// uses it only once the user confirmed that very address on this computer (it may have arrived
// in a synchronised change) and only over https; its account and password are kept in this
// computer's settings file, in the database's section. Without a server of its own the document
// uses the default server with the cloud account signed in on this computer (section "Main").
// Nothing secret is kept in the database.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "CloudClient.h"

class TDocument;
class MainCopyWriter;

namespace MoxelCloud {

using DoneCallback = std::function<void(int32_t resultCode, uint32_t httpStatus)>;

struct SyncTarget {
    QString server;  // the server address; empty when synchronisation is not set up
    QByteArray account, token;
    bool customServer = false;  // the sync settings' custom-server flag
    bool setUp = false;         // a token, or a server of its own, is there
    bool allowed = false;       // the server may be sent the credentials
};

// Main thread. What a synchronisation of this document would use.
SyncTarget SyncTargetOf(const TDocument& document, const kit::IniFile& ini, const Config& config);
// Whether ConfirmServer stores the password given or keeps the one stored before.
enum class StoredPassword { kReplaced, kKept };

// Main thread. Records that this computer allows the document's server, with its account and
// password; false for an address that is no https URL or a value holding control characters.
bool ConfirmServer(kit::IniFile& ini, uint64_t databaseStamp, const QString& server,
                   const QString& account, const QString& password, StoredPassword keepPassword);

class TSyncThread : public TCloudThread {
  public:
    // A synchronisation of the changes only, or a full one that also uploads a copy.
    enum class Scope { kChanges, kFull };
    // One request, or a long poll that the server holds open until something changes.
    enum class Polling { kOnce, kLong };

    // Main thread; captures everything. Check Startable() before starting it.
    TSyncThread(const std::shared_ptr<TDocument>& document, Scope fullSync, Polling longPoll);
    void Execute() override;
    bool Startable() const { return startable_; }

    std::weak_ptr<TDocument> Document;
    // The document's writer of "main", waited for before a "main" that came is put in place.
    std::shared_ptr<MainCopyWriter> MainCopy;
    QString RequestHeaders;
    int64_t DatabaseId = 0;
    int64_t LongPollId = 0;
    QString SyncFolder;
    QString Server;
    DoneCallback OnDone;
    bool FullSync = false;
    bool LongPoll = false;
    QStringList ReceivedFiles;
    // Parts that arrived under the name of a part of this computer's with other bytes: the
    // completion renames that one before it takes them.
    struct Clash {
        QString path;
        QByteArray bytes;
    };
    std::vector<Clash> Clashing;
    // Sent without the time stamp reached, so that the server sends every part this computer
    // lacks: after a part of this computer's was renamed, what the server holds under its old
    // stamp may lie before that time stamp. AskedFor is the request it answers: a rename made
    // after the thread was built asks anew, and this thread's end does not clear that.
    bool AskForAll = false;
    uint64_t AskedFor = 0;
    QString Timestamp;  // the server's "timestamp" this run reached: every part up to it is here
    QByteArray RequestBody;  // kept for tests: what Execute sent

  private:
    kit::IniFile* ini_;
    bool startable_ = false;
};

class TUploadThread : public TCloudThread {
  public:
    explicit TUploadThread(const TDocument& document);
    void Execute() override;
    // The same upload once more, from the start: after its parts were renamed (another round),
    // or after the server could not be reached (the same round, reporting to nobody).
    enum class Round { kNext, kSame };
    std::shared_ptr<TUploadThread> Again(Round round = Round::kNext) const;
    bool Startable() const { return startable_; }
    // Main thread. Takes the settings file as it is now, for an upload sent again later.
    void ReadSettingsAgain();

    QString RequestHeaders;
    int64_t DatabaseId = 0;
    QString UploadFolder;
    QString SyncFolder;
    QString Server;
    DoneCallback OnDone;
    // The stamps the server holds other parts under (status 409): these parts of this computer
    // are renamed and sent again, a few rounds at most.
    std::vector<int64_t> Clashing;
    int ClashRounds = 0;
    // Sent with a full copy: the "timestamp" its book had received every part up to.
    QString MainTimestamp;
    // The server asked for a full copy of the book, which lets it drop the parts the copy holds.
    bool MainWanted = false;
    // Of a refusal for the book's size (413): the limit the server named, empty when none.
    QByteArray RefusedLimit;
    // The files sent, with the bytes as sent: the completion removes each only while it still
    // holds those bytes, so a file rewritten meanwhile is sent next time.
    QStringList SentPaths;
    std::vector<QByteArray> SentBytes;

  private:
    kit::IniFile* ini_;
    bool startable_ = false;
};

// Main thread. A full synchronisation (the synchronize button): false, starting nothing, when
// the document is not set up for it or its server is not confirmed here.
bool StartSync(const std::shared_ptr<TDocument>& document, DoneCallback onDone);
// Main thread. Starts the long poll when allowed (see the conditions in the implementation).
void StartLongPoll(const std::shared_ptr<TDocument>& document);
void StopLongPoll();
// Why an upload starts. A change of this computer's, the user's synchronisation and a full copy
// the server asked for go at once; one after a synchronisation, or with the long poll, waits
// while an upload the server refused waits for its time to go again.
enum class UploadCause { kChange, kUser, kCopy, kSynchronised, kLongPoll };
// Main thread. Uploads the upload folder; while an upload of the same database runs, one more
// follows it instead of a second one beside it.
void StartUpload(const TDocument& document, DoneCallback onDone = {},
                 UploadCause cause = UploadCause::kChange);

// Main thread. Lets every change part that a document exports start an upload.
void Install();

// The completions, main thread. What a synchronisation brought is merged at once or, while the
// book is held, once it is free (BookGate.h).
void OnSyncTerminate(TSyncThread& thread);
void OnUploadTerminate(TUploadThread& thread);

// Main thread. The server's latest refusal of this book's changes or synchronisation, with what
// to do; empty when it took the latest.
QString RefusalText(const TDocument& document);
// The status of that refusal; 0 when there is none.
uint32_t RefusedStatus(const TDocument& document);

// Unit-wide long-poll state (main thread).
bool LongPollRunning();
bool LongPollStopRequested();

// Called on the sync thread with the path a received part is about to be put under, before it
// is; tests interleave the window's writers of the sync folder there.
extern std::function<void(const QString& path)> ReceivedPartPlacing;

// Main thread. Gives a part of this computer's a stamp of its own again, after the one it had
// turned out to be another computer's too: its bytes go under a new name, newer than every part,
// in the sync folder and in the upload folder; the old name keeps only other bytes. The new
// name, empty when the part could not be written.
QString RenameOwnPart(const QString& syncFolder, int64_t databaseId, const QString& name,
                      const QByteArray& bytes);

// Main thread. Whether the long poll of this document's database cannot reach its server (it
// tries again meanwhile), and what the sync state then says (or the server's refusal, or the
// changes that wait to be sent with no upload on its way); empty while all is well.
bool Unreachable(const TDocument& document);
QString SyncStateText(const TDocument& document);

// The date of a "timestamp" (ms since 1970) is more than two days behind `nowDays` (local days
// since 1899-12-30 with the time as fraction).
bool IsStale(const QString& timestamp, double nowDays);

}  // namespace MoxelCloud
