#pragma once

#include <QLineEdit>
#include <QString>
#include <functional>

class QAction;
class QPainter;

namespace kit {

// An edit box with an optional button at each end. The left end can instead show a picture
// painted by its owner (a picker's chosen entry). Main thread only.
class ButtonedEdit : public QLineEdit {
    Q_OBJECT

  public:
    explicit ButtonedEdit(QWidget* parent = nullptr);

    // `image` names an icon of the owner's choosing; an empty name keeps the current one.
    void setRightButton(const QString& image, bool visible);
    void setLeftButton(const QString& image, bool visible);
    bool rightButtonVisible() const;
    bool leftButtonVisible() const;
    QAction& rightButton() { return *right_; }
    QAction& leftButton() { return *left_; }
    // Turns an image name into an icon; unset gives no icon.
    static inline std::function<QIcon(const QString&)> iconOf;

    // Paints the left box (the width of the left button); set, it replaces the left button's
    // icon.
    std::function<void(QPainter&, QRect)> paintLeft;
    // Selects the whole text when the edit is entered, except from a pop-up: a letter typed
    // into a picker's open list comes back here and must not replace the text.
    void setSelectAllOnEnter(bool on) { selectAll_ = on; }
    QRect leftBox() const;

  signals:
    void rightButtonClicked();
    void leftButtonClicked();
    void keyReleased(int key);
    void entered();
    void left();

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QAction* right_;
    QAction* left_;
    bool selectAll_ = false;
};

}  // namespace kit
