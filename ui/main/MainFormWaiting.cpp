// The main window's side of what waits for an administrator: the files of the book that its key
// does not vouch for, their count in the menu bar (counted on a worker, once per change of their
// folder), and the window that takes them in or discards them.

#include <QAction>
#include <QDir>
#include <QFileSystemWatcher>
#include <QMenuBar>

#include "book/Users.h"
#include "kit/MessageBox.h"
#include "kit/Mnemonics.h"
#include "kit/TNotificationCenter.h"
#include "kit/Worker.h"
#include "services/Document.h"
#include "store/AccessRights.h"
#include "ui/main/MainForm.h"

namespace {

QString userName(const TDocument& document, int64_t id) {
    const std::string name = document.users->get(id).userName;
    return id == 0        ? QStringLiteral("the program itself")
           : name.empty() ? QStringLiteral("user %1").arg(id)
                          : QString::fromStdString(name);
}

// How many wait and who wrote them.
QString waitingText(const TDocument& document, const SetAside::Waiting& waiting) {
    if (waiting.count() == 0)
        return QString();
    QStringList writers;
    for (const int64_t id : waiting.writers) writers << userName(document, id);
    QString text = waiting.parts == 1
                       ? QStringLiteral("1 change file from another copy of this book waits")
                       : QStringLiteral("%1 change files from another copy of this book wait")
                             .arg(waiting.parts);
    if (waiting.copies > 0)
        text += waiting.copies == 1 ? QStringLiteral(", and 1 full copy")
                                    : QStringLiteral(", and %1 full copies").arg(waiting.copies);
    text += QStringLiteral(": they do not carry the checksum of this book's key.");
    if (!writers.isEmpty())
        text += QStringLiteral(" Written by: %1.").arg(writers.join(QStringLiteral(", ")));
    return text;
}

// What the files would change in users and rights, one line a change, and what of it a take-in
// leaves out.
QString peopleText(const TDocument& document, const std::vector<moxel::PeopleChange>& changes) {
    if (changes.empty())
        return QString();
    QStringList lines;
    bool refused = false;
    for (const auto& change : changes) {
        QStringList what;
        if (change.created)
            what << QStringLiteral("a new user");
        if (change.password)
            what << QStringLiteral("the password");
        if (change.rights)
            what << QStringLiteral("the rights");
        if (change.details && !change.created)
            what << QStringLiteral("the name or details");
        const QString name = change.created && !change.name.empty()
                                 ? QString::fromStdString(change.name)
                                 : userName(document, change.userId);
        lines << QStringLiteral("\"%1\": %2, written as %3%4")
                     .arg(name, what.join(QStringLiteral(", ")), userName(document, change.writer),
                          change.refused() ? QStringLiteral(" (not taken in)") : QString());
        refused = refused || change.refused();
    }
    QString text = QStringLiteral("They would change users and rights:\n") + lines.join(u'\n');
    if (refused)
        text += QStringLiteral(
            "\nWhat such a file says the administrator or the program itself "
            "changed in users and rights is never taken in.");
    return text;
}

}  // namespace

QString TFormMain::WaitingText() const {
    return Document ? waitingText(*Document, waitingCount_) : QString();
}

void TFormMain::waitingFolderChanged() {
    waitingStale_ = true;
    if (Document && Document->isOpen && !busy_)
        countWaiting();
}

void TFormMain::countWaiting() {
    if (countingWaiting_)
        return;  // what changed meanwhile is counted when this count is in
    countingWaiting_ = true;
    waitingStale_ = false;
    const QString folder = Document->GetWaitingFolder();
    kit::Worker::start<SetAside::Waiting>(
        this, [folder](const kit::StopToken&) { return SetAside::Count(folder); },
        [this, folder](SetAside::Waiting&& waiting) {
            countingWaiting_ = false;
            if (!Document || !Document->isOpen || watchedWaiting_ != folder)
                return;
            waitingCount_ = std::move(waiting);
            if (waitingStale_)
                countWaiting();  // it changed while it was counted
            else if (!busy_)
                showWaiting();
        },
        kit::Priority::Lowest, kit::AtExit::Leave);
}

