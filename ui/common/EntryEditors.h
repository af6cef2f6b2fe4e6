#pragma once

// Which editor opens an entry of a given type. The action log (and any list that shows entries
// of several kinds) opens the changed entry through this table; the main window fills it with
// every editor (RegisterEntryEditors), so the windows below it need no knowledge of the editors.

#include <cstdint>
#include <functional>

class QWidget;
class TDocument;

namespace EntryEditors {

// Runs the editor modally over `owner` for the entry `id` of the document. The editor stores
// and notifies by itself.
using Opener = std::function<void(QWidget* owner, TDocument& document, std::int64_t id)>;

// Sets the opener of entries of `typeCode` (45 user, 1084 currency, 409 account, 406 category,
// 2000 transaction, 1223 template, 59 saved filter, 1081 budget, 415 loan), replacing any.
void Register(std::uint32_t typeCode, Opener opener);

// Whether an editor is known for `typeCode`.
bool Has(std::uint32_t typeCode);

// Opens the entry in its editor; false, doing nothing, when no editor is known for the type.
bool Open(std::uint32_t typeCode, QWidget* owner, TDocument& document, std::int64_t id);

}  // namespace EntryEditors
