#include "capture/platform/speechsynthesizer.h"

namespace pelorin {

bool UnavailableSynthesizer::say(const QString &, QString *error)
{
    if (error)
        *error = systemSynthesizerUnavailableText();
    return false;
}

bool UnavailableSynthesizer::record(const QString &, SpokenAudio *, QString *error)
{
    return say(QString(), error);
}

} // namespace pelorin
