#pragma once

// One link of a transaction: the text as a clickable label and a delete button. A click opens a
// web or mail address at once and anything else (a file path) only after the user saw the target
// and agreed. Main thread only.

#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

class TFrameLink : public QWidget {
    Q_OBJECT

  public:
    TFrameLink(QWidget* owner, const QString& link, std::function<void(TFrameLink*)> onDelete);

    const QString& Link() const { return link_; }
    void LbLinkClick();
    void BtDeleteClick();

    // Whether the link opens without a question: http, https and mailto addresses.
    static bool OpensAtOnce(const QString& link);
    // What opens a link (the desktop's handler); tests put a recorder here.
    static inline std::function<bool(const QUrl&)> Opener;

    QLabel* LbLink;
    QToolButton* BtDelete;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QString link_;
    std::function<void(TFrameLink*)> onDelete_;
};
