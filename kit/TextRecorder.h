#pragma once

// A paint device that draws nothing and keeps every text and picture drawn on it: the text,
// where the whole of it went, and the part of the device the clipping let through around it (in
// the device's pixels). Fonts measure on it as on the screen. For measuring what a painting shows of its
// texts. Main thread only.

#include <QPaintDevice>
#include <QRectF>
#include <QSize>
#include <QString>
#include <memory>
#include <vector>

namespace kit {

class TextRecorder : public QPaintDevice {
  public:
    // The text kept for a picture, a line or a shape drawn: they take room beside the texts.
    static constexpr QChar kPicture{0xFFFC};

    struct Text {
        QString text;
        QRectF drawn;
        QRectF shown;
    };

    explicit TextRecorder(QSize size);
    ~TextRecorder() override;

    const std::vector<Text>& texts() const;
    void clear();

    QPaintEngine* paintEngine() const override;

  protected:
    int metric(PaintDeviceMetric metric) const override;

  private:
    class Engine;
    QSize size_;
    std::unique_ptr<Engine> engine_;
};

}  // namespace kit
