#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace pelorin {

class SpeechSynthesizer;
struct SpokenAudio;

// Speaks text (trimmed) with the process-wide voice and returns at once; a new text cuts off
// the one still being spoken. On failure error (may be null) gets the Chinese reason.
bool speak(const QString &text, QString *error);

// Reads text (trimmed) with the process-wide voice into a WAV file's bytes, without playing it
// and without needing a sound output; *voice (may be null) names the voice that read it.
bool recordSpeech(const QString &text, QByteArray *wav, QString *voice, QString *error);

// A RIFF/WAVE file of 16-bit PCM mono samples.
QByteArray wavFile(const SpokenAudio &audio);

// The process-wide voice, created on first use: espeak-ng when it can be initialised, otherwise
// one that fails every request with the initialisation message.
SpeechSynthesizer &sharedSynthesizer();

// Tests: puts a voice of their own in place of the shared one (null: the default choice again).
void setSharedSynthesizerForTesting(std::unique_ptr<SpeechSynthesizer> synthesizer);

} // namespace pelorin
