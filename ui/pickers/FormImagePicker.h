#pragma once

// The dialog in which an entry's icon is chosen: one of the numbered pictures, sorted into
// eleven theme groups, or an emoji or other symbol, or no icon. Made, run once and freed by
// the editor that opens it. Main thread only.

#include <QDialog>
#include <QString>
#include <cstdint>
#include <vector>

class QListWidget;
class QLineEdit;
class QPushButton;
class QSplitter;
class QToolButton;
class TEmojiGrid;

class TFormImagePicker : public QDialog {
  public:
    struct IconCategory {
        QString name;
        int64_t icon = 0;            // the representative picture
        std::vector<int32_t> icons;  // the pictures offered, in order
    };

    explicit TFormImagePicker(QWidget* owner);

    // The chosen icon value after OK (a picture, OK or a double click; a symbol; 0 for
    // "none"), else `value` unchanged.
    int64_t Execute(int64_t value);
    void ApplyTexts();
    void FillCategories();

    // The symbol's icon value: minus (first code point + second code point × 2^32), the second
    // 0 when the text holds one; 0 for an empty text. Characters beyond the first plane count
    // as one code point each.
    static int64_t SymbolValue(const QString& text);
    // The text of a symbol icon value (negative); U+1F604 for any other value.
    static QString SymbolText(int64_t value);

    static constexpr int64_t kDefaultSymbol = -128516;  // U+1F604
    static constexpr int kRowHeight = 34;

    const std::vector<IconCategory>& Categories() const { return categories; }

    QListWidget* LBCategory;
    QSplitter* Splitter1;
    QListWidget* IconsList;
    QWidget* SymbolPanel;
    QLineEdit* EdSymbol;
    QPushButton* BtBrowse;
    QWidget* BottomPanel;
    QPushButton* BtNone;
    QToolButton* BtTranslation;
    QPushButton* BtOk;
    QPushButton* BtCancel;
    TEmojiGrid* EmojiGrid;

  private:
    void LBCategoryClick();
    void IconsListDblClick();
    void BtOkClick();
    void BtNoneClick();
    void BtBrowseClick();
    // The category selected in LBCategory, or -1 for "Emoji" or none.
    int SelectedCategory() const;
    void TakeSelectedPicture();

    std::vector<IconCategory> categories;
    int64_t value = 0;
};
