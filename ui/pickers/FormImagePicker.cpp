/*
 * Lets the user choose an icon in a modal dialog and returns it as one number: a picture id from
 * the groups, a negative number packed from an emoji's code points, or 0 for none. Execute() sets
 * the texts, fills the list, picks the start page and runs the dialog; a cancel returns the number
 * it was given. The category list steers the right side: a group row shows its pictures, the last
 * row the symbol field. The OK, none and double-click handlers settle value before they accept,
 * and Execute() then replaces it with the symbol if that page is open.
 */
#include "ui/pickers/FormImagePicker.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "kit/Drawing.h"
#include "kit/IniFile.h"
#include "kit/RunModal.h"
#include "kit/Theme.h"
#include "kit/WindowGeometry.h"
#include "services/AppSettings.h"
#include "services/Localization.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/pickers/EmojiGrid.h"
#include "ui/translation/TranslationButton.h"

namespace {

// The section of the saved window state; the texts are looked up under kContext, which is a
// different name.
const QString kSection = QStringLiteral("ImagePicker");
const QString kContext = QStringLiteral("IconPicker");
constexpr int kIconSide = 24;

// The eleven groups: text id, English name, representative picture.
struct Group {
    uint32_t text;
    const char* name;
    int64_t icon;
};
// The order here is the order of the rows and of categories. The English name is also the key into
// PictureGroups in FillCategories(), so a changed name leaves its group without pictures. The
// emoji row has text id 515 and is added separately.
constexpr Group kGroups[] = {
    {500, "Accounting", 611}, {501, "Office", 281},          {502, "Multimedia", 30},
    {503, "Industry", 338},   {504, "Transportation", 1077}, {507, "Environment", 209},
    {508, "People", 997},     {509, "Food", 1122},           {510, "Objects", 121},
    {511, "Symbols", 294},    {514, "Goods", 1127},
};

QColor color(TColor c) {
    return kit::toQColor(c, QApplication::palette());
}

// The rows of LBCategory: a group's picture, name and count, or the emoji row.
class CategoryDelegate : public QStyledItemDelegate {
  public:
    explicit CategoryDelegate(TFormImagePicker* picker)
        : QStyledItemDelegate(picker), picker_(picker) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        QRect row = option.rect;
        const int h = row.height();
        p->fillRect(row, color(selected ? Utils::SelectedBackColor() : Utils::WindowColor()));
        p->setPen(color(selected ? Utils::SelectedTextColor() : Utils::TextColor()));
        // Read from the picker at each paint, so the delegate has no copy to keep in step with
        // FillCategories().
        const auto& groups = picker_->Categories();
        // The emoji row comes right after the groups: with eleven groups, rows 0 to 10 pass this
        // test and row 11 does not, so it gets the default symbol and an empty count.
        const bool group = index.row() < static_cast<int>(groups.size());
        const int64_t icon = group ? groups[index.row()].icon : TFormImagePicker::kDefaultSymbol;
        const QString count = group ? QString::number(groups[index.row()].icons.size()) : QString();
        row.setLeft(row.left() + h / 3);
        Utils::DrawEntryIcon(*p, Utils::IconRect(row, kIconSide), icon, QString(), 0);
        const QFontMetrics metrics = p->fontMetrics();
        // The count is placed first, and the name gets what is left. With a row from 0 to 199, h
        // of 36, a font height of 16 and a count 20 wide, the margin is 10 and the count starts at
        // 169. The left edge has moved to 12, so the name starts at 51 and is 108 wide, which ends
        // it a margin before the count.
        const int margin = (h - metrics.height()) / 2;
        const int countWidth = metrics.horizontalAdvance(count);
        p->drawText(QRect(row.right() - margin - countWidth, row.top(), countWidth, h),
                    Qt::AlignRight | Qt::AlignVCenter, count);
        row.setRight(row.right() - 2 * margin - countWidth);
        const QRect text(row.left() + static_cast<int>(1.1 * h), row.top() + margin,
                         row.right() - row.left() - static_cast<int>(1.1 * h), h - margin);
        p->drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    index.data().toString());
    }
    // The height is the same for each row, which setUniformItemSizes in the constructor depends
    // on.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), TFormImagePicker::kRowHeight};
    }

  private:
    TFormImagePicker* picker_;
};

