#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>

namespace pelorin {

// What the system OCR engine needs of the machine's own text recognition: the languages it can
// read (as BCP-47 tags), a recogniser for one of them, and recognition of an image. Failures are
// values; nothing is thrown out of this layer.
struct PlatformRecognition
{
    bool ok = false;
    QString text;  // the recogniser's full text, lines joined as it joins them, untrimmed
    QString error; // the recogniser's own message when ok is false
};

class PlatformRecognizer
{
public:
    virtual ~PlatformRecognizer() = default;
    virtual PlatformRecognition recognize(const QImage &image) = 0;
};

// A platform is shared by the requests of one engine, each on its own thread: availableLanguages
// and createRecognizer must be safe to call concurrently. A recogniser belongs to one thread.
class OcrPlatform
{
public:
    virtual ~OcrPlatform() = default;
    virtual QStringList availableLanguages() const = 0;
    // None when the tag is not one of availableLanguages() or its data cannot be loaded.
    virtual std::unique_ptr<PlatformRecognizer> createRecognizer(const QString &tag) const = 0;
};

// The machine's own recognition: Tesseract on Linux; on Windows the Windows.Media.Ocr engine's
// place, which this build cannot reach (it has no interface declarations for it), so none.
std::shared_ptr<OcrPlatform> makeSystemOcrPlatform();
// Its name as the status display shows it ("Tesseract", "Windows.Media.Ocr"), and what a request
// is told when the machine has no recognition language for it.
QString systemOcrName();
QString systemOcrUnavailableMessage();
// Tesseract with the language data installed in its default data folder.
std::shared_ptr<OcrPlatform> makeTesseractPlatform();
// A platform without any recognition language, for machines (and tests) without Tesseract data.
std::shared_ptr<OcrPlatform> makeUnavailablePlatform();

// Tesseract language data names and BCP-47 tags; empty when the name or tag is not in the table.
QString tagForTesseractLanguage(const QString &language);
QString tesseractLanguageForTag(const QString &tag);
// The Tesseract language string a recogniser for the tag loads, given the available tags.
QString tesseractLanguagesFor(const QString &tag, const QStringList &available);

} // namespace pelorin
