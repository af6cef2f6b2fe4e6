#pragma once

// Dialogs of the users area that the entry editors open from their bottom row: the access
// restrictions of one entry (the lock button) and the change history of one entry (the activity
// log button). That area installs them when its windows exist; unset, the buttons stay disabled.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "store/Storage.h"

class QWidget;
class TDocument;

namespace EntryDialogs {

// Edits `restrictions` (a copy the editor stores with its entry on OK); true when the user
// confirmed and the copy holds the new restrictions.
inline std::function<bool(QWidget* owner, std::shared_ptr<TDocument>,
                          moxel::EntryAccessMap& restrictions)>
    EditRestrictions;

// Shows the logged changes of entry `id` under `title`.
inline std::function<void(QWidget* owner, std::shared_ptr<TDocument>, int64_t id,
                          const QString& title)>
    ShowActionLog;

}  // namespace EntryDialogs