// The pictures of IconsList: the picture, then its 1-based position.
class PictureDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Either state is enough, so the chosen picture stays marked after the list has lost the
        // focus.
        const bool focused = option.state & (QStyle::State_HasFocus | QStyle::State_Selected);
        p->fillRect(option.rect,
                    color(focused ? Utils::SelectedBackColor() : Utils::WindowColor()));
        p->setPen(color(focused ? Utils::SelectedTextColor() : Utils::TextColor()));
        const QRect r = option.rect;
        // In a cell 48 by 52 the icon starts 11 pixels from the left and 6 from the top. Its last
        // line is 29, so the number starts at 33 and has 18 pixels of height.
        const QRect icon((r.left() + (r.width() - kIconSide) / 2) - 1, r.top() + 6, kIconSide,
                         kIconSide);
        Utils::DrawEntryIcon(*p, icon, index.data(Qt::UserRole).toLongLong(), QString(), 0);
        p->drawText(QRect(r.left(), icon.bottom() + 4, r.width(), r.bottom() - icon.bottom() - 4),
                    Qt::AlignHCenter | Qt::AlignTop, index.data().toString());
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // Smaller by 4 pixels each way than the grid of 52 by 56 set in the constructor.
        return {48, 52};
    }
};

}  // namespace

// Builds the widgets, layouts and connections. The button texts, the categories and the visible
// page are set by Execute(), so the dialog has to be opened through it.
TFormImagePicker::TFormImagePicker(QWidget* owner)
    : QDialog(owner),
      LBCategory(new QListWidget(this)),
      Splitter1(new QSplitter(this)),
      IconsList(new QListWidget(this)),
      SymbolPanel(new QWidget(this)),
      EdSymbol(new QLineEdit(SymbolPanel)),
      BtBrowse(new QPushButton(SymbolPanel)),
      BottomPanel(new QWidget(this)),
      BtNone(FormParts::NewButton(BottomPanel, QStringLiteral("BtNone"))),
      BtTranslation(TranslationButton::New(BottomPanel, kContext, [this] { ApplyTexts(); })),
      BtOk(FormParts::NewButton(BottomPanel, QStringLiteral("BtOk"))),
      BtCancel(FormParts::NewButton(BottomPanel, QStringLiteral("BtCancel"))),
      EmojiGrid(new TEmojiGrid(this)) {
    setObjectName(QStringLiteral("FormImagePicker"));
    LBCategory->setObjectName(QStringLiteral("LBCategory"));
    IconsList->setObjectName(QStringLiteral("IconsList"));
    SymbolPanel->setObjectName(QStringLiteral("SymbolPanel"));
    EdSymbol->setObjectName(QStringLiteral("EdSymbol"));
    BtBrowse->setObjectName(QStringLiteral("BtBrowse"));
    FormParts::ApplyFontSize(*this);
    setMinimumSize(400, 300);
    resize(594, 373);

    LBCategory->setItemDelegate(new CategoryDelegate(this));
    LBCategory->setUniformItemSizes(true);
    LBCategory->setMinimumWidth(200);
    IconsList->setItemDelegate(new PictureDelegate(IconsList));
    IconsList->setViewMode(QListView::IconMode);
    // Icon mode by itself runs from left to right and lets items be dragged. Here the pictures
    // fill one column after another and, with static movement, stay in place.
    IconsList->setFlow(QListView::TopToBottom);
    IconsList->setResizeMode(QListView::Adjust);
    IconsList->setMovement(QListView::Static);
    IconsList->setWrapping(true);
    IconsList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    IconsList->setGridSize(QSize(52, 56));

    QFont symbolFont(TEmojiGrid::FontFamily());
    symbolFont.setPixelSize(53);
    EdSymbol->setFont(symbolFont);
    EdSymbol->setAlignment(Qt::AlignCenter);
    // Tab passes over the field; a click or BtBrowseClick() gives it the focus.
    EdSymbol->setFocusPolicy(Qt::ClickFocus);
    auto* symbolLayout = new QVBoxLayout(SymbolPanel);
    symbolLayout->addStretch();
    symbolLayout->addWidget(EdSymbol, 0, Qt::AlignHCenter);
    symbolLayout->addWidget(BtBrowse, 0, Qt::AlignHCenter);
    symbolLayout->addStretch();

    auto* right = new QWidget(Splitter1);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    // Both pages share this layout, and LBCategoryClick() hides one of them, so the other takes
    // the space.
    rightLayout->addWidget(IconsList);
    rightLayout->addWidget(SymbolPanel);
    Splitter1->addWidget(LBCategory);
    Splitter1->addWidget(right);
    Splitter1->setOpaqueResize(true);
    Splitter1->setChildrenCollapsible(false);
    // The two add up to 594, the width given to resize() above.
    Splitter1->setSizes({193, 401});

    BottomPanel->setFixedHeight(65);
    auto* bottom = new QHBoxLayout(BottomPanel);
    bottom->addWidget(BtNone);
    bottom->addWidget(BtTranslation);
    bottom->addStretch();
    bottom->addWidget(BtOk);
    bottom->addWidget(BtCancel);
    BtOk->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter1, 1);
    layout->addWidget(BottomPanel);

    // Follows the current row and not the mouse, so the arrow keys switch the page as well.
    connect(LBCategory, &QListWidget::currentRowChanged, this, [this] { LBCategoryClick(); });
    connect(IconsList, &QListWidget::itemDoubleClicked, this, [this] { IconsListDblClick(); });
    connect(BtOk, &QPushButton::clicked, this, [this] { BtOkClick(); });
    connect(BtNone, &QPushButton::clicked, this, [this] { BtNoneClick(); });
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtBrowse, &QPushButton::clicked, this, [this] { BtBrowseClick(); });
    // The picked emoji replaces the symbol, as Browse selected it: the grid took the focus from
    // the field, and a field that loses the focus to a widget of an active window drops its
    // selection.
    EmojiGrid->picked = [this](const QString& emoji) {
        EdSymbol->selectAll();
        EdSymbol->insert(emoji);
    };
}

