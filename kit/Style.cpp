#include "kit/Style.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace kit {

namespace {

bool darkApplied = false;  // our palette hides the desktop's

QString& startStyle() {
    static QString name;
    return name;
}

// Fusion outlines a check box in a shade of the window colour, which on our dark base leaves an
// unchecked box invisible (the lists' check columns among them): the box gets a gray frame. It
// also shades a checked button only a little darker than the button colour, which on the dark
// base cannot be told from an unchecked one: a checked button gets a tint of the highlight.
class DarkStyle : public QProxyStyle {
  public:
    DarkStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if ((element == PE_PanelButtonTool || element == PE_PanelButtonCommand) &&
            (option->state & State_On)) {
            QColor tint = option->palette.color(QPalette::Highlight);
            tint.setAlpha(option->state & State_Enabled ? 110 : 50);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing, true);
            painter->setPen(Qt::NoPen);
            painter->setBrush(tint);
            painter->drawRoundedRect(QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5), 2, 2);
            painter->restore();
            return;
        }
        if (element != PE_IndicatorCheckBox)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(option->palette.color(QPalette::Disabled, QPalette::WindowText));
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
};

}  // namespace

QPalette darkPalette() {
    QPalette p;
    const QColor window(0x30, 0x30, 0x30), base(0x20, 0x20, 0x20), text(Qt::white);
    const QColor gray(0x80, 0x80, 0x80);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2a, 0x2a));
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0xa0, 0xa0, 0xa4));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(0xef, 0x53, 0x50));
    p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x40));
    p.setColor(QPalette::Mid, QColor(0x28, 0x28, 0x28));
    p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(0x00, 0x78, 0xd7));
    p.setColor(QPalette::HighlightedText, text);
    p.setColor(QPalette::Link, QColor(0x4a, 0xa3, 0xf0));
    p.setColor(QPalette::LinkVisited, QColor(0xb4, 0x8e, 0xf0));
    for (const auto role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        p.setColor(QPalette::Disabled, role, gray);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x40, 0x40, 0x40));
    return p;
}

bool isDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

void applyStyle(bool dark) {
    if (startStyle().isEmpty())
        startStyle() = QApplication::style()->name();
    if (dark)
        QApplication::setStyle(new DarkStyle);
    else if (!QApplication::setStyle(startStyle()))
        qWarning("style %s is not available", qUtf8Printable(startStyle()));
    // An empty palette takes every colour from the desktop again, and follows its changes.
    QApplication::setPalette(dark ? darkPalette() : QPalette());
    darkApplied = dark;
}

bool systemIsDark() {
    if (!darkApplied)
        return isDarkPalette(QGuiApplication::palette());
    // Our palette hides the desktop's; take it away for the reading. Widgets repaint later, once.
    QApplication::setPalette(QPalette());
    const bool dark = isDarkPalette(QGuiApplication::palette());
    QApplication::setPalette(darkPalette());
    return dark;
}

}  // namespace kit
