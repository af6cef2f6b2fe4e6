#pragma once

// A date that may be empty. A date edit has no empty state of its own (its special text loses
// the date it keeps), so emptiness is kept beside it: a check box in front, or a clear button
// behind, with the date kept while empty.

#include <QDate>
#include <QWidget>

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QToolButton;

namespace kit {

class NullableDateEdit : public QWidget {
    Q_OBJECT

  public:
    enum Mode { CheckBox, ClearButton };
    explicit NullableDateEdit(Mode mode, QWidget* parent = nullptr);

    QDate date() const;  // null while empty
    void setDate(const QDate& date);
    bool isNull() const { return null_; }
    void setNull(bool null);
    QDateEdit* dateEdit() const { return edit_; }

  signals:
    void changed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Mode mode_;
    bool null_ = false;
    QDateEdit* edit_;
    QCheckBox* check_ = nullptr;
    QToolButton* clear_ = nullptr;
    QLineEdit* empty_ = nullptr;  // shown in place of the date while empty (clear-button mode)
};

}  // namespace kit
