#include "capture/ocr/platform/ocrplatform.h"

namespace pelorin {

namespace {

class UnavailablePlatform : public OcrPlatform
{
public:
    QStringList availableLanguages() const override { return {}; }
    std::unique_ptr<PlatformRecognizer> createRecognizer(const QString &) const override { return {}; }
};

} // namespace

std::shared_ptr<OcrPlatform> makeUnavailablePlatform()
{
    return std::make_shared<UnavailablePlatform>();
}

} // namespace pelorin
