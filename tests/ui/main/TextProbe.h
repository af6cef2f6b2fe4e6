#pragma once

// What a window shows of its texts: the window is painted onto a device that keeps every text
// drawn, where it went and how much of it the clipping let through. A text is shown whole when
// nothing of it was clipped away and it was not shortened with an ellipsis.

#include <QRegion>
#include <QWidget>
#include <vector>

#include "kit/TextRecorder.h"

namespace moxel::test {

// Every text the window and its visible children draw, in the window's pixels.
inline std::vector<kit::TextRecorder::Text> textsOf(QWidget& window) {
    kit::TextRecorder recorder(window.size());
    window.render(&recorder, QPoint(), QRegion(), QWidget::DrawChildren);
    return recorder.texts();
}

}  // namespace moxel::test
