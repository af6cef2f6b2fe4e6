#pragma once

// What the window says of a book's synchronisation when something keeps its changes from the
// server: the server's refusal with what to do about it, or the changes that wait to be sent.

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace MoxelCloud {

// The server's refusal (its status, and for 413 the limit it named: "part", "upload-parts",
// "book-bytes", "book-parts", "books"; empty when it named none): why, and what to do.
QString RefusalAdvice(uint32_t status, const QByteArray& limit);

// Changes (and a full copy) waiting in the upload folder; empty when nothing waits.
QString WaitingAdvice(int changes, bool copy);

}  // namespace MoxelCloud
