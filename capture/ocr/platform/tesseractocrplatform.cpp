#include "capture/ocr/platform/ocrplatform.h"

#include <tesseract/baseapi.h>

#include <string>
#include <utility>
#include <vector>

namespace pelorin {

namespace {

struct LanguageName
{
    const char *tesseract;
    const char *tag;
};

constexpr LanguageName kLanguages[] = {
    {"chi_sim", "zh-Hans-CN"}, {"chi_tra", "zh-Hant-TW"}, {"eng", "en-US"},  {"jpn", "ja-JP"},
    {"kor", "ko-KR"},          {"fra", "fr-FR"},          {"deu", "de-DE"},  {"spa", "es-ES"},
    {"ita", "it-IT"},          {"por", "pt-PT"},          {"rus", "ru-RU"},  {"nld", "nl-NL"},
    {"pol", "pl-PL"},          {"tur", "tr-TR"},          {"vie", "vi-VN"},  {"tha", "th-TH"},
    {"ara", "ar-SA"},          {"hin", "hi-IN"},          {"ukr", "uk-UA"},  {"ces", "cs-CZ"},
};

// Tesseract's own default when a page carries no resolution; screen captures have none, and
// leaving it unset makes Tesseract guess it per image and print a warning.
constexpr int kSourceDpi = 300;

class TesseractRecognizer : public PlatformRecognizer
{
public:
    bool init(const QString &languages)
    {
        return m_api.Init(nullptr, languages.toUtf8().constData(), tesseract::OEM_DEFAULT) == 0;
    }

    PlatformRecognition recognize(const QImage &image) override
    {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        m_api.SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, int(rgb.bytesPerLine()));
        m_api.SetSourceResolution(kSourceDpi);
        if (m_api.Recognize(nullptr) != 0)
            return {false, {}, QStringLiteral("Tesseract 无法识别该图像")};
        char *utf8 = m_api.GetUTF8Text();
        PlatformRecognition result{true, QString::fromUtf8(utf8), {}};
        delete[] utf8;
        m_api.Clear();
        return result;
    }

    ~TesseractRecognizer() override { m_api.End(); }

private:
    tesseract::TessBaseAPI m_api;
};

// Reads the language list once: the data folder does not change while the program runs, and a
// TessBaseAPI initialised only for this is not worth keeping.
QStringList readInstalledLanguages()
{
    tesseract::TessBaseAPI api;
    // The list comes from the data folder that Init settles on; Init fails when English data is
    // missing but the folder is set all the same.
    api.Init(nullptr, "eng", tesseract::OEM_DEFAULT);
    std::vector<std::string> names;
    api.GetAvailableLanguagesAsVector(&names);
    api.End();
    QStringList tags;
    for (const std::string &name : names) {
        const QString tag = tagForTesseractLanguage(QString::fromStdString(name));
        if (!tag.isEmpty() && !tags.contains(tag))
            tags << tag;
    }
    return tags;
}

class TesseractPlatform : public OcrPlatform
{
public:
    TesseractPlatform() : m_languages(readInstalledLanguages()) {}

    QStringList availableLanguages() const override { return m_languages; }

    std::unique_ptr<PlatformRecognizer> createRecognizer(const QString &tag) const override
    {
        if (!m_languages.contains(tag))
            return {};
        auto recognizer = std::make_unique<TesseractRecognizer>();
        if (!recognizer->init(tesseractLanguagesFor(tag, m_languages)))
            return {};
        return recognizer;
    }

private:
    const QStringList m_languages;
};

} // namespace

QString tagForTesseractLanguage(const QString &language)
{
    for (const LanguageName &name : kLanguages) {
        if (language == QLatin1String(name.tesseract))
            return QString::fromLatin1(name.tag);
    }
    return {};
}

QString tesseractLanguageForTag(const QString &tag)
{
    for (const LanguageName &name : kLanguages) {
        if (tag == QLatin1String(name.tag))
            return QString::fromLatin1(name.tesseract);
    }
    return {};
}

QString tesseractLanguagesFor(const QString &tag, const QStringList &available)
{
    QString languages = tesseractLanguageForTag(tag);
    // Chinese text on screen is full of Latin words and numbers, which the English data reads
    // better than the Chinese data alone.
    const QString english = QStringLiteral("en-US");
    if (tag.startsWith(QLatin1String("zh-")) && available.contains(english))
        languages += QLatin1Char('+') + tesseractLanguageForTag(english);
    return languages;
}

std::shared_ptr<OcrPlatform> makeTesseractPlatform()
{
    return std::make_shared<TesseractPlatform>();
}

std::shared_ptr<OcrPlatform> makeSystemOcrPlatform()
{
    return makeTesseractPlatform();
}

QString systemOcrName()
{
    return QStringLiteral("Tesseract");
}

QString systemOcrUnavailableMessage()
{
    return QStringLiteral("系统 OCR 不可用。请安装 Tesseract 的中文/英文语言包"
                          "（tesseract-ocr-chi-sim、tesseract-ocr-eng）。");
}

} // namespace pelorin
