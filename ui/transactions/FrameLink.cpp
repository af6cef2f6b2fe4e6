/*
 * Shows one link text as a label and turns a click or key on it into an opened URL. The event
 * filter sends mouse releases and the Space and Enter keys to LbLinkClick, which picks the URL,
 * asks where needed and hands it to Opener or the desktop. Deleting is only reported: the
 * constructor's callback receives this widget, and its owner does the rest.
 */
#include "ui/transactions/FrameLink.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

#include "kit/Drawing.h"
#include "kit/MessageBox.h"
#include "services/Localization.h"

TFrameLink::TFrameLink(QWidget* owner, const QString& link,
                       std::function<void(TFrameLink*)> onDelete)
    : QWidget(owner),
      LbLink(new QLabel(this)),
      BtDelete(new QToolButton(this)),
      link_(link),
      onDelete_(std::move(onDelete)) {
    LbLink->setObjectName(QStringLiteral("LbLink"));
    LbLink->setText(link);
    // The default format guesses rich text from the content, so a link holding tags would be drawn
    // as markup.
    LbLink->setTextFormat(Qt::PlainText);
    LbLink->setCursor(Qt::PointingHandCursor);
    // A QLabel takes no focus by default, and without it the key presses would never reach the
    // event filter.
    LbLink->setFocusPolicy(Qt::StrongFocus);
    LbLink->setToolTip(link);
    LbLink->setAccessibleName(link);
    QPalette palette = LbLink->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Link));
    LbLink->setPalette(palette);
    LbLink->installEventFilter(this);
    BtDelete->setObjectName(QStringLiteral("BtDelete"));
    BtDelete->setAutoRaise(true);
    Utils::SetSpeedButtonImage(*BtDelete, QStringLiteral("cancel"));
    BtDelete->setToolTip(Localization::TranslateId(3, QStringLiteral("Delete")));
    connect(BtDelete, &QToolButton::clicked, this, &TFrameLink::BtDeleteClick);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(LbLink, 1);
    row->addWidget(BtDelete);
}

bool TFrameLink::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LbLink) {
        if (event->type() == QEvent::MouseButtonRelease) {
            LbLinkClick();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
                LbLinkClick();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TFrameLink::OpensAtOnce(const QString& link) {
    // Strict parsing rejects a malformed address instead of repairing it, so such a link falls to
    // the question.
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https" || scheme == u"mailto");
}

// A link is text the user (or an import) typed: a file or another handler opens only after the
// user saw exactly what will be opened.
void TFrameLink::LbLinkClick() {
    const QString link = link_.trimmed();
    if (link.isEmpty())
        return;
    QUrl url;
    if (OpensAtOnce(link)) {
        url = QUrl(link, QUrl::StrictMode);
    } else {
        const QUrl given(link);
        // A one-letter scheme is a drive: "C:/a.txt" parses with scheme "c" and becomes a local
        // file. "a.txt" has no scheme and is resolved against the current directory.
        url = given.scheme().size() > 1 ? given
                                        : QUrl::fromLocalFile(QFileInfo(link).absoluteFilePath());
        const QString target = url.isLocalFile() ? url.toLocalFile() : url.toString();
        const kit::Button answer = kit::MessageBox::show(
            this, {kit::Icon::Question,
                   QString(),
                   Localization::Translate(QStringLiteral("EditTransaction"), 2060,
                                           QStringLiteral("Open this link?")),
                   target,
                   {kit::Yes, kit::No},
                   kit::No});
        if (answer != kit::Yes)
            return;
    }
    if (Opener)
        Opener(url);
    else
        QDesktopServices::openUrl(url);
}

void TFrameLink::BtDeleteClick() {
    // This runs inside the button's clicked signal, so an owner removing the row should defer its
    // deletion.
    if (onDelete_)
        onDelete_(this);
}
