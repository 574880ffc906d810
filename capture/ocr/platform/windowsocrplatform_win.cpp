// The system OCR of the Windows build. Windows.Media.Ocr is a Windows Runtime API; MinGW-w64's
// headers have no declarations for it, so this build offers no recognition language and the
// engine stays unavailable, with the message that tells the user what Windows would need.
// PP-OCRv4 is the engine the composite uses first in any case.

#include "capture/ocr/platform/ocrplatform.h"

namespace pelorin {

std::shared_ptr<OcrPlatform> makeSystemOcrPlatform()
{
    return makeUnavailablePlatform();
}

QString systemOcrName()
{
    return QStringLiteral("Windows.Media.Ocr");
}

QString systemOcrUnavailableMessage()
{
    return QStringLiteral("系统 OCR 不可用。请在「设置 → 时间和语言 → 语言和区域」安装中文/英文 OCR 语言包（离线组件）。");
}

} // namespace pelorin
