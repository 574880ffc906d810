#include "translate/prompts.h"
#include "translate/translatetypes.h"
#include "tests/support/testenv.h"

using namespace pelorin;

namespace {

const QString instructionTemplate = QStringLiteral("将以下文本翻译为%1，%2注意**只需要输出翻译后的结果，不要额外解释**");

QString instruction(const QString &target, const QString &style = {})
{
    return QString(instructionTemplate).replace("%1", target).replace("%2", style);
}

} // namespace

class TestPrompts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void detect_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("language");
        QTest::newRow("english") << "Hello world" << int(Language::English);
        QTest::newRow("chinese") << "你好" << int(Language::Chinese);
        QTest::newRow("one ideograph in english") << "the word 猫 means cat" << int(Language::Chinese);
        QTest::newRow("first of block") << QString(QChar(0x4e00)) << int(Language::Chinese);
        QTest::newRow("last of block") << QString(QChar(0x9fff)) << int(Language::Chinese);
        QTest::newRow("chinese punctuation only") << "，。！？「」" << int(Language::English);
        QTest::newRow("kana") << "ひらがなカタカナ" << int(Language::English);
        QTest::newRow("hangul") << "안녕하세요" << int(Language::English);
        QTest::newRow("extension B") << QString::fromUcs4(U"\U00020000") << int(Language::English);
        QTest::newRow("empty") << "" << int(Language::English);
    }
    void detect()
    {
        QFETCH(QString, text);
        QFETCH(int, language);
        QCOMPARE(detectLanguage(text), language);
    }

    void targetAndStyle_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("expectedInstruction");
        QTest::newRow("english auto") << "Hello" << 2 << 2 << 0 << instruction("中文");
        QTest::newRow("chinese auto") << "你好" << 2 << 2 << 0 << instruction("英语");
        QTest::newRow("explicit english source wins") << "你好" << 1 << 2 << 0 << instruction("中文");
        QTest::newRow("target english, chinese text") << "你好" << 2 << 1 << 0 << instruction("英语");
        QTest::newRow("target english, english text") << "Hello" << 2 << 1 << 0 << instruction("英语");
        QTest::newRow("target chinese") << "你好" << 2 << 0 << 0 << instruction("中文");
        QTest::newRow("technical") << "Hello" << 2 << 2 << 1
                                   << instruction("中文", "使用准确的技术术语，保持专业文档风格，");
        QTest::newRow("business") << "Hello" << 2 << 2 << 2 << instruction("中文", "使用商务正式用语，语气得体，");
        QTest::newRow("style out of range") << "Hello" << 2 << 2 << 7 << instruction("中文");
        QTest::newRow("target out of range") << "你好" << 2 << 9 << 0 << instruction("中文");
    }
    void targetAndStyle()
    {
        QFETCH(QString, text);
        QFETCH(int, source);
        QFETCH(int, target);
        QFETCH(int, style);
        QFETCH(QString, expectedInstruction);
        QCOMPARE(buildTranslatePrompt(text, source, target, style, QString()), expectedInstruction + "：\n" + text);
    }

    void plainPromptBytes()
    {
        const QByteArray expected =
            "\xe5\xb0\x86\xe4\xbb\xa5\xe4\xb8\x8b\xe6\x96\x87\xe6\x9c\xac\xe7\xbf\xbb\xe8\xaf\x91\xe4\xb8\xba"
            "\xe4\xb8\xad\xe6\x96\x87\xef\xbc\x8c\xe6\xb3\xa8\xe6\x84\x8f**\xe5\x8f\xaa\xe9\x9c\x80\xe8\xa6\x81"
            "\xe8\xbe\x93\xe5\x87\xba\xe7\xbf\xbb\xe8\xaf\x91\xe5\x90\x8e\xe7\x9a\x84\xe7\xbb\x93\xe6\x9e\x9c"
            "\xef\xbc\x8c\xe4\xb8\x8d\xe8\xa6\x81\xe9\xa2\x9d\xe5\xa4\x96\xe8\xa7\xa3\xe9\x87\x8a**\xef\xbc\x9a\n"
            "Good morning";
        QCOMPARE(buildTranslatePrompt("Good morning", 2, 2, 0, "  \n\t ").toUtf8(), expected);
    }

    void glossaryPrompt()
    {
        const QString prompt = buildTranslatePrompt("Set the API key", 2, 2, 0, "\n api key => API 密钥\nAPI => API\n");
        QCOMPARE(prompt, instruction("中文") + "。若出现术语表中的词，请优先采用给定译法：\n【术语表】\n"
                             "api key => API 密钥\nAPI => API\n【原文】\nSet the API key");
    }

    void placeholdersInUserTextStay()
    {
        // A chained .arg() would substitute "%2" inside the text with the next argument.
        QCOMPARE(buildTranslatePrompt("100%1 and %2 done", 1, 0, 1, QString()),
                 instruction("中文", "使用准确的技术术语，保持专业文档风格，") + "：\n100%1 and %2 done");
        const QString withGlossary = buildTranslatePrompt("%3 of %1", 1, 0, 0, "%1 => %2");
        QVERIFY(withGlossary.endsWith("【术语表】\n%1 => %2\n【原文】\n%3 of %1"));
        QVERIFY(buildExamplesPrompt("%2", "%1").contains("单词「%2」") );
        QVERIFY(buildExamplesPrompt("%2", "%1").contains("单词释义参考：%1\n"));
    }

    void examplesPrompt()
    {
        const QString expected = QStringLiteral(
            "你是英语学习助手。请为单词「privacy」编写 3 个简短、自然的英文例句，并给出中文翻译。单词释义参考：n. 隐私\n"
            "要求：每条例句单独成段；先英文后中文；不要编号以外的解释；不要音标；不要重复释义。输出格式严格如下：\n"
            "1. <English sentence>\n   <中文翻译>\n2. <English sentence>\n   <中文翻译>\n3. <English sentence>\n   <中文翻译>");
        QCOMPARE(buildExamplesPrompt("  privacy ", " n. 隐私 \n"), expected);
        QVERIFY(!expected.endsWith('\n'));
    }

    void examplesPromptWithoutGloss()
    {
        QVERIFY(buildExamplesPrompt("cat", "  ").contains("单词释义参考：（无释义）\n要求："));
    }

    void requestDefaults()
    {
        const TranslateRequest r;
        QCOMPARE(r.sourceLang, 2);
        QCOMPARE(r.targetLang, 2);
        QCOMPARE(r.style, 0);
        QVERIFY(r.glossary.isEmpty());
        registerTranslateMetaTypes();
        QVERIFY(QMetaType::fromName("pelorin::TranslateResult").isValid());
        QVERIFY(QMetaType::fromName("pelorin::TranslateRequest").isValid());
    }
};

PELORIN_TEST_GUILESS_MAIN(TestPrompts)
#include "tst_prompts.moc"
