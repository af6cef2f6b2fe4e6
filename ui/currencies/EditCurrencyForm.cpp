/*
 * Creates or edits one currency through a working copy that reaches the books only when OK
 * succeeds. The constructor builds the widgets with little wording; Execute sets the texts, loads
 * the stored record or the defaults of a new one, and runs the dialog modally. The star changes
 * the copy at once, while the other fields are read back in BtOkClick, which checks the rights
 * again before it calls store. The outcome travels through result_ back to Execute, and a 0 keeps
 * the dialog open for another try.
 */
#include "ui/currencies/EditCurrencyForm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "accounts/Currencies.h"
#include "kit/MessageBox.h"
#include "kit/RunModal.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/currencies/CurrencyScreens.h"
#include "ui/log/FormActionLog.h"
#include "ui/translation/TranslationButton.h"

namespace {

const QString kContext = QStringLiteral("EditCurrency");
// The combo lists 0 to 12, thirteen items, so an item's index is the number of decimals itself;
// Execute and BtOkClick rely on that and convert nothing.
constexpr int kMostDecimals = 12;

QString txt(uint32_t id, const char* english) {
    return Localization::Translate(kContext, id, QString::fromUtf8(english));
}

void refused(QWidget* parent) {
    kit::MessageBox::show(
        parent, {kit::Icon::Error,
                 QString(),
                 Localization::TranslateId(
                     640, "The entry or its parent (account, category, etc) can't be modified!"),
                 QString(),
                 {kit::Ok},
                 kit::Ok});
}

}  // namespace

// Callable from the start, so a stored currency gets an enabled history button unless an empty
// function is assigned later; Execute tests for that.
std::function<void(QWidget*, std::shared_ptr<TDocument>, int64_t, int64_t, const QString&)>
    TFormEditCurrency::ActionLogOpener = [](QWidget* owner, std::shared_ptr<TDocument> document,
                                            int64_t filter, int64_t id, const QString& title) {
        TFormActionLog log(owner);
        log.Execute(std::move(document), filter, id, title);
    };

