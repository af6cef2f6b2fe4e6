/*
 * A paint device that draws nothing and instead lists what a QPainter sends it. The painter gets
 * its engine from paintEngine(), and each text, pixmap, polygon or path it draws ends in
 * Engine::record, which stores the content with its bounds and the visible area, both in device
 * coordinates. Entries keep the painting order and pile up over successive painters until clear().
 */
#include "kit/TextRecorder.h"

#include <QGuiApplication>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPolygonF>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTextItem>
#include <climits>

namespace kit {

class TextRecorder::Engine : public QPaintEngine {
  public:
    // With every feature claimed, QPainter hands over shapes and clips without emulating them, so
    // record() has to apply the transform itself.
    Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    // A picture takes room as a text does: kept as kPicture.
    void drawPixmap(const QRectF& target, const QPixmap&, const QRectF&) override {
        record(QString(TextRecorder::kPicture), target);
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override {
        record(QString(TextRecorder::kPicture), QPolygonF(QList<QPointF>(points, points + count))
                                                    .boundingRect());
    }
    void drawPath(const QPainterPath& path) override {
        record(QString(TextRecorder::kPicture), path.boundingRect());
    }
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        // The point given is the baseline's left end, so the top lies one ascent higher: y 20 with
        // ascent 12 and descent 3 gives a box from 8 to 23.
        record(item.text(), QRectF(at.x(), at.y() - item.ascent(), item.width(),
                                   item.ascent() + item.descent()));
    }
    void record(const QString& text, const QRectF& logical) {
        QPainter* p = painter();
        const QTransform toDevice = p->deviceTransform();
        // An empty system clip means no limit, so the painter's own clip then counts alone.
        QRegion visible = systemClip();
        if (p->hasClipping()) {
            const QRegion clip = toDevice.map(p->clipRegion());
            visible = visible.isEmpty() ? clip : visible.intersected(clip);
        }
        // Without either clip the whole device is visible; a painter clip that leaves nothing
        // gives an empty rectangle instead.
        texts.push_back({text, toDevice.mapRect(logical),
                         visible.isEmpty() && !p->hasClipping() ? QRectF(QPointF(), size)
                                                                : QRectF(visible.boundingRect())});
    }
    Type type() const override { return QPaintEngine::User; }

    QSize size;
    std::vector<TextRecorder::Text> texts;
};

TextRecorder::TextRecorder(QSize size) : size_(size), engine_(std::make_unique<Engine>()) {
    engine_->size = size;
}

TextRecorder::~TextRecorder() = default;

const std::vector<TextRecorder::Text>& TextRecorder::texts() const {
    return engine_->texts;
}

void TextRecorder::clear() {
    engine_->texts.clear();
}

QPaintEngine* TextRecorder::paintEngine() const {
    return engine_.get();
}

int TextRecorder::metric(PaintDeviceMetric metric) const {
    switch (metric) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmWidthMM:
            // Millimetres at 96 dots per inch, 25.4 mm each: 960 pixels give 254, whatever
            // resolution the screen reports below.
            return size_.width() * 254 / 960;
        case PdmHeightMM:
            return size_.height() * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: {
            // The screen's: fonts measure here as they do on it.
            const QScreen* screen = QGuiApplication::primaryScreen();
            return screen ? qRound(screen->logicalDotsPerInch()) : 96;
        }
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        default:
            return 0;
    }
}

}  // namespace kit
