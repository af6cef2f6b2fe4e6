#pragma once

// What the logged-in user may do, as the windows ask it before they offer a command: a command
// the user's rights refuse is disabled before it is used, and the path behind it asks again.
// A read-only user (and a read-only store) may view and export, never change. Main thread only.

#include <cstdint>
#include <initializer_list>

#include "store/AccessRights.h"

class QWidget;
class TDocument;

namespace Rights {

// Each false without a document. The store's read-only state refuses every change.
bool MayCreate(const TDocument* document, int64_t permission);
bool MayEdit(const TDocument* document, int64_t permission);
bool MayDelete(const TDocument* document, int64_t permission);
// Whether the store takes any change at all: false for a read-only user or file.
bool MayChange(const TDocument* document);

// The export right: every path that writes the book's data to a file outside the book asks it.
bool MayExport(const TDocument* document);
// True when the user may export; otherwise the refusal is shown over `owner`.
bool CheckExport(QWidget* owner, const TDocument* document);
// Enables each export button by the right.
void EnableExport(const TDocument* document, std::initializer_list<QWidget*> buttons);

}  // namespace Rights