// Packs the first two code points into one negative number, and further ones are left out. U+1F600
// alone gives -128512; U+2764 with U+FE0F gives -(0x2764 + (0xFE0F << 32)). Empty text gives 0,
// the same as none.
int64_t TFormImagePicker::SymbolValue(const QString& text) {
    const QList<uint> points = text.toUcs4();
    if (points.isEmpty())
        return 0;
    const uint64_t first = points[0];
    const uint64_t second = points.size() > 1 ? points[1] : 0;
    // A code point needs 21 bits at most, so the sum stays below 2^53 and the sign cannot
    // overflow.
    return -static_cast<int64_t>(first + (second << 32));
}

// A picture id or 0 has no symbol of its own, so the field starts with the default one. OK on the
// emoji page then returns that default if the user leaves it as it is.
QString TFormImagePicker::SymbolText(int64_t value) {
    return kit::emojiText(value < 0 ? value : kDefaultSymbol);
}

// Covers the title, the buttons and the tool tip. The names in the category list are looked up in
// FillCategories(), so Execute() calls both.
void TFormImagePicker::ApplyTexts() {
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    BtOk->setText(Localization::Translate(kContext, 1, QStringLiteral("OK")));
    BtCancel->setText(Localization::Translate(kContext, 2, QStringLiteral("Cancel")));
    setWindowTitle(Localization::Translate(kContext, 6007, QStringLiteral("Icon")));
    BtNone->setText(Localization::Translate(kContext, 2030, QStringLiteral("none")));
    BtBrowse->setText(Localization::Translate(kContext, 20, QStringLiteral("Browse…")));
    for (uint32_t id = 500; id <= 515; ++id) Localization::Translate(kContext, id, QString());
}

void TFormImagePicker::FillCategories() {
    categories.clear();
    LBCategory->clear();
    // Exists() is asked first, so Instance() is not called when there is no resources form. The
    // groups are then listed with no pictures and a count of 0.
    const auto* groups =
        TFormResources::Exists() ? &TFormResources::Instance().PictureGroups : nullptr;
    for (const Group& group : kGroups) {
        IconCategory category{
            Localization::Translate(kContext, group.text, group.name), group.icon, {}};
        // Looked up by the English name and not by the translated caption, so the language does
        // not matter. A group that is not found keeps an empty list.
        if (groups)
            if (const auto it = groups->find(group.name); it != groups->end())
                category.icons.assign(it->second.begin(), it->second.end());
        categories.push_back(std::move(category));
    }
    for (const IconCategory& category : categories) LBCategory->addItem(category.name);
    // Added last and without an entry in categories. SelectedCategory() and the delegate recognise
    // the emoji row by that, and Execute() selects it as count() - 1.
    LBCategory->addItem(Localization::Translate(kContext, 515, QStringLiteral("Emoji")));
}

