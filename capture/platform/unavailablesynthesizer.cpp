#include "capture/platform/speechsynthesizer.h"

namespace pelorin {

bool UnavailableSynthesizer::say(const QString &, QString *error)
{
    if (error)
        *error = QStringLiteral("无法初始化 espeak-ng 语音引擎（libespeak-ng）");
    return false;
}

bool UnavailableSynthesizer::record(const QString &, SpokenAudio *, QString *error)
{
    return say(QString(), error);
}

} // namespace pelorin