TFormEditCurrency::TFormEditCurrency(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormEditCurrency"));
    EdName = new QLineEdit(this);
    EdName->setObjectName(QStringLiteral("EdName"));
    EdName->setFrame(false);
    QFont big = EdName->font();
    // Relative to the font the field starts with: 10 points become 14.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    EdName->setFont(big);
    BtFavorites = new QToolButton(this);
    BtFavorites->setObjectName(QStringLiteral("BtFavorites"));
    BtFavorites->setAutoRaise(true);
    auto newEdit = [this](const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setAlignment(Qt::AlignRight);
        return edit;
    };
    auto newLabel = [this](const char* name) {
        auto* label = new QLabel(this);
        label->setObjectName(QLatin1String(name));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return label;
    };
    LbCode = newLabel("LbCode");
    EdCode = newEdit("EdCode");
    LbSymbol = newLabel("LbSymbol");
    EdSymbol = newEdit("EdSymbol");
    LbAlign = newLabel("LbAlign");
    CBAlign = new QComboBox(this);
    CBAlign->setObjectName(QStringLiteral("CBAlign"));
    // ApplyTexts replaces these words by index, so left has to stay item 0 and right item 1, as
    // Execute and BtOkClick also assume.
    CBAlign->addItems({QStringLiteral("Left"), QStringLiteral("Right")});
    LbDecimals = newLabel("LbDecimals");
    CBDecimals = new QComboBox(this);
    CBDecimals->setObjectName(QStringLiteral("CBDecimals"));
    for (int i = 0; i <= kMostDecimals; ++i) CBDecimals->addItem(QString::number(i));
    CBDecimals->setCurrentIndex(2);
    LbCode->setBuddy(EdCode);
    LbSymbol->setBuddy(EdSymbol);
    LbAlign->setBuddy(CBAlign);
    LbDecimals->setBuddy(CBDecimals);

    BtActionLog = new QToolButton(this);
    BtActionLog->setObjectName(QStringLiteral("BtActionLog"));
    BtActionLog->setAutoRaise(true);
    BtActionLog->setIcon(TFormResources::Image(QStringLiteral("journal")));
    BtTranslation = TranslationButton::New(this);
    BtOk = FormParts::NewButton(this, QStringLiteral("BtOk"));
    BtOk->setDefault(true);
    BtCancel = FormParts::NewButton(this, QStringLiteral("BtCancel"));

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(EdName, 1);
    nameRow->addWidget(BtFavorites);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    auto* fields = new QGridLayout;
    fields->setColumnStretch(0, 1);
    fields->setColumnStretch(1, 1);
    const std::pair<QLabel*, QWidget*> rows[] = {
        {LbCode, EdCode}, {LbSymbol, EdSymbol}, {LbAlign, CBAlign}, {LbDecimals, CBDecimals}};
    int r = 0;
    // The row number advances only in the second call, so a label and its field share a row:
    // LbSymbol and EdSymbol, the second pair, both get row 1.
    for (const auto& [label, field] : rows) {
        fields->addWidget(label, r, 0);
        fields->addWidget(field, r++, 1);
    }
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(BtActionLog);
    bottom->addWidget(BtTranslation);
    bottom->addStretch();
    bottom->addWidget(BtCancel);
    bottom->addWidget(BtOk);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(20, 16, 20, 12);
    layout->addLayout(nameRow);
    layout->addWidget(line);
    layout->addLayout(fields);
    layout->addStretch();
    layout->addLayout(bottom);
    // Tab walks the fields in reading order; OK and Cancel come last.
    setTabOrder(EdName, BtFavorites);
    setTabOrder(BtFavorites, EdCode);
    setTabOrder(EdCode, EdSymbol);
    setTabOrder(EdSymbol, CBAlign);
    setTabOrder(CBAlign, CBDecimals);
    setTabOrder(CBDecimals, BtOk);
    setTabOrder(BtOk, BtCancel);

    connect(BtFavorites, &QToolButton::clicked, this, &TFormEditCurrency::BtFavoritesClick);
    connect(BtActionLog, &QToolButton::clicked, this, &TFormEditCurrency::BtActionLogClick);
    connect(BtOk, &QPushButton::clicked, this, &TFormEditCurrency::BtOkClick);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    FormParts::ApplyFontSize(*this);
    resize(367, 273);
}

TFormEditCurrency::~TFormEditCurrency() = default;

// Execute calls this at every start, so a dialog that is opened again asks for its texts anew.
void TFormEditCurrency::ApplyTexts() {
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    setWindowTitle(txt(1084, "Currency"));
    BtOk->setText(txt(1, "OK"));
    BtCancel->setText(txt(2, "Cancel"));
    EdName->setPlaceholderText(txt(9, "Name"));
    EdName->setAccessibleName(txt(9, "Name"));
    BtFavorites->setToolTip(txt(98, "Favorites"));
    BtFavorites->setAccessibleName(txt(98, "Favorites"));
    LbSymbol->setText(txt(4001, "Symbol"));
    LbAlign->setText(txt(4002, "Symbol alignment"));
    LbDecimals->setText(txt(4003, "Decimal places"));
    LbCode->setText(txt(4006, "Code"));
    CBAlign->setItemText(0, txt(4004, "Left ($100.00)"));
    CBAlign->setItemText(1, txt(4005, "Right (100.00$)"));
    BtActionLog->setToolTip(txt(630, "Activity log"));
    BtActionLog->setAccessibleName(BtActionLog->toolTip());
}

