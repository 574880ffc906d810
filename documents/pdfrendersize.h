#pragma once

#include <QSize>
#include <QSizeF>

namespace pelorin {

// The pixel size a page of pointSize (in points) is rendered at for recognition: dpi below 72
// counts as 72, each side at least 32 pixels, the longer side at most 2200 so that a large page
// cannot make recognition run unbounded.
QSize ocrRenderSize(const QSizeF &pointSize, int dpi);

} // namespace pelorin
