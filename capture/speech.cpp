#include "capture/speech.h"

#include "capture/platform/speechsynthesizer.h"

namespace pelorin {

namespace {

// Created once and kept for the rest of the run; a failed creation is not tried again.
std::unique_ptr<SpeechSynthesizer> &sharedSlot()
{
    static std::unique_ptr<SpeechSynthesizer> slot;
    return slot;
}

} // namespace

SpeechSynthesizer &sharedSynthesizer()
{
    std::unique_ptr<SpeechSynthesizer> &slot = sharedSlot();
    if (!slot) {
        slot = createSystemSynthesizer();
        if (!slot)
            slot = std::make_unique<UnavailableSynthesizer>();
    }
    return *slot;
}

void setSharedSynthesizerForTesting(std::unique_ptr<SpeechSynthesizer> synthesizer)
{
    sharedSlot() = std::move(synthesizer);
}

bool speak(const QString &text, QString *error)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        if (error)
            *error = QStringLiteral("没有可朗读的文本");
        return false;
    }
    return sharedSynthesizer().say(trimmed, error);
}

} // namespace pelorin
