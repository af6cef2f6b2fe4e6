/*
 * Sets up a form in which each picker controller drives plain widgets against one shared sample
 * book. makeBook fills the book first, and the constructor then builds the rows from top to
 * bottom: it creates the widgets, places them in the form and hands them with the document to a
 * controller that the page keeps. The image picker and the chart work without the book; their
 * results go to labels beside or below them. The page owns the widgets as their Qt parent, while
 * the controllers are held by smart pointers, so the order in which the two groups are destroyed
 * matters.
 */
#include "PickersPage.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryFile>
#include <QToolButton>
#include <QVBoxLayout>

#include "Document.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "kit/Chart.h"
#include "kit/Drawing.h"
#include "kit/FlowLayout.h"
#include "kit/Theme.h"
#include "plans/Budgets.h"
#include "transactions/Transaction.h"
#include "transactions/Transactions.h"
#include "ui/pickers/AccountSearchController.h"
#include "ui/pickers/CategorySearchController.h"
#include "ui/pickers/CurrencySearchController.h"
#include "ui/pickers/FilterSearchController.h"
#include "ui/pickers/FormImagePicker.h"
#include "ui/pickers/LoanSearchController.h"
#include "ui/pickers/TransactionSearchController.h"

namespace {

// A new book from an empty template, with a few entries of each kind.
std::shared_ptr<TDocument> makeBook() {
    auto doc = std::make_shared<TDocument>();
    // open() creates the file, and only then does fileName() give the name of a real one. The file
    // is deleted when makeBook returns, so the book can use it only until then.
    QTemporaryFile empty;
    empty.open();
    doc->New(empty.fileName());
    doc->setCurrentUser(moxel::FixedId::kAdministrator);
    // Ids by name, shared by accounts and categories, so a name used for both would overwrite the
    // first id. Looking up a name that was not added yields 0.
    std::map<std::string, int64_t> id;
    for (const auto& [name, parent] :
         std::vector<std::pair<std::string, std::string>>{{"Cash", ""},
                                                          {"Card", ""},
                                                          {"My cards", ""},
                                                          {"Gold card", "My cards"},
                                                          {"Vacation", ""}}) {
        moxel::Account a;
        a.accountName = name;
        // The parent has to stand earlier in the list: "My cards" is added before "Gold card",
        // which needs its id. In the wrong order the lookup would give 0, the value used for
        // accounts without a parent.
        a.setParentId(parent.empty() ? 0 : id[parent]);
        a.iconValue = -0x1F4B0;
        id[name] = doc->accounts->add(a);
    }
    int64_t picture = 175;
    for (const char* name : {"Food", "Business", "Rent", "Car"})
        id[name] = doc->categories->create(name, moxel::CategoryDirectory::kCategories);
    doc->categories->create("Car business", id["Car"]);
    doc->categories->create("Bob's shop", moxel::CategoryDirectory::kPayees);
    for (const auto& category : doc->categories->list()) {
        // The change is made on a copy and handed to update(), so the listed entry is not altered
        // behind the directory's back. Icon values count up from 175, one for each listed
        // category.
        moxel::Category c = *category;
        c.iconValue = picture++;
        doc->categories->update(c);
    }
    for (const char* title : {"Car", "Old car", "Flat"}) {
        moxel::Loan loan;
        loan.title = title;
        doc->storage->addEntry(loan);
    }
    for (const auto& [text, category] :
         std::vector<std::pair<std::string, std::string>>{{"Groceries", "Food"},
                                                          {"Green tea", "Food"},
                                                          {"Rent for May", "Rent"},
                                                          {"Garage", "Car"}}) {
        moxel::Transaction t;
        t.description = text;
        t.categoryId = id[category];
        t.sourceAccountId = id["Cash"];
        t.sourceAmount = t.destinationAmount = 10;
        doc->transactions->add(t);
    }
    // Built after the categories, because the filter refers to "Car" by its id.
    moxel::FiltersSet set;
    set.title = "Car costs";
    set.filters = {moxel::FilterItem(id["Car"], moxel::FilterKind::kCategory)};
    doc->budgets->addFiltersSet(set);
    return doc;
}

}  // namespace

