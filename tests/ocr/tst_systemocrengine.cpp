#include "capture/ocr/systemocrengine.h"
#include "tests/ocr/renderedtext.h"
#include "tests/support/testenv.h"

#include <QSignalSpy>

using namespace pelorin;

namespace {

// A machine whose recogniser languages are the given tags; recognition is never reached.
class ListedPlatform : public OcrPlatform
{
public:
    explicit ListedPlatform(QStringList tags) : m_tags(std::move(tags)) {}
    QStringList availableLanguages() const override { return m_tags; }
    std::unique_ptr<PlatformRecognizer> createRecognizer(const QString &) const override { return {}; }

private:
    QStringList m_tags;
};

const QString kNothingRecognised = QStringLiteral("未识别到文字，请框选更清晰的文字区域");

} // namespace

class TestSystemOcrEngine : public QObject
{
    Q_OBJECT

private slots:
    void languageChoice_data()
    {
        QTest::addColumn<QStringList>("available");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("Chinese wins over an English listed first")
            << QStringList{"en-US", "zh-Hans-CN"} << "zh-Hans-CN";
        QTest::newRow("list order decides among Chinese tags")
            << QStringList{"ja-JP", "zh-CN", "zh-Hans-CN"} << "zh-CN";
        QTest::newRow("traditional Chinese is not simplified") << QStringList{"zh-Hant-TW", "en"} << "en";
        QTest::newRow("English before any other") << QStringList{"fr-FR", "en-US"} << "en-US";
        QTest::newRow("only Japanese") << QStringList{"ja-JP"} << "ja-JP";
        QTest::newRow("otherwise the first") << QStringList{"ko-KR", "ja-JP"} << "ko-KR";
        QTest::newRow("none") << QStringList{} << QString();
    }

    void languageChoice()
    {
        QFETCH(QStringList, available);
        QFETCH(QString, chosen);
        QCOMPARE(SystemOcrEngine::chooseLanguage(available), chosen);
        SystemOcrEngine engine(std::make_shared<ListedPlatform>(available));
        QCOMPARE(engine.isReady(), !chosen.isEmpty());
        QCOMPARE(engine.languageTag(), chosen);
        QCOMPARE(engine.name(), chosen.isEmpty() ? QStringLiteral("Tesseract (unavailable)")
                                                 : QStringLiteral("Tesseract (%1)").arg(chosen));
    }

    void withoutLanguagesTheRecognitionNamesTheLanguagePackages()
    {
        SystemOcrEngine engine(makeUnavailablePlatform());
        const OcrResult r = engine.recognizeSync(test::blankImage());
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("系统 OCR 不可用。请安装 Tesseract 的中文/英文语言包"
                                         "（tesseract-ocr-chi-sim、tesseract-ocr-eng）。"));
        QCOMPARE(engine.recognizeSync(QImage()).error, QStringLiteral("截图为空"));
    }

    void noRecogniserForTheChosenLanguage()
    {
        SystemOcrEngine engine(std::make_shared<ListedPlatform>(QStringList{"en-US"}));
        QCOMPARE(engine.recognizeSync(test::blankImage()).error, QStringLiteral("无法创建 OCR 引擎"));
    }

    void installedTesseractLanguages()
    {
        const QStringList tags = makeTesseractPlatform()->availableLanguages();
        QVERIFY2(tags.contains("zh-Hans-CN") && tags.contains("en-US"), qPrintable(tags.join(',')));
        QCOMPARE(tagForTesseractLanguage("chi_tra"), QStringLiteral("zh-Hant-TW"));
        QCOMPARE(tesseractLanguageForTag("ja-JP"), QStringLiteral("jpn"));
        QCOMPARE(tagForTesseractLanguage("osd"), QString());
    }

    void chineseIsReadTogetherWithEnglish_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QStringList>("available");
        QTest::addColumn<QString>("languages");
        QTest::newRow("simplified with English") << "zh-Hans-CN" << QStringList{"zh-Hans-CN", "en-US"}
                                                 << "chi_sim+eng";
        QTest::newRow("simplified alone") << "zh-Hans-CN" << QStringList{"zh-Hans-CN"} << "chi_sim";
        QTest::newRow("traditional with English") << "zh-Hant-TW" << QStringList{"en-US", "zh-Hant-TW"}
                                                  << "chi_tra+eng";
        QTest::newRow("English") << "en-US" << QStringList{"zh-Hans-CN", "en-US"} << "eng";
        QTest::newRow("Japanese stays alone") << "ja-JP" << QStringList{"ja-JP", "en-US"} << "jpn";
    }

    void chineseIsReadTogetherWithEnglish()
    {
        QFETCH(QString, tag);
        QFETCH(QStringList, available);
        QFETCH(QString, languages);
        QCOMPARE(tesseractLanguagesFor(tag, available), languages);
    }

    void recognition_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blank") << test::blankImage() << false << kNothingRecognised;
        QTest::newRow("English") << test::renderText({"Hello world"}) << true << "Hello world";
        QTest::newRow("Chinese") << test::renderText({"今天天气很好"}) << true << "今天天气很好";
        // The spaces are the line's own, none put between the Chinese characters.
        QTest::newRow("mixed") << test::renderText({"打开 Settings 页面"}) << true << "打开 Settings 页面";
    }

    void recognition()
    {
        QFETCH(QImage, image);
        QFETCH(bool, ok);
        QFETCH(QString, expected);
        SystemOcrEngine engine;
        QCOMPARE(engine.name(), QStringLiteral("Tesseract (zh-Hans-CN)"));
        const OcrResult r = engine.recognizeSync(image);
        QCOMPARE(r.ok, ok);
        QCOMPARE(ok ? r.text : r.error, expected);
    }
};

PELORIN_TEST_MAIN(TestSystemOcrEngine)
#include "tst_systemocrengine.moc"