void TFormMain::showWaiting() {
    // The folder is listed on a worker, once per change of it: the count kept stands till then.
    const QString folder = Document->GetWaitingFolder();
    if (watchedWaiting_ != folder || waitingWatch_->directories().isEmpty()) {
        if (!waitingWatch_->directories().isEmpty())
            waitingWatch_->removePaths(waitingWatch_->directories());
        waitingWatch_->addPath(folder);
        if (watchedWaiting_ != folder) {
            watchedWaiting_ = folder;  // another book: nothing counted of it yet
            waitingCount_ = SetAside::Waiting();
            waitingStale_ = true;
        }
    }
    if (waitingStale_)
        countWaiting();
    const SetAside::Waiting& waiting = waitingCount_;
    const QString text = waitingText(*Document, waiting);
    const bool shown = !text.isEmpty();
    const QString caption = waiting.count() == 1
                                ? QStringLiteral("1 change file waits")
                                : QStringLiteral("%1 change files wait").arg(waiting.count());
    const bool captionChanged = QString(BtWaiting->text()).remove(u'&') != caption;
    if (BtWaiting->isVisible() != shown || (shown && captionChanged)) {
        BtWaiting->setText(caption);
        BtWaiting->setVisible(shown);
        kit::addMnemonics(*menuBar());
    }
    BtWaiting->setToolTip(text);
}

void TFormMain::BtWaitingClick() {
    const QString text = WaitingText();
    if (text.isEmpty())
        return;
    // Whoever may change the rights of users administers the book.
    const bool administrator = !Document->isPermissionsDenied(moxel::Permission::kUsers);
    const QString folder = Document->GetWaitingFolder();
    kit::Message message;
    message.icon = administrator ? kit::Icon::Question : kit::Icon::Warning;
    message.caption = QStringLiteral("Changes wait");
    const QString people = administrator
                               ? peopleText(*Document, SetAside::PeopleChanges(*Document, folder))
                               : QString();
    message.text =
        text + (people.isEmpty() ? QString() : QStringLiteral("\n\n") + people) +
        (administrator ? QStringLiteral("\n\nTake them in? Take in only what comes from your own "
                                        "computers: what each writer may change here is merged.")
                       : QStringLiteral("\n\nAn administrator can look at them and take them in."));
    message.details = QStringLiteral("They are kept in %1").arg(QDir::toNativeSeparators(folder));
    message.buttons = administrator ? std::vector<kit::Button>{kit::Yes, kit::Abort, kit::No}
                                    : std::vector<kit::Button>{kit::Close};
    message.defaultButton = administrator ? kit::No : kit::Close;
    const kit::Button answer = kit::MessageBox::show(
        this, message,
        {{kit::Yes, QStringLiteral("Take in")}, {kit::Abort, QStringLiteral("Discard…")}});
    if (!administrator || busy_ || (answer != kit::Yes && answer != kit::Abort))
        return;
    if (answer == kit::Abort) {
        const int count = waitingCount_.count();
        kit::Message confirm;
        confirm.icon = kit::Icon::Warning;
        confirm.caption = QStringLiteral("Discard");
        confirm.text = (count == 1 ? QStringLiteral("Discard the file that waits?")
                                   : QStringLiteral("Discard the %1 files that wait?").arg(count)) +
                       QStringLiteral(
                           " They are deleted, and nothing of them can be taken in "
                           "afterwards.");
        confirm.buttons = {kit::Yes, kit::No};
        confirm.defaultButton = kit::No;
        if (kit::MessageBox::show(this, confirm, {{kit::Yes, QStringLiteral("Discard")}}) ==
            kit::Yes)
            SetAside::Discard(folder);
    } else if (Document->TakeInWaiting() > 0) {
        TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
    }
    waitingFolderChanged();
    UpdateUiState();
}
