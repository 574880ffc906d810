#include "capture/platform/speechsynthesizer.h"

namespace pelorin {

bool UnavailableSynthesizer::say(const QString &, QString *error)
{
    if (error)
        *error = systemSynthesizerUnavailableText();
    return false;
}

} // namespace pelorin
