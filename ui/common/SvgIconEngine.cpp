/*
 * Turns one SVG text into pixmaps of a wanted size and colour. Both paint and pixmap go through
 * scaledPixmap, which looks in the application-wide QPixmapCache and calls render only on a miss.
 * colorFor decides the colour for the cache key and for the drawing alike, so the two must go on
 * using the same function.
 */
#include "ui/common/SvgIconEngine.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace {

constexpr int kDisabledOpacity = 200;  // of 255

}  // namespace

// The hash is taken from svg_, not from the parameter, which has been moved from by then. This
// relies on svg_ being declared before hash_.
SvgIconEngine::SvgIconEngine(QByteArray svg, bool alwaysDisabled)
    : svg_(std::move(svg)), hash_(qHash(svg_)), alwaysDisabled_(alwaysDisabled) {}

QColor SvgIconEngine::colorFor(QIcon::Mode mode) const {
    const QPalette palette = QGuiApplication::palette();
    if (alwaysDisabled_ || mode == QIcon::Disabled) {
        QColor gray = palette.color(QPalette::Disabled, QPalette::WindowText);
        gray.setAlpha(kDisabledOpacity);
        return gray;
    }
    if (mode == QIcon::Selected)
        return palette.color(QPalette::HighlightedText);
    return palette.color(QPalette::WindowText);
}

QImage SvgIconEngine::render(const QSize& size, QIcon::Mode mode) const {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // A painter cannot be opened on an empty image, so this returns before one is made.
    if (size.isEmpty())
        return image;
    const QColor color = colorFor(mode);
    QByteArray svg = svg_;
    // The HexRgb name drops the alpha, so the painter's opacity brings it back: 200 of 255 draws
    // at about 0.78.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    QPainter painter(&image);
    painter.setOpacity(color.alphaF());
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

void SvgIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                          QIcon::State state) {
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, ratio));
}

QPixmap SvgIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    return scaledPixmap(size, mode, state, 1.0);
}

QPixmap SvgIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State /*state*/,
                                    qreal scale) {
    // Counted in device pixels: 18x18 at scale 2 is rendered as 36x36.
    const QSize pixels = size * scale;
    // The colour is part of the key: an appearance switch finds no stale picture.
    const QString cacheKey = QStringLiteral("moxel-svg:%1:%2x%3:%4")
                                 .arg(hash_)
                                 .arg(pixels.width())
                                 .arg(pixels.height())
                                 .arg(colorFor(mode).rgba());
    QPixmap pixmap;
    if (!QPixmapCache::find(cacheKey, &pixmap)) {
        pixmap = QPixmap::fromImage(render(pixels, mode));
        QPixmapCache::insert(cacheKey, pixmap);
    }
    // The scale is not in the key, so 36x36 at 1 and 18x18 at 2 share one entry. The ratio is
    // therefore set on the local copy after every lookup.
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

QSize SvgIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State) {
    return size;
}

QIconEngine* SvgIconEngine::clone() const {
    return new SvgIconEngine(svg_, alwaysDisabled_);
}

QString SvgIconEngine::key() const {
    return QStringLiteral("moxel-svg");
}

bool SvgIconEngine::isNull() {
    return svg_.isEmpty();
}
