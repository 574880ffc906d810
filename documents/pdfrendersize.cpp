#include "documents/pdfrendersize.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {

constexpr int kMinSide = 32;
constexpr int kMaxSide = 2200;

// Nearest integer, halves away from zero, and never below the smallest side. A nonsensical
// page size is held to a bound first so the rounding stays defined.
int side(double pixels)
{
    if (!(pixels < 1e9))
        pixels = 1e9;
    return std::max(kMinSide, int(std::lround(pixels)));
}

} // namespace

QSize ocrRenderSize(const QSizeF &pointSize, int dpi)
{
    const double scale = std::max(dpi, 72) / 72.0;
    int width = side(pointSize.width() * scale);
    int height = side(pointSize.height() * scale);
    const int longer = std::max(width, height);
    if (longer > kMaxSide) {
        const double shrink = double(kMaxSide) / longer;
        width = side(width * shrink);
        height = side(height * shrink);
    }
    return {width, height};
}

} // namespace pelorin
