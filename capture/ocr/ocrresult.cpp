#include "capture/ocr/ocrresult.h"

namespace pelorin {

void registerOcrMetaTypes()
{
    qRegisterMetaType<OcrResult>("pelorin::OcrResult");
}

} // namespace pelorin