// Gives -1 both for no current row and for the emoji row, so a result of 0 or more can be used as
// an index into categories.
int TFormImagePicker::SelectedCategory() const {
    const int row = LBCategory->currentRow();
    return row >= 0 && row < static_cast<int>(categories.size()) ? row : -1;
}

// Shows exactly one of the two pages. It starts by clearing the pictures, so running it twice for
// the same row does not double them.
void TFormImagePicker::LBCategoryClick() {
    IconsList->clear();
    const int selected = SelectedCategory();
    IconsList->setVisible(selected >= 0);
    SymbolPanel->setVisible(selected < 0);
    if (selected < 0)
        return;
    const auto& icons = categories[static_cast<size_t>(selected)].icons;
    // The items keep the order of icons, so TakeSelectedPicture() can use the row as an index. The
    // text is the position from 1, and the id for PictureDelegate goes into UserRole.
    for (size_t i = 0; i < icons.size(); ++i) {
        auto* item = new QListWidgetItem(QString::number(i + 1), IconsList);
        item->setData(Qt::UserRole, static_cast<qlonglong>(icons[i]));
    }
}

// Leaves value alone on the emoji page and when no picture is current, so OK then keeps the number
// that Execute() was given.
void TFormImagePicker::TakeSelectedPicture() {
    const int selected = SelectedCategory();
    const int item = IconsList->currentRow();
    if (selected < 0 || item < 0)
        return;
    const auto& icons = categories[static_cast<size_t>(selected)].icons;
    if (item < static_cast<int>(icons.size()))
        value = icons[static_cast<size_t>(item)];
}

// The press of the double click has already made the picture current, so it is found in the same
// way as for OK.
void TFormImagePicker::IconsListDblClick() {
    TakeSelectedPicture();
    accept();
}

void TFormImagePicker::BtOkClick() {
    TakeSelectedPicture();
    accept();
}

// The symbol is cleared as well, because Execute() would otherwise replace the 0 with the symbol
// when the emoji page is open.
void TFormImagePicker::BtNoneClick() {
    value = 0;
    EdSymbol->clear();
    accept();
}

// The grid opens last, as it takes the focus from the field. The choice comes back through the
// picked callback set in the constructor.
void TFormImagePicker::BtBrowseClick() {
    EdSymbol->selectAll();
    EdSymbol->setFocus();
    EmojiGrid->PopupUnder(BtBrowse);
}

// Returns given unchanged after a cancel. Texts, categories and symbol are set anew on each call,
// so one dialog can be run again after a change of language.
int64_t TFormImagePicker::Execute(int64_t given) {
    ApplyTexts();
    value = given;
    FillCategories();
    EdSymbol->setText(SymbolText(given));
    // A negative number is an emoji and opens the last row; a picture or 0 opens the first group,
    // without looking for the group that holds the picture.
    LBCategory->setCurrentRow(given < 0 ? LBCategory->count() - 1 : 0);
    // Called directly as well, so the page is right even if setCurrentRow() reported no change of
    // row.
    LBCategoryClick();

    kit::IniFile& ini = AppSettings::GetIniFile();
    kit::WindowGeometry::restore(*this, ini, kSection, {700, 520});
    // Maximised after the geometry is restored, so that leaving the maximised state returns to the
    // restored size.
    if (AppSettings::ReadInteger(ini, kSection, u"windowMaximazed", 0) != 0)
        setWindowState(windowState() | Qt::WindowMaximized);

    if (kit::runModal(*this) != QDialog::Accepted)
        return given;
    AppSettings::WriteInteger(ini, kSection, u"windowMaximazed", isMaximized() ? 1 : 0);
    // The size of a maximised or minimised window is not stored, so the last normal size stays in
    // the settings.
    if (!isMaximized() && !isMinimized())
        kit::WindowGeometry::save(*this, ini, kSection);
    // The dialog is closed by now, so isVisible() would be false; isVisibleTo() tells whether the
    // page was the one shown. An empty text leaves value as it is, which is how the 0 from
    // BtNoneClick() survives.
    if (SymbolPanel->isVisibleTo(this) && !EdSymbol->text().isEmpty())
        value = SymbolValue(EdSymbol->text());
    return value;
}
