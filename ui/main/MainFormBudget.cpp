// The main window's Budget page: made the first time it is shown, then bound to the open book.

#include "ui/budget/BudgetFrame.h"
#include "ui/main/MainForm.h"

#include <QBoxLayout>
#include <QLabel>

void TFormMain::showBudgetPage(bool shown) {
    if (shown && !FrameBudget) {
        FrameBudget = new TFrameBudget(PagePlace->parentWidget());
        auto* column = static_cast<QBoxLayout*>(PagePlace->parentWidget()->layout());
        column->insertWidget(column->indexOf(PagePlace), FrameBudget, 1);
        FrameBudget->SetDocument(Document);
        FrameBudget->ApplyTexts();
    }
    if (FrameBudget)
        FrameBudget->setVisible(shown);
}
