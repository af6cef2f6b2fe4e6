/*
 * An application-wide event filter gives a pop-up its parent's font when Qt polishes it, and
 * popupsFollowFont does the same at once for pop-ups that already exist.
 */
#include "kit/PopupFont.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace kit {

namespace {

// The parent check lets both callers read parentWidget()->font() without a test of their own.
bool isPopup(const QWidget& widget) {
    return widget.isWindow() && widget.windowType() == Qt::Popup && widget.parentWidget();
}

class PopupFont : public QObject {
  public:
    explicit PopupFont(QApplication& application) : QObject(&application) {
        application.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Polished before it is first measured and shown.
        if (event->type() == QEvent::Polish && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (isPopup(*widget) && widget->font() != widget->parentWidget()->font())
                widget->setFont(widget->parentWidget()->font());
        }
        // The event is only watched: the widget still gets its Polish.
        return false;
    }
};

}  // namespace

void popupsTakeTheirParentsFont(QApplication& application) {
    // Null again once the application has deleted the filter, so a later application gets its own.
    static QPointer<QObject> installed;
    if (!installed)
        installed = new PopupFont(application);
}

void popupsFollowFont(QWidget& window) {
    for (QWidget* widget : window.findChildren<QWidget*>())
        if (isPopup(*widget))
            widget->setFont(widget->parentWidget()->font());
}

}  // namespace kit
