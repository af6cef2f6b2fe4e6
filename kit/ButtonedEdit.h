#pragma once

// A line edit with a button at either end (a picker's drop-down, the calculator) and an
// optional box at the left drawn by its owner (the chosen entry's icon). The buttons' pictures
// come by name from the program's table of named pictures (Utils::GetNamedImages); a name the
// table lacks gives a blank button, which the tests look for.

#include <QLineEdit>
#include <functional>

class QAction;

namespace kit {

class ButtonedEdit : public QLineEdit {
    Q_OBJECT

  public:
    explicit ButtonedEdit(QWidget* parent = nullptr);

    void setRightButton(const QString& image, bool visible);
    void setLeftButton(const QString& image, bool visible);
    QAction* rightButton() const { return right_; }
    QAction* leftButton() const { return left_; }
    bool rightButtonVisible() const;
    bool leftButtonVisible() const;
    // Draws the entry's box left of the text; set, the text makes room for it.
    std::function<void(QPainter&, QRect)> paintLeft;
    void setPaintLeft(std::function<void(QPainter&, QRect)> paint);
    // Selects the whole text when the edit is entered (not when a pop-up hands the focus back,
    // or a letter it forwards would replace the text; nor after a key already typed).
    void setSelectAllOnEnter(bool on) { selectAllOnEnter_ = on; }

  signals:
    void rightButtonClicked();
    void leftButtonClicked();
    // A key released in the edit (a picker drops down on Down).
    void keyReleased(int key);
    // The focus went elsewhere in the window, not to a pop-up opened from the edit. The window
    // losing the keyboard (to another, or for a moment while the window system moves it) is no
    // leaving: the edit keeps its window's focus and has it back, text and caret as they were.
    void left();

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QRect leftBox() const;

    QAction* right_;
    QAction* left_;
    bool selectAllOnEnter_ = false;
    bool selectOnRelease_ = false;
};

}  // namespace kit