// The book is made in the initializer list, before the body creates the controllers that receive
// it. The pointer is shared, so the controllers and the page work on the same data.
PickersPage::PickersPage(QWidget* parent) : QWidget(parent), document_(makeBook()) {
    auto* form = new QFormLayout;

    auto* accountEdit = new kit::ButtonedEdit(this);
    accountEdit->setRightButton("drop-down", true);
    accountEdit->setLeftButton(QString(), true);
    auto* clearAccount = new QToolButton(this);
    clearAccount->setText("×");
    auto* accountRow = new QHBoxLayout;
    accountRow->addWidget(accountEdit);
    accountRow->addWidget(clearAccount);
    form->addRow("Account", accountRow);
    account_ = std::make_unique<TAccountSearchController>(accountEdit, clearAccount, document_, 0);

    auto* categoryEdit = new kit::ButtonedEdit(this);
    categoryEdit->setRightButton("drop-down", true);
    categoryEdit->setLeftButton(QString(), true);
    auto* addClear = new QToolButton(this);
    auto* categoryRow = new QHBoxLayout;
    categoryRow->addWidget(categoryEdit);
    categoryRow->addWidget(addClear);
    form->addRow("Category", categoryRow);
    category_ = std::make_unique<TCategorySearchController>(
        categoryEdit, addClear, document_, moxel::CategoryDirectory::kCategories, 0, true);

    auto* loanEdit = new kit::ButtonedEdit(this);
    loanEdit->setRightButton("drop-down", true);
    form->addRow("Loan", loanEdit);
    // This row has no extra button, so nullptr goes where the account picker passes its clear
    // button.
    loan_ = std::make_unique<TLoanSearchController>(loanEdit, nullptr, document_, 0);

    auto* currencyButton = new QPushButton(this);
    form->addRow("Currency", currencyButton);
    currency_ = std::make_unique<TCurrencySearchController>(currencyButton, document_, 0, false);

    auto* description = new kit::ButtonedEdit(this);
    form->addRow("Description", description);
    description_ = std::make_unique<TTransactionSearchController>(description, document_, nullptr);
    description_->KindFilter = -3;

    auto* filterEdit = new kit::ButtonedEdit(this);
    filterEdit->setRightButton("drop-down", true);
    auto* chips = new QWidget(this);
    new kit::FlowLayout(chips);
    // The edit and the chips area must exist before this call. The buttons below look up filter_
    // through the page when clicked, not when they are connected.
    filter_ = std::make_shared<TFilterSearchController>(filterEdit, chips, document_, nullptr, true,
                                                        true);
    auto* filterButtons = new QHBoxLayout;
    filterButtons->addWidget(filterEdit);
    for (const auto& [caption, kind] :
         std::vector<std::pair<QString, int64_t>>{{"Categories", 4}, {"Payees", 7}}) {
        auto* button = new QPushButton(caption, this);
        // The kind is captured by value, because the list it comes from is gone by the time of a
        // click.
        connect(button, &QPushButton::clicked, this, [this, kind] { filter_->ShowMenu(kind); });
        filterButtons->addWidget(button);
    }
    auto* accountsButton = new QPushButton("Accounts", this);
    connect(accountsButton, &QPushButton::clicked, this, [this] { filter_->ShowAccountsMenu(); });
    filterButtons->addWidget(accountsButton);
    auto* setsButton = new QPushButton("Filters", this);
    connect(setsButton, &QPushButton::clicked, this, [this] { filter_->ShowFiltersSetsMenu(); });
    filterButtons->addWidget(setsButton);
    form->addRow("Filter", filterButtons);
    form->addRow("", chips);

    auto* iconButton = new QPushButton("Icon…", this);
    auto* iconShown = new QLabel(this);
    // The label holds the chosen number between clicks: its text is the starting value for the
    // picker, and the result replaces it. A label without a number converts to 0, so the first
    // click starts there. The picker lives only for the duration of one click.
    connect(iconButton, &QPushButton::clicked, this, [this, iconShown] {
        TFormImagePicker picker(this);
        iconShown->setText(QString::number(picker.Execute(iconShown->text().toLongLong())));
    });
    auto* iconRow = new QHBoxLayout;
    iconRow->addWidget(iconButton);
    iconRow->addWidget(iconShown);
    form->addRow("Image picker", iconRow);

    auto* chart = new kit::Chart(this);
    chart->setMinimumHeight(220);
    chart->reset(Qt::white, Qt::black);
    std::vector<kit::ChartPoint> points;
    const char* labels[] = {"Food", "Rent", "Car", "Fun"};
    // Four bars at positions 0 to 3 with heights 10, 17, 24 and 31. The loop bound has to match
    // the number of labels, and the height and its caption repeat the same formula, so they must
    // be changed together.
    for (int i = 0; i < 4; ++i)
        points.push_back({double(i), 10.0 + 7 * i, labels[i], QString::number(10 + 7 * i),
                          kit::toQColor(Utils::ChartColor(i), palette())});
    chart->addBars(points);
    auto* clicked = new QLabel(this);
    // The label is also the context object of the connection, so Qt drops the connection when the
    // label is destroyed and the captured pointer is not used afterwards.
    connect(chart, &kit::Chart::pointClicked, clicked, [clicked](int series, int point) {
        clicked->setText(QString("series %1, point %2").arg(series).arg(point));
    });

    auto* layout = new QVBoxLayout(this);
    // The form was created without a parent; adding it here passes its ownership to the page's
    // layout. The chart has the only stretch factor and so takes the spare height.
    layout->addLayout(form);
    layout->addWidget(chart, 1);
    layout->addWidget(clicked);
}

// Defined here because the header only forward-declares the controllers, and unique_ptr needs
// their full types to delete them. Members are destroyed before the base class deletes the child
// widgets, so the page lets go of its controllers while their widgets still exist. document_ is
// declared first and is therefore released last.
PickersPage::~PickersPage() = default;