int64_t TFormEditCurrency::Execute(std::shared_ptr<TDocument> doc, int64_t id) {
    ApplyTexts();
    document = std::move(doc);
    // Without a document nothing is shown, and the caller gets the same 0 as for a cancel.
    if (!document)
        return 0;
    currency = document->currencies->get(id);
    // A record that comes back with id 0 is treated as a new currency; store later chooses between
    // adding and updating by the same id.
    if (currency.id() != 0) {
        BtOk->setEnabled(!document->isSaveDenied(currency));
    } else {
        currency.options.decimals = 2;
        currency.options.favorite = true;
        BtOk->setEnabled(document->canCreate(moxel::EntryType::kCurrency) &&
                         !document->storage->isReadOnly());
    }
    // Kept apart from the working copy because BtOkClick overwrites displayName with the typed
    // text even when the model then refuses it; the history title keeps the name as loaded.
    loadedName = currency.displayName;
    BtActionLog->setEnabled(currency.id() != 0 && ActionLogOpener != nullptr);
    EdName->setText(QString::fromStdString(currency.displayName));
    EdSymbol->setText(QString::fromStdString(currency.symbol));
    EdCode->setText(QString::fromStdString(currency.code));
    CBAlign->setCurrentIndex(currency.options.rightAlign ? 1 : 0);
    // The list has no item above 12, so a stored 15 selects 12, and OK then writes 12 back.
    CBDecimals->setCurrentIndex(std::min<int>(currency.options.decimals, kMostDecimals));
    showStar();
    EdName->setFocus();
    result_ = 0;
    // BtOkClick sets result_ before it accepts, so the value is final once the modal run ends with
    // Accepted.
    if (kit::runModal(*this) != QDialog::Accepted)
        return 0;
    return result_;
}

void TFormEditCurrency::showStar() {
    BtFavorites->setIcon(TFormResources::Image(
        currency.options.favorite ? QStringLiteral("star-filled") : QStringLiteral("star")));
    // The checked state follows the flag in the working copy. setChecked does not emit clicked, so
    // calling this from the click handler cannot start another toggle.
    BtFavorites->setCheckable(true);
    BtFavorites->setChecked(currency.options.favorite);
}

void TFormEditCurrency::BtFavoritesClick() {
    // Only the working copy is flipped: Cancel discards it, and no undo step exists before OK.
    currency.options.favorite = !currency.options.favorite;
    showStar();
}

void TFormEditCurrency::BtActionLogClick() {
    if (ActionLogOpener && document && currency.id() != 0)
        ActionLogOpener(this, document, 0, currency.id(), QString::fromStdString(loadedName));
}

void TFormEditCurrency::BtOkClick() {
    BtOk->setFocus();  // an edit in progress ends first
    // The method can also be called directly, so a disabled button has to stop it here as well.
    if (!document || !BtOk->isEnabled())
        return;
    currency.displayName = EdName->text().toStdString();
    currency.symbol = EdSymbol->text().toStdString();
    currency.code = EdCode->text().toStdString();
    currency.options.rightAlign = CBAlign->currentIndex() == 1;
    // The index is -1 when nothing is selected; without the lower bound the cast would turn that
    // into 255 decimals.
    currency.options.decimals = static_cast<uint8_t>(std::max(0, CBDecimals->currentIndex()));
    // The rights may have changed since the dialog opened (another user logged in meanwhile).
    const bool denied = currency.id() != 0 ? document->isSaveDenied(currency)
                                           : !document->canCreate(moxel::EntryType::kCurrency);
    // Both conditions belong to the test before the question mark: when either holds, the result
    // is 0 and store is not called, so no change is begun.
    result_ = denied || document->storage->isReadOnly() ? 0 : store();
    if (result_ == 0)
        return refused(this);  // the dialog stays open with what was typed
    accept();
}

int64_t TFormEditCurrency::store() {
    if (currency.id() != 0) {
        // Begun before the model is touched, since the state it remembers has to be that of the
        // books without this edit.
        CurrencyScreens::Change change(*document, moxel::kActionEdit);
        const bool stored = document->currencies->update(currency);
        // Storing the same content again is no refusal.
        change.finish(stored);
        // An edit answers 1 and not the id, which the caller already passed to Execute.
        return stored ? 1 : 0;
    }
    CurrencyScreens::Change change(*document, moxel::kActionAdd);
    const int64_t id = document->currencies->add(currency);
    change.finish(id != 0);
    // Read back so that the working copy carries the id the model assigned; a refused one keeps id
    // 0, and the next OK tries to add it again.
    if (id != 0)
        currency = document->currencies->get(id);
    return id;
}
