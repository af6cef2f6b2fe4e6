#pragma once

// One change of the register's commands and dialogs as one undoable action: begun on
// construction; Commit exports it and posts notification 1 when anything was stored, and leaves
// no empty undo step when nothing was; Abort takes back what a change stored part-way, so that a
// change over several entries is stored whole or not at all. The part of a change of many
// entries is written on a worker (SyncExport), the main window busy meanwhile. Main thread only.

#include <QString>
#include <QStringList>
#include <list>

#include "format/Codes.h"
#include "store/Storage.h"
#include "store/VersionHistory.h"

class QWidget;
class TDocument;

class RegisterChange {
  public:
    RegisterChange(TDocument& document, moxel::ActionType kind);
    ~RegisterChange();
    RegisterChange(const RegisterChange&) = delete;
    RegisterChange& operator=(const RegisterChange&) = delete;

    // True when something was stored (and exported).
    bool Commit();
    void Abort();

  private:
    bool StoredAny() const;
    TDocument& document_;
    moxel::ActionType kind_;
    std::list<moxel::VersionHistory::Action> redoBefore_;
    size_t undoBefore_;
    bool done_ = false;
};

// Why the current user may not change (or remove) an entry: empty when the change is allowed.
// `right` is the storage access flag asked (edit or delete); a new entry asks for create.
QString RefusalOf(TDocument& document, const moxel::Storage::Entry& entry, uint32_t right);

// The refusals found before a command over several entries; shown as one message.
class Refusals {
  public:
    void Add(const QString& entry, const QString& reason);
    bool Empty() const { return lines_.isEmpty(); }
    // "The entry or its parent ... can't be modified!" with one line per refused entry.
    void Show(QWidget* parent) const;

  private:
    QStringList lines_;
};
