#pragma once

// The sound output a test's process finds, whatever the machine has: no PulseAudio server, and
// ALSA configured by the test alone.

#include "tests/support/testenv.h"

#include <QByteArray>
#include <QString>

namespace pelorin::test {

// ALSA without any device.
inline const QByteArray noSoundOutput = "# no devices\n";
// ALSA's null device, which takes every sample and plays nothing, as the default output.
inline const QByteArray nullSoundOutput = "pcm.!default { type null }\nctl.!default { type hw card 0 }\n";

// Read by ALSA and PulseAudio whenever a sound output is opened.
inline void useSoundOutput(const QByteArray &alsaConfiguration)
{
    static int written = 0;
    // A new file each time: ALSA reloads its configuration when the file list changes.
    const QString path = testHome() + QStringLiteral("/asound-%1.conf").arg(++written);
    writeFile(path, alsaConfiguration);
    qputenv("ALSA_CONFIG_PATH", path.toLocal8Bit());
    qputenv("PULSE_SERVER", QString(QStringLiteral("unix:") + testHome() + QStringLiteral("/no-pulse")).toLocal8Bit());
}

} // namespace pelorin::test
