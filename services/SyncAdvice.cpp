/*
 * Turns the server's status and limit, or the number of waiting changes, into English advice for
 * the user. Both functions work on their arguments alone and keep no state, and their texts do not
 * pass through a translation here.
 */
#include "SyncAdvice.h"

namespace MoxelCloud {

QString RefusalAdvice(uint32_t status, const QByteArray& limit) {
    // Begins with a space because it is joined to the end of each refusal text below.
    const QString kept =
        QStringLiteral(" This computer keeps its changes and sends them again by itself.");
    switch (status) {
        case 401:
            return QStringLiteral(
                       "The synchronisation server refused the account or its "
                       "password: enter them again in the synchronisation settings.") +
                   kept;
        case 409:
            return QStringLiteral(
                       "The synchronisation server holds this book under another "
                       "name: link it again in the synchronisation settings.") +
                   kept;
        // Only 413 leaves the switch, as its text depends on the limit; the other statuses return
        // from their own case.
        case 413:
            break;
        case 429:
            return QStringLiteral(
                       "The synchronisation server is busy and takes the latest "
                       "changes later.") +
                   kept;
        default:
            return QStringLiteral("The synchronisation server refused the latest changes (error ") +
                   QString::number(status) +
                   QStringLiteral("). If this stays, ask the server's keeper.") + kept;
    }
    if (limit == "part" || limit == "upload-parts")
        return QStringLiteral(
                   "The synchronisation server refused the latest changes: they are larger "
                   "than it takes at once. Ask the server's keeper to take larger changes.") +
               kept;
    // Limits match by their exact bytes. "book-bytes", "book-parts", an empty limit and an unknown
    // one all go on to the last text, about a full book.
    if (limit == "books")
        return QStringLiteral(
                   "The synchronisation server refused the latest changes: the account holds "
                   "as many books as the server takes. Delete a book you no longer "
                   "synchronise from the cloud, or ask the server's keeper for room.") +
               kept;
    // The book is full: the server asked for a full copy, which this computer sends as soon as
    // no synchronisation of the book runs; a copy lets go only what every computer received.
    return QStringLiteral(
               "The synchronisation server refused the latest changes: the book holds as much "
               "as the server takes. This computer sends it a full copy by itself, so that it "
               "can drop older changes. If this stays, a computer of this book that has not "
               "synchronised for long still needs them: synchronise it, or ask the server's "
               "keeper for room.") +
           kept;
}

// Changes and copy are worded apart and then joined: 1 without a copy gives "1 change waits", 3
// with one "3 changes and a full copy of the book wait", 0 with one "A full copy of the book
// waits".
QString WaitingAdvice(int changes, bool copy) {
    if (changes <= 0 && !copy)
        return QString();
    // Stays empty for 0 or less, which here means that only a copy waits.
    const QString what = changes == 1   ? QStringLiteral("1 change")
                         : changes > 1 ? QString::number(changes) + QStringLiteral(" changes")
                                       : QString();
    if (!copy)
        return what + (changes == 1 ? QStringLiteral(" waits") : QStringLiteral(" wait")) +
               QStringLiteral(" to be sent to the synchronisation server.");
    return (what.isEmpty() ? QStringLiteral("A full copy of the book waits")
                           : what + QStringLiteral(" and a full copy of the book wait")) +
           QStringLiteral(" to be sent to the synchronisation server.");
}

}  // namespace MoxelCloud
