// The main window's side of what waits for an administrator: the files of the book that its key
// does not vouch for, their count in the menu bar (counted on a worker, once per change of their
// folder), and the window that takes them in or discards them (the files read, taken in and
// discarded on a worker).

#include <QAction>
#include <QDir>
#include <QFileSystemWatcher>
#include <QMenuBar>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>

#include "book/Users.h"
#include "kit/MessageBox.h"
#include "kit/Mnemonics.h"
#include "kit/TNotificationCenter.h"
#include "kit/Worker.h"
#include "services/Document.h"
#include "services/WaitingSummary.h"
#include "store/AccessRights.h"
#include "ui/common/BookWork.h"
#include "ui/main/MainForm.h"
#include "ui/main/WaitingPartsForm.h"

namespace {

// The writers a text names one by one; the rest it counts.
constexpr int kWritersNamed = 10;

// Id 0 is tested before the name, so it reads as the program itself whatever the lookup returned.
// An id the book has no name for still gets a text: 7 becomes "user 7".
QString userName(const TDocument& document, int64_t id) {
    const std::string name = document.users->get(id).userName;
    return id == 0        ? QStringLiteral("the program itself")
           : name.empty() ? QStringLiteral("user %1").arg(id)
                          : QString::fromStdString(name);
}

// How many wait and who wrote them.
QString waitingText(const TDocument& document, const SetAside::Waiting& waiting) {
    // The empty text is the sign that nothing waits: showWaiting hides the menu bar entry on it,
    // and BtWaitingClick opens no window.
    if (waiting.count() == 0)
        return QString();
    QStringList writers;
    // With 12 writers the loop names 10 and the line after it adds "2 more"; with 10 or fewer
    // nothing is added.
    for (size_t i = 0; i < std::min<size_t>(waiting.writers.size(), kWritersNamed); ++i)
        writers << userName(document, waiting.writers[i]);
    if (waiting.writers.size() > kWritersNamed)
        writers << QStringLiteral("%1 more").arg(waiting.writers.size() - kWritersNamed);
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

// What entries of a kind are called in a count of their versions.
QString kindName(moxel::EntryTypeCode type) {
    namespace T = moxel::EntryType;
    switch (type) {
        case T::kUser:
            return QStringLiteral("users");
        case T::kCategory:
            return QStringLiteral("categories");
        case T::kAccount:
            return QStringLiteral("accounts");
        case T::kLoan:
            return QStringLiteral("loans");
        case T::kBudget:
            return QStringLiteral("budgets");
        case T::kExchangeRates:
            return QStringLiteral("exchange rates");
        case T::kCurrency:
            return QStringLiteral("currencies");
        // Both types share one name, and writerLines adds up by name, so they appear as a single
        // count there.
        case T::kTemplateTransaction:
        case T::kSchedule:
            return QStringLiteral("templates");
        case T::kTransaction:
            return QStringLiteral("transactions");
        case T::kSplit:
            return QStringLiteral("splits");
        case T::kFilterSet:
            return QStringLiteral("filters");
        // Any type not listed above is counted as settings, so a new entry type needs its own case
        // to be named apart.
        default:
            return QStringLiteral("settings");
    }
}

// One line for each writer and kind of file: how many files, and what they change.
QStringList writerLines(const TDocument& document,
                        const std::vector<SetAside::WriterGroup>& groups) {
    QStringList lines;
    for (const SetAside::WriterGroup& group : groups) {
        // Keyed by the name, not by the type: 2 versions of kTemplateTransaction and 3 of
        // kSchedule come out as "5 templates". The map also puts the kinds in a stable order,
        // sorted by their names.
        std::map<QString, int64_t> kinds;
        for (const auto& [type, versions] : group.versions) kinds[kindName(type)] += versions;
        QStringList changes;
        for (const auto& [kind, versions] : kinds)
            changes << QStringLiteral("%1 %2").arg(versions).arg(kind);
        const QString files =
            group.copies ? (group.files == 1 ? QStringLiteral("1 full copy")
                                             : QStringLiteral("%1 full copies").arg(group.files))
                         : (group.files == 1 ? QStringLiteral("1 change file")
                                             : QStringLiteral("%1 change files").arg(group.files));
        // The three texts go in through one arg call, which replaces the places in a single pass.
        // With chained calls a user name that contains "%2" would be filled in as if it were part
        // of the pattern.
        lines << QStringLiteral("%1: %2, changing %3")
                     .arg(userName(document, group.writer), files,
                          changes.join(QStringLiteral(", ")));
    }
    return lines;
}

// What the files would change in users and rights, one line a change.
QStringList peopleLines(const TDocument& document,
                        const std::vector<moxel::PeopleChange>& changes) {
    QStringList lines;
    for (const auto& change : changes) {
        QStringList what;
        // The parts add up: a new user who comes with a password reads "a new user, the password".
        // The name or details are left out for a new user, since creating one sets them anyway.
        if (change.created)
            what << QStringLiteral("a new user");
        if (change.password)
            what << QStringLiteral("the password");
        if (change.rights)
            what << QStringLiteral("the rights");
        if (change.details && !change.created)
            what << QStringLiteral("the name or details");
        // A user that the file creates may be unknown to this book, so the name is taken from the
        // change itself. Without one, userName falls back to the book's name or to the number.
        const QString name = change.created && !change.name.empty()
                                 ? QString::fromStdString(change.name)
                                 : userName(document, change.userId);
        lines << QStringLiteral("\"%1\": %2, written as %3%4")
                     .arg(name, what.join(QStringLiteral(", ")), userName(document, change.writer),
                          change.refused() ? QStringLiteral(" (not taken in)") : QString());
    }
    return lines;
}

}  // namespace

// Gives the text for the last finished count and reads no folder. It is empty without a document,
// so a caller that tests for the empty text needs no check of its own for Document.
QString TFormMain::WaitingText() const {
    return Document ? waitingText(*Document, waitingCount_) : QString();
}

// The stale mark is set first and stays when no count can start now, with no book open or work
// running. The next showWaiting finds the mark and starts the count then.
void TFormMain::waitingFolderChanged() {
    waitingStale_ = true;
    if (Document && Document->isOpen && !busy_)
        countWaiting();
}

// Starts a count of the folder on a worker, one at a time; the callback stores the result and
// refreshes the menu bar. Document must be set. The work itself gets a copy of the folder's path
// and touches no member of the window.
void TFormMain::countWaiting() {
    if (countingWaiting_)
        return;  // what changed meanwhile is counted when this count is in
    countingWaiting_ = true;
    // Cleared before the worker starts, not when it ends: a change that comes during the count
    // sets the mark again, and the callback sees that the result is already old.
    waitingStale_ = false;
    const QString folder = Document->GetWaitingFolder();
    kit::Worker::start<SetAside::Waiting>(
        this, [folder](const kit::StopToken&) { return SetAside::Count(folder); },
        [this, folder](SetAside::Waiting&& waiting) {
            // Reset ahead of the early return below; otherwise a dropped result would leave the
            // flag set and block all later counts.
            countingWaiting_ = false;
            // The book may have been closed or another one opened during the count. A result for a
            // folder that is no longer the watched one must not be shown for the present book.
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

// Brings the watcher, the count and the menu bar entry in line with the open book. Document must
// be set. The count runs in the background, so this call shows the kept count and the callback of
// countWaiting calls it again with the new one.
void TFormMain::showWaiting() {
    // The folder is listed on a worker, once per change of it: the count kept stands till then.
    const QString folder = Document->GetWaitingFolder();
    // QFileSystemWatcher drops a folder that is deleted, and addPath fails on one that does not
    // exist. An empty watch list is therefore a reason to add the folder again, even when the book
    // is the same.
    if (watchedWaiting_ != folder || waitingWatch_->directories().isEmpty()) {
        // removePaths warns when it is given an empty list, hence the test.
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
    // addMnemonics puts an ampersand into the caption, so the shown text is compared without it.
    // Otherwise "&2 change files wait" would differ from "2 change files wait" at each call and
    // the mnemonics would be dealt out again.
    const bool captionChanged = QString(BtWaiting->text()).remove(u'&') != caption;
    if (BtWaiting->isVisible() != shown || (shown && captionChanged)) {
        BtWaiting->setText(caption);
        BtWaiting->setVisible(shown);
        // Mnemonics are given out across the whole menu bar, so they are redone when this entry
        // appears, goes or changes its caption.
        kit::addMnemonics(*menuBar());
    }
    BtWaiting->setToolTip(text);
}

// Reads the waiting files, shows what they would change, then takes them in or discards them by
// the answer. Reading, the window and the merge each leave time for the book to be closed, so the
// state is tested again after the first two.
void TFormMain::BtWaitingClick() {
    // The click is not lost while other work runs: it is repeated from the start once the window
    // is idle, with the count of that moment.
    if (busy_)
        return whenIdle([this] { BtWaitingClick(); });
    const QString text = WaitingText();
    if (text.isEmpty())
        return;
    // Whoever may change the rights of users administers the book.
    const bool administrator = !Document->isPermissionsDenied(moxel::Permission::kUsers);
    const QString folder = Document->GetWaitingFolder();
    // Every file is read, on a worker: the window answers meanwhile and shows the count, with a
    // Cancel; what the list then shows is bounded, however many files there are.
    const auto read = std::make_shared<std::atomic<int64_t>>(0);
    BookWork::Stoppable count;
    count.caption = QStringLiteral("Files read: %1 / %2");
    // At least 1, because the progress function divides by it.
    count.total = std::max<int64_t>(waitingCount_.count(), 1);
    count.done = [read] { return read->load(); };
    // 10 files read of 40 give 10 * 1000 / 40 = 250. Files that arrived after the count can push
    // the number past the total, 45 of 40 giving 1125, so it is held at 1000.
    count.thousandths = [read, total = count.total] {
        return static_cast<int>(std::min<int64_t>(read->load() * 1000 / total, 1000));
    };
    const SetAside::Summary summary = BookWork::Run<SetAside::Summary>(
        this,
        [document = Document, folder, read, stop = count.stop](std::atomic<int>&) {
            return SetAside::Summarise(*document, folder, *read, *stop);
        },
        count);
    // A cancelled reading gives an incomplete summary, which is not shown. Document is tested
    // again as the book may have gone during the reading.
    if (summary.stopped || !Document)
        return;

    std::vector<TFormWaitingParts::Section> sections;
    sections.push_back({QStringLiteral("Who wrote them, and what they change:"),
                        writerLines(*Document, summary.groups)});
    // These files have no writer to be listed under, so their number ends the first section.
    if (summary.unreadable > 0)
        sections.back().lines
            << QStringLiteral("%1 files that do not read as this book's").arg(summary.unreadable);
    QString said = text;
    // Changes to users and rights are shown to an administrator alone; the others get the first
    // section and the closing sentence that sends them to one.
    if (administrator && !summary.people.empty()) {
        sections.push_back({QStringLiteral("They would change users and rights:"),
                            peopleLines(*Document, summary.people)});
        if (std::any_of(summary.people.begin(), summary.people.end(),
                        [](const moxel::PeopleChange& c) { return c.refused(); }))
            said += QStringLiteral(
                "\nWhat such a file says the administrator or the program itself changed in "
                "users and rights is never taken in.");
    }
    said += administrator
                ? QStringLiteral(
                      "\n\nTake them in? Take in only what comes from your own "
                      "computers: what each writer may change here is merged.")
                : QStringLiteral("\n\nAn administrator can look at them and take them in.");
    TFormWaitingParts dialog(this);
    const kit::Button answer = dialog.Execute(
        said, sections, QStringLiteral("They are kept in %1").arg(QDir::toNativeSeparators(folder)),
        administrator);
    // Yes takes the files in, Abort discards them, and any other answer leaves them waiting. For a
    // user who is not an administrator the window is for reading, whatever it answers.
    if (!administrator || busy_ || !Document || (answer != kit::Yes && answer != kit::Abort))
        return;
    if (answer == kit::Abort) {
        const int files = waitingCount_.count();
        kit::Message confirm;
        confirm.icon = kit::Icon::Warning;
        confirm.caption = QStringLiteral("Discard");
        confirm.text = (files == 1 ? QStringLiteral("Discard the file that waits?")
                                   : QStringLiteral("Discard the %1 files that wait?").arg(files)) +
                       QStringLiteral(
                           " They are deleted, and nothing of them can be taken in "
                           "afterwards.");
        confirm.buttons = {kit::Yes, kit::No};
        // No is the default, so that Enter does not delete the files.
        confirm.defaultButton = kit::No;
        if (kit::MessageBox::show(this, confirm, {{kit::Yes, QStringLiteral("Discard")}}) ==
            kit::Yes)
            BookWork::Run<int>(this,
                               [folder](std::atomic<int>&) { return SetAside::Discard(folder); });
    } else {
        // A merge of each file, as long as the files are many: on a worker too.
        const int taken = BookWork::Run<int>(
            this, [document = Document](std::atomic<int>&) { return document->TakeInWaiting(); });
        // Views are told to reload when at least one file was merged; with 0 the book's data is as
        // before.
        if (taken > 0)
            TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
    }
    // Either branch may have changed the folder, even a take-in that left some files behind. The
    // count is made anew rather than reduced by a number.
    waitingFolderChanged();
    UpdateUiState();
}
