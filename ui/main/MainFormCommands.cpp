// The main window's commands besides the document's life cycle: settings, the Edit menu, the
// Help menu and About.

#include <QAction>
#include <QMenu>

#include "AboutForm.h"
#include "Document.h"
#include "FormParts.h"
#include "MainForm.h"
#include "SettingsForm.h"
#include "kit/LanguagePages.h"
#include "kit/TNotificationCenter.h"
#include "kit/WebPage.h"

void TFormMain::BtSettingsClick() {
    if (!Document)
        return;
    TFormSettings settings(this);
    if (settings.Execute(Document))
        ApplyTexts();
    updateCommandStates();
}

void TFormMain::BtExitClick() {
    close();
}

void TFormMain::BtUndoClick() {
    BtEditClick();  // a shortcut acts only on what the menu would offer now
    if (!Document || !BtUndo->isEnabled())
        return;
    Document->storage->undo();
    Document->ExportSyncData();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
    // At once, not only on the notification: a stale Undo must not stay enabled.
    updateCommandStates();
}

void TFormMain::BtRedoClick() {
    BtEditClick();
    if (!Document || !BtRedo->isEnabled())
        return;
    Document->storage->redo();
    Document->ExportSyncData();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
    updateCommandStates();
}

void TFormMain::BtActionClick(QAction* sender) {
    TNotificationCenter::BroadcastToControls(this, sender->data().toInt());
}

void TFormMain::BtNextIntervalClick() {
    if (!Document)
        return;
    Document->interval.next();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

void TFormMain::BtPreviousIntervalClick() {
    if (!Document)
        return;
    Document->interval.previous();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

void TFormMain::BtAboutClick() {
    TFormAbout about(this);
    about.Execute(Document);
}

void TFormMain::BtUserGuideClick() {
    kit::openWebPage(FormParts::HelpPage(QStringLiteral("introduction.html")));
}

void TFormMain::BtOpenHelpPageClick() {
    kit::openWebPage(kit::communityUrl(FormParts::InterfaceLanguage()));
}

void TFormMain::BtOpenHomePageClick() {
    kit::openWebPage(kit::homePageUrl(FormParts::InterfaceLanguage()));
}

void TFormMain::BtMenuReferralProgramClick() {
    kit::openWebPage(kit::referralUrl(FormParts::InterfaceLanguage()));
}
