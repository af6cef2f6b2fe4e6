// The main window's commands besides the document's life cycle: settings, the Edit menu, the
// Help menu and About.

#include <QAction>
#include <QMenu>

#include "kit/PrintJob.h"
#include "kit/TNotificationCenter.h"
#include "services/Document.h"
#include "services/SiteTexts.h"
#include "ui/accounting/AccountingView.h"
#include "ui/accounts/ReconciliationForm.h"
#include "ui/budget/BudgetFrame.h"
#include "ui/common/FormParts.h"
#include "ui/common/Rights.h"
#include "ui/common/SyncExport.h"
#include "ui/currencies/CurrenciesForm.h"
#include "ui/currencies/ExchangeRatesForm.h"
#include "ui/filters/FiltersForm.h"
#include "ui/loans/LoansFrame.h"
#include "ui/log/FormActionLog.h"
#include "ui/main/AboutForm.h"
#include "ui/main/MainForm.h"
#include "ui/main/SettingsForm.h"
#include "ui/overview/OverviewFrame.h"
#include "ui/register/TemplatesForm.h"
#include "ui/transactions/EditTransactionForm.h"
#include "ui/treeview/CalculatorForm.h"
#include "ui/treeview/TimeIntervalFrame.h"
#include "ui/users/FormUsers.h"

// Runs commands of the settings, Edit, Tools and Help menus on the open book, mostly by building a
// dialog on the stack and handing it the shared Document. Handlers that need a book return at once
// when Document is null, and several also test their action's enabled state, which
// disableWhileBusy turns off during a save or an open. Undo, redo and period changes alter the
// document first and then send DataChanged, so that the receivers read the new state. The period
// lives in two places, the document and the selector, and each handler copies it from the side
// that changed.
void TFormMain::BtSettingsClick() {
    if (!Document)
        return;
    TFormSettings settings(this);
    if (settings.Execute(Document))
        ApplyTexts();
    // Runs after a cancelled dialog too; only the texts depend on Execute returning true.
    updateCommandStates();
    TryStartLongPoll();
}

// Only requests the close: FormCloseQuery can refuse it while a save is pending and call close()
// again later, so the window may still be open on return.
void TFormMain::BtExitClick() {
    close();
}

void TFormMain::BtUndoClick() {
    undoOrRedo(*BtUndo, false);
}

void TFormMain::BtRedoClick() {
    undoOrRedo(*BtRedo, true);
}

void TFormMain::undoOrRedo(const QAction& command, bool redo) {
    BtEditClick();  // a shortcut acts only on what the menu would offer now
    if (!Document || !command.isEnabled())
        return;
    if (!SyncExport::Undo(this, *Document, redo))
        Document->ExportSyncData();  // what an earlier part could not carry
    // Sent whichever way SyncExport::Undo answered.
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
    // At once, not only on the notification: a stale Undo or Redo must not stay enabled.
    updateCommandStates();
}

// One handler serves several actions: each carries its notification number as an int in its data,
// so sender must not be null.
void TFormMain::BtActionClick(QAction* sender) {
    TNotificationCenter::BroadcastToControls(this, sender->data().toInt());
}

void TFormMain::BtNextIntervalClick() {
    if (!Document)
        return;
    Document->interval.next();
    // Must follow the step, because showPeriod copies the document's period into the selector;
    // called earlier, it would show the old one.
    showPeriod();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

void TFormMain::BtPreviousIntervalClick() {
    if (!Document)
        return;
    Document->interval.previous();
    showPeriod();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

// Without a document the selector keeps its last Interval, but is still given the null document,
// and the caption is disabled.
void TFormMain::showPeriod() {
    if (Document)
        FrameTimeInterval1->Interval = Document->interval;
    FrameTimeInterval1->SetDocument(Document);
    LbInterval->setEnabled(Document != nullptr);
    // The caption's width may have changed.
    refitToolbar();
}

// The opposite direction of showPeriod: the selector already holds the new period, so only the
// document and the tool bar's measurements need to follow.
void TFormMain::OnIntervalChanged() {
    if (!Document)
        return;
    Document->interval = FrameTimeInterval1->Interval;
    refitToolbar();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

// Needs no open book; value starts at 0 and is dropped on return.
void TFormMain::BtMenuCalculatorClick() {
    TFormCalculator calculator(this);
    double value = 0.0;
    calculator.Run(value, QChar(), true);
}

void TFormMain::BtCurrenciesClick() {
    if (!Document || !BtCurrencies->isEnabled())
        return;
    TFormCurrencies window(this);
    window.Execute(Document);
}

void TFormMain::BtReconciliationClick() {
    if (!Document || !BtReconciliation->isEnabled())
        return;
    TFormReconciliation window(this);
    window.Execute(Document, 0);
}

void TFormMain::BtExchangeRatesClick() {
    if (!Document || !BtExchangeRates->isEnabled())
        return;
    TFormExchangeRates window(this);
    window.Execute(Document);
}

void TFormMain::BtUsersClick() {
    if (!Document)
        return;
    TFormUsers users(this);
    users.Execute(Document);
}

void TFormMain::BtTemplatesClick() {
    if (!Document)
        return;
    TFormTemplates templates(this);
    templates.Execute(Document);
}

// The export right is checked before the printer dialog appears, and either refusal ends the
// command.
void TFormMain::BtPrintClick() {
    if (!Document || !Rights::CheckExport(this, Document.get()) ||
        !kit::PrintJob::choosePrinter(this))
        return;
    if (BtOverview->isChecked()) {
        if (FrameOverview)
            FrameOverview->Print();
    } else if (BtLoans->isChecked()) {
        // Pages are made on first showing, so the frame may be null; then nothing is printed,
        // rather than falling through to the accounting view.
        if (FrameLoans)
            FrameLoans->Print();
    } else if (BtBudget->isChecked()) {
        if (FrameBudget)
            FrameBudget->Print();
    } else if (FrameAccountingView) {
        FrameAccountingView->Print();  // its visible sub-view
    }
}

void TFormMain::BtFiltersClick() {
    if (!Document || !BtFilters->isEnabled())
        return;
    TFormFilters window(this);
    window.Execute(Document);
}

void TFormMain::BtActionLogClick() {
    if (!Document)
        return;
    TFormActionLog log(this);
    log.Execute(Document, 0, 0, QString());
}

// Works without a book, in which case Execute gets a null document.
void TFormMain::BtAboutClick() {
    TFormAbout about(this);
    about.Execute(Document);
}

void TFormMain::BtUserGuideClick() {
    // The page name is appended as it stands, so the help address must already end in its
    // separator.
    FormParts::OpenWebPage(this, Utils::GetHelpUrl() + QStringLiteral("introduction.html"));
}

void TFormMain::BtOpenHelpPageClick() {
    FormParts::OpenWebPage(this, Utils::GetCommunityUrl());
}

void TFormMain::BtOpenHomePageClick() {
    FormParts::OpenWebPage(this, Utils::GetHomePageUrl());
}

void TFormMain::BtMenuReferralProgramClick() {
    FormParts::OpenWebPage(this, Utils::GetReferralUrl());
}

void TFormMain::BtAddTransactionClick() {
    if (!Document)
        return;
    TFormEditTransaction editor(this);
    editor.OpenEditor(Document, 0, false);
}
