#pragma once

#include <QByteArray>
#include <QIconEngine>

// Draws one single-colour SVG picture (strokes and fills in "currentColor") in the colour of
// the current appearance, so that a switch between light and dark recolours every icon on the
// next paint. The disabled form is the same picture in the palette's disabled text colour at an
// opacity of 200 of 255. Main thread only.
class SvgIconEngine : public QIconEngine {
  public:
    // `alwaysDisabled` draws the disabled form in every mode: the "_Disabled" images.
    SvgIconEngine(QByteArray svg, bool alwaysDisabled);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;
    QString key() const override;
    bool isNull() override;

    // The colour `mode` draws in, under the application's palette as it is now.
    QColor colorFor(QIcon::Mode mode) const;

  private:
    QImage render(const QSize& size, QIcon::Mode mode) const;

    QByteArray svg_;
    size_t hash_;  // names the picture in the pixmap cache
    bool alwaysDisabled_;
};
