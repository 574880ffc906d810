#pragma once

#include <QString>

#include <memory>

namespace pelorin {

class SpeechSynthesizer;

// Speaks text (trimmed) with the process-wide voice and returns at once; a new text cuts off
// the one still being spoken. On failure error (may be null) gets the Chinese reason.
bool speak(const QString &text, QString *error);

// The process-wide voice, created on first use: espeak-ng when it can be initialised, otherwise
// one that fails every request with the initialisation message.
SpeechSynthesizer &sharedSynthesizer();

// Tests: puts a voice of their own in place of the shared one (null: the default choice again).
void setSharedSynthesizerForTesting(std::unique_ptr<SpeechSynthesizer> synthesizer);

} // namespace pelorin
