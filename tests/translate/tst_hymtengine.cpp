#include "translate/hymtengine.h"
#include "translate/modelfilecheck.h"
#include "translate/prompts.h"
#include "tests/support/gguf/testmodels.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

using namespace pelorin;

namespace {

const QString missingModel = QStringLiteral(
    "未找到模型：请将 Hy-MT2-1.8B-Q4_K_M.gguf（≈1.1GB，Linux-x64 捆绑的 llama.cpp 可用）放到 models/ 或 ~/.qttest/share/Pelorin/models/（默认不上网，需手动拷贝）");
const QString busyAsync = QStringLiteral("上一次推理尚未完成，请稍候");
const QString busySync = QStringLiteral("引擎忙碌");
const QString emptyText = QStringLiteral("没有可翻译的文本");
const QString contextFull = QStringLiteral("上下文长度不足，请缩短原文");
const QString answer = QString::fromUtf8(gguf::tinyAnswer);

QString model(const QString &name)
{
    return QStringLiteral(PELORIN_TEST_GGUF_DIR "/") + name;
}

QString readyText(const QString &name, int layers)
{
    return QStringLiteral("已就绪 · %1 · GPU层%2 · 本地 llama.cpp · 默认不上网").arg(name).arg(layers);
}

TranslateRequest request(const QString &text)
{
    TranslateRequest r;
    r.text = text;
    return r;
}

TranslateResult resultAt(const QSignalSpy &spy, int i)
{
    return spy.at(i).at(0).value<TranslateResult>();
}

// In the tiny vocabulary every byte is a token. The chat template adds <s>, <|im_start|>,
// "user\n", <|im_end|>, "\n", <|im_start|> and "assistant\n"; the fallback adds <s> and "\n".
constexpr int chatOverhead = 20;
constexpr int fallbackOverhead = 2;

// An English text whose translation prompt comes to `tokens` tokens.
QString textForTokens(int tokens, int overhead)
{
    const int prompt = int(buildTranslatePrompt(QString(), Language::English, Language::Auto, 0, {}).toUtf8().size());
    return QString(tokens - overhead - prompt, QLatin1Char('a'));
}

// Status texts in the order they were sent, from whichever thread sent them.
class StatusLog : public QObject
{
public:
    explicit StatusLog(HyMtEngine *engine)
    {
        connect(engine, &HyMtEngine::statusChanged, this, [this](const QString &text) {
            {
                QMutexLocker lock(&mutex);
                texts << text;
            }
            if (text == blockOn)
                gate.acquire();
        }, Qt::DirectConnection);
    }
    QStringList all() const
    {
        QMutexLocker lock(&mutex);
        return texts;
    }

    QString blockOn;    // the loading thread that sends this text stops until gate is released
    QSemaphore gate;

private:
    mutable QMutex mutex;
    QStringList texts;
};

} // namespace

class TestHyMtEngine : public QObject
{
    Q_OBJECT

    QTemporaryDir modelsDir;
    QString endlessWithoutTemplate;

private Q_SLOTS:
    void initTestCase()
    {
        registerTranslateMetaTypes();
        setModelCheckProgramForTesting(QStringLiteral(PELORIN_MODELCHECK));
        QVERIFY2(QFile::exists(model("tiny.gguf")), "the gguf_models fixture has not run");
        // The endless model with a template llama.cpp cannot apply: the prompt goes bare.
        gguf::ModelRecipe recipe;
        recipe.chatTemplate = "{{ this is not a template llama.cpp knows }}";
        recipe.biases = {{gguf::byteToken(gguf::endlessPiece), 1.0f}, {"</s>", -1.0f}, {"<|im_end|>", -1.0f}};
        endlessWithoutTemplate = modelsDir.filePath("endless-notemplate.gguf");
        QVERIFY(gguf::writeModel(endlessWithoutTemplate.toStdString(), recipe));
    }

    void constructedWithoutModel()
    {
        HyMtEngine engine;
        QVERIFY(!engine.isReady());
        QCOMPARE(engine.status(), QStringLiteral("未加载模型"));

        QSignalSpy answers(&engine, &HyMtEngine::translateFinished);
        engine.translate(request("hello"));
        QCOMPARE(answers.size(), 1);   // answered before translate returned
        QCOMPARE(resultAt(answers, 0).error, QStringLiteral("未加载模型"));
        QCOMPARE(engine.translateSync(request("hello")).error, QStringLiteral("未加载模型"));
    }

    void loadSucceeds_data()
    {
        QTest::addColumn<int>("layers");
        QTest::newRow("cpu only") << 0;
        QTest::newRow("gpu layers asked for") << 3;
    }
    void loadSucceeds()
    {
        QFETCH(int, layers);
        HyMtEngine engine;
        engine.setGpuLayers(layers);
        QSignalSpy status(&engine, &HyMtEngine::statusChanged);
        QSignalSpy ready(&engine, &HyMtEngine::readyChanged);

        QVERIFY(engine.loadModel(model("tiny.gguf")));
        QVERIFY(engine.isReady());
        QCOMPARE(status.size(), 2);
        QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("正在加载模型：tiny.gguf（GPU 层 %1）…").arg(layers));
        QCOMPARE(status.at(1).at(0).toString(), readyText("tiny.gguf", layers));
        QCOMPARE(engine.status(), readyText("tiny.gguf", layers));
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready.at(0).at(0).toBool(), true);
    }

    // Every kind of bad file fails with the right text, leaves the engine unusable and usable
    // again after a good load.
    void loadFails_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");   // "<dir>" makes a folder, "<none>" nothing
        QTest::addColumn<QString>("fixture");      // copied instead when set
        QTest::addColumn<bool>("missing");

        QTest::newRow("missing") << "absent.gguf" << QByteArray("<none>") << QString() << true;
        QTest::newRow("directory") << "folder.gguf" << QByteArray("<dir>") << QString() << true;
        QTest::newRow("empty") << "empty.gguf" << QByteArray() << QString() << false;
        QTest::newRow("not a gguf") << "notes.gguf" << QByteArray("just some text\n") << QString() << false;
        QTest::newRow("truncated") << "tiny-corrupt.gguf" << QByteArray() << "tiny-corrupt.gguf" << false;
        QTest::newRow("unknown architecture") << "tiny-badarch.gguf" << QByteArray() << "tiny-badarch.gguf" << false;
    }
    void loadFails()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(QString, fixture);
        QFETCH(bool, missing);

        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        if (!fixture.isEmpty()) {
            QVERIFY(QFile::copy(model(fixture), path));
        } else if (content == "<dir>") {
            QVERIFY(QDir().mkpath(path));
        } else if (content != "<none>") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }

        HyMtEngine engine;
        QVERIFY(engine.loadModel(model("tiny.gguf")));   // a failure also ends a good state
        QSignalSpy status(&engine, &HyMtEngine::statusChanged);
        QSignalSpy ready(&engine, &HyMtEngine::readyChanged);

        QVERIFY(!engine.loadModel(path));
        QVERIFY(!engine.isReady());
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready.at(0).at(0).toBool(), false);
        const QString message = engine.status();
        QCOMPARE(status.last().at(0).toString(), message);
        if (missing) {
            QCOMPARE(message, missingModel);
        } else {
            // "模型加载失败：NAME（llama.cpp's reason, on one line, at most 180 characters）"
            const QString prefix = QStringLiteral("模型加载失败：%1（").arg(fileName);
            QVERIFY2(message.startsWith(prefix) && message.endsWith(QStringLiteral("）")), qPrintable(message));
            const QString excerpt = message.mid(prefix.size()).chopped(1);
            QVERIFY(!excerpt.isEmpty());
            QVERIFY(excerpt.size() <= 180);
            QCOMPARE(excerpt, excerpt.simplified());
        }

        QSignalSpy answers(&engine, &HyMtEngine::translateFinished);
        engine.translate(request("hello"));
        QCOMPARE(answers.size(), 1);
        QCOMPARE(resultAt(answers, 0).error, message);

        QVERIFY(engine.loadModel(model("tiny.gguf")));
        QVERIFY(engine.isReady());
        QCOMPARE(engine.translateSync(request("hello")).text, answer);
    }

    void longLogIsCut()
    {
        // A file name that llama.cpp repeats in its error lines makes the log long.
        QTemporaryDir dir;
        const QString path = dir.filePath(QString(120, 'n') + ".gguf");
        QVERIFY(QFile::copy(model("tiny-corrupt.gguf"), path));
        HyMtEngine engine;
        QVERIFY(!engine.loadModel(path));
        const QString prefix = QStringLiteral("模型加载失败：%1（").arg(QFileInfo(path).fileName());
        QVERIFY(engine.status().startsWith(prefix));
        const QString excerpt = engine.status().mid(prefix.size()).chopped(1);
        QVERIFY2(excerpt.size() >= 179 && excerpt.size() <= 180, qPrintable(excerpt));   // a cut space is trimmed
    }

    void stqNames_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("stq");
        QTest::newRow("2bit") << "tiny-2bit.gguf" << true;
        QTest::newRow("upper case STQ") << "Hy-MT2-1.8B-STQ.gguf" << true;
        QTest::newRow("mixed case 2Bit") << "model-2Bit-q.gguf" << true;
        QTest::newRow("1.25") << "Hy-MT2-1.8B-1.25BIT.gguf" << true;
        QTest::newRow("same damage, other name") << "Hy-MT2-1.8B-Q4_K_M.gguf" << false;
    }
    void stqNames()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, stq);
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        QVERIFY(QFile::copy(model("tiny-2bit.gguf"), path));

        HyMtEngine engine;
        QVERIFY(!engine.loadModel(path));
        const QString stqMessage = QStringLiteral(
            "模型加载失败：%1 为 AngelSlim STQ 量化，当前 Linux-x64 捆绑的 llama.cpp 无法加载。"
            "请改用 models/Hy-MT2-1.8B-Q4_K_M.gguf（≈1.1GB），可用 scripts/download_hymt_q4 下载").arg(fileName);
        if (stq)
            QCOMPARE(engine.status(), stqMessage);
        else
            QVERIFY(engine.status().startsWith(QStringLiteral("模型加载失败：%1（").arg(fileName)));
    }

    // Async: empty text before busy and ready. Sync: busy, then ready, then empty text.
    void refusalOrder_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("asyncError");
        QTest::addColumn<QString>("syncError");
        QTest::newRow("empty, idle") << true << false << "" << emptyText << emptyText;
        QTest::newRow("white space, idle") << true << false << " \n\t " << emptyText << emptyText;
        QTest::newRow("empty, busy") << true << true << "  " << emptyText << busySync;
        QTest::newRow("text, busy") << true << true << "hello" << busyAsync << busySync;
        QTest::newRow("empty, no model") << false << false << "" << emptyText << "未加载模型";
    }
    void refusalOrder()
    {
        QFETCH(bool, loaded);
        QFETCH(bool, busy);
        QFETCH(QString, text);
        QFETCH(QString, asyncError);
        QFETCH(QString, syncError);

        HyMtEngine engine;
        if (loaded)
            QVERIFY(engine.loadModel(model("tiny.gguf")));
        QSignalSpy answers(&engine, &HyMtEngine::translateFinished);
        if (busy)
            engine.translate(request("first"));   // busy until its answer is handed out

        const int before = answers.size();
        engine.translate(request(text));
        QCOMPARE(answers.size(), before + 1);
        QCOMPARE(resultAt(answers, before).error, asyncError);
        QVERIFY(resultAt(answers, before).text.isEmpty());
        QCOMPARE(engine.translateSync(request(text)).error, syncError);

        if (busy) {   // the first request still completes
            QTRY_COMPARE(answers.size(), before + 2);
            QCOMPARE(resultAt(answers, before + 1).text, answer);
        }
    }

    void busyRefusalComesFirst()
    {
        HyMtEngine engine;
        QVERIFY(engine.loadModel(model("tiny.gguf")));
        QSignalSpy translations(&engine, &HyMtEngine::translateFinished);
        QSignalSpy examples(&engine, &HyMtEngine::examplesFinished);

        engine.translate(request("first"));
        QCOMPARE(translations.size(), 0);
        engine.translate(request("second"));
        engine.generateExamples("word", "gloss");
        QCOMPARE(translations.size(), 1);
        QCOMPARE(resultAt(translations, 0).error, busyAsync);
        QCOMPARE(examples.size(), 1);
        QCOMPARE(resultAt(examples, 0).error, busyAsync);

        QVERIFY(translations.wait());
        const TranslateResult first = resultAt(translations, 1);
        QVERIFY(first.ok);
        QCOMPARE(first.text, answer);
        QVERIFY(first.error.isEmpty());
        QCOMPARE(examples.size(), 1);
    }

    // The engine stays busy until the answer is handed out on its own thread, even when the
    // inference thread is long done: there is never more than one answer outstanding.
    void busyUntilTheAnswerIsOut()
    {
        HyMtEngine engine;
        QVERIFY(engine.loadModel(model("tiny.gguf")));
        QSignalSpy answers(&engine, &HyMtEngine::translateFinished);
        engine.translate(request("first"));
        QThread::msleep(300);   // the tiny model answers in a few milliseconds; no events run here
        QCOMPARE(engine.translateSync(request("second")).error, busySync);
        engine.translate(request("third"));
        QCOMPARE(answers.size(), 1);
        QCOMPARE(resultAt(answers, 0).error, busyAsync);

        QTRY_COMPARE(answers.size(), 2);
        QCOMPARE(resultAt(answers, 1).text, answer);
        QCOMPARE(engine.translateSync(request("fourth")).text, answer);
    }

    void examplesAnswerOnTheirOwnSignal()
    {
        HyMtEngine engine;
        QSignalSpy translations(&engine, &HyMtEngine::translateFinished);
        QSignalSpy examples(&engine, &HyMtEngine::examplesFinished);
        engine.generateExamples(" \t", "gloss");
        QCOMPARE(examples.size(), 1);
        QCOMPARE(resultAt(examples, 0).error, QStringLiteral("没有可生成例句的单词"));
        engine.generateExamples("word", "");
        QCOMPARE(resultAt(examples, 1).error, QStringLiteral("未加载模型"));

        QVERIFY(engine.loadModel(model("tiny.gguf")));
        engine.generateExamples("word", "");
        QVERIFY(examples.wait());
        QCOMPARE(resultAt(examples, 2).text, answer);
        QCOMPARE(translations.size(), 0);
    }

    void generationEnds_data()
    {
        QTest::addColumn<QString>("modelName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        // "你" arrives as three byte tokens and is decoded once, at the end.
        QTest::newRow("split character") << "tiny.gguf" << answer << "";
        QTest::newRow("template not applicable") << "tiny-notemplate.gguf" << answer << "";
        QTest::newRow("ends at once") << "tiny-eos.gguf" << "" << "模型未产出译文";
        QTest::newRow("never ends") << "tiny-endless.gguf" << QString(1024, QLatin1Char(gguf::endlessPiece)) << "";
    }
    void generationEnds()
    {
        QFETCH(QString, modelName);
        QFETCH(QString, text);
        QFETCH(QString, error);
        HyMtEngine engine;
        QVERIFY(engine.loadModel(model(modelName)));
        const TranslateResult result = engine.translateSync(request("你好，世界"));
        QCOMPARE(result.text, text);
        QCOMPARE(result.error, error);
        QCOMPARE(result.ok, error.isEmpty());
    }

    // A prompt of 4096 tokens never reaches the model; one of 4095 leaves room for one token:
    // an "x" from the endless models, while the first byte of "你" alone is no character and
    // leaves nothing to show.
    void contextLimit_data()
    {
        QTest::addColumn<QString>("modelName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("error");
        const QString one(1, QLatin1Char(gguf::endlessPiece));
        QTest::newRow("4095 tokens") << "tiny-endless.gguf" << textForTokens(4095, chatOverhead) << one << "";
        QTest::newRow("4096 tokens") << "tiny-endless.gguf" << textForTokens(4096, chatOverhead) << "" << contextFull;
        QTest::newRow("4095 tokens, a character's first byte")
            << "tiny.gguf" << textForTokens(4095, chatOverhead) << "" << contextFull;
        QTest::newRow("far too long") << "tiny.gguf" << QString(9000, 'a') << "" << contextFull;
        QTest::newRow("fallback, 4095 tokens")
            << endlessWithoutTemplate << textForTokens(4095, fallbackOverhead) << one << "";
        QTest::newRow("fallback, 4096 tokens")
            << endlessWithoutTemplate << textForTokens(4096, fallbackOverhead) << "" << contextFull;
        QTest::newRow("same text with the template")
            << "tiny-endless.gguf" << textForTokens(4095, fallbackOverhead) << "" << contextFull;
    }
    void contextLimit()
    {
        QFETCH(QString, modelName);
        QFETCH(QString, text);
        QFETCH(QString, result);
        QFETCH(QString, error);
        HyMtEngine engine;
        QVERIFY(engine.loadModel(QFileInfo(modelName).isAbsolute() ? modelName : model(modelName)));
        const TranslateResult r = engine.translateSync(request(text));
        QCOMPARE(r.text, result);
        QCOMPARE(r.error, error);
    }

    // Texts that cannot fit are refused by their length before llama.cpp tokenises them, which
    // takes time growing with the square of the length (minutes for these).
    void hugeInputIsRefusedBeforeTokenising_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("glossary");
        QString mixed;
        for (int i = 0; mixed.size() < 2000000; ++i)
            mixed += QStringLiteral("The quick brown fox %1 跳过了懒狗。 ").arg(i);
        QTest::newRow("2 MB text") << mixed << QString();
        QTest::newRow("1.8 MB glossary line") << QStringLiteral("API") << "API => " + QString(1800000, 'x');
    }
    void hugeInputIsRefusedBeforeTokenising()
    {
        QFETCH(QString, text);
        QFETCH(QString, glossary);
        HyMtEngine engine;
        QVERIFY(engine.loadModel(model("tiny.gguf")));
        TranslateRequest r = request(text);
        r.glossary = glossary;
        QCOMPARE(engine.translateSync(r).error, contextFull);
        QCOMPARE(engine.translateSync(request("Hello")).text, answer);
    }

    // Each request starts from an empty context memory: a prompt of 2100 tokens fits once, but
    // not again on top of the first.
    void requestsAreIndependent()
    {
        HyMtEngine engine;
        QVERIFY(engine.loadModel(model("tiny.gguf")));
        const TranslateRequest longRequest = request(textForTokens(2100, chatOverhead));
        QCOMPARE(engine.translateSync(longRequest).text, answer);
        QCOMPARE(engine.translateSync(longRequest).text, answer);
    }

    void unloadEndsReadiness()
    {
        HyMtEngine engine;
        QVERIFY(engine.loadModel(model("tiny.gguf")));
        QSignalSpy status(&engine, &HyMtEngine::statusChanged);
        QSignalSpy ready(&engine, &HyMtEngine::readyChanged);
        engine.unloadModel();
        QVERIFY(!engine.isReady());
        // The ready text goes with the model, and requests are refused with what is true now.
        QCOMPARE(engine.status(), QStringLiteral("未加载模型"));
        QCOMPARE(status.size(), 1);
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready.at(0).at(0).toBool(), false);
        QCOMPARE(engine.translateSync(request("hello")).error, QStringLiteral("未加载模型"));
        QVERIFY(engine.loadModel(model("tiny.gguf")));
        QCOMPARE(engine.translateSync(request("hello")).text, answer);
    }

    // A reload of a ready engine refuses requests with its loading text until the new model is
    // in, then serves them again.
    void reloadRefusesRequestsUntilLoaded()
    {
        HyMtEngine engine;
        QVERIFY(engine.loadModel(model("tiny.gguf")));
        engine.setGpuLayers(7);
        StatusLog log(&engine);
        const QString loading = QStringLiteral("正在加载模型：tiny.gguf（GPU 层 7）…");
        log.blockOn = loading;
        QSignalSpy ready(&engine, &HyMtEngine::readyChanged);
        QSignalSpy answers(&engine, &HyMtEngine::translateFinished);

        std::unique_ptr<QThread> reload(QThread::create([&] { engine.loadModel(model("tiny.gguf")); }));
        const auto finish = qScopeGuard([&] {
            log.gate.release();
            reload->wait();
        });
        reload->start();
        QTRY_VERIFY(log.all().contains(loading));   // the reload is under way, held

        QVERIFY(!engine.isReady());
        QCOMPARE(engine.status(), loading);
        engine.translate(request("hello"));
        QCOMPARE(answers.size(), 1);   // refused at once, not queued behind the load
        QCOMPARE(resultAt(answers, 0).error, loading);
        QCOMPARE(engine.translateSync(request("hello")).error, loading);

        log.gate.release();
        QVERIFY(reload->wait(10000));
        QCOMPARE(ready.size(), 1);   // read after the loading thread has ended
        QCOMPARE(ready.at(0).at(0).toBool(), true);
        QCOMPARE(engine.status(), readyText("tiny.gguf", 7));
        QCOMPARE(engine.translateSync(request("hello")).text, answer);
    }

    // A second load waits for the first: no interleaved status texts, and the model in use is
    // the one the last status names.
    void loadsDoNotOverlap()
    {
        HyMtEngine engine;
        StatusLog log(&engine);
        const QString loadingFirst = QStringLiteral("正在加载模型：tiny-endless.gguf（GPU 层 0）…");
        log.blockOn = loadingFirst;

        std::unique_ptr<QThread> first(QThread::create([&] { engine.loadModel(model("tiny-endless.gguf")); }));
        std::unique_ptr<QThread> second(QThread::create([&] { engine.loadModel(model("tiny.gguf")); }));
        const auto finish = qScopeGuard([&] {   // also when a check below fails
            log.gate.release();
            first->wait();
            second->wait();
        });
        first->start();
        QTRY_VERIFY(log.all().contains(loadingFirst));   // the first load is under way, held
        second->start();
        QThread::msleep(200);
        QCOMPARE(log.all(), QStringList{loadingFirst});   // the second has not started
        log.gate.release();
        QVERIFY(first->wait(10000));
        QVERIFY(second->wait(10000));

        QCOMPARE(log.all(), (QStringList{loadingFirst, readyText("tiny-endless.gguf", 0),
                                         QStringLiteral("正在加载模型：tiny.gguf（GPU 层 0）…"),
                                         readyText("tiny.gguf", 0)}));
        QCOMPARE(engine.translateSync(request("hello")).text, answer);
    }

    // Shutting down: a load that gives up leaves no model and its thread returns.
    void abortedWorkLoadsNothing()
    {
        HyMtEngine engine;
        engine.abortWork();
        QVERIFY(!engine.loadModel(model("tiny.gguf")));
        QVERIFY(!engine.isReady());
        QCOMPARE(engine.translateSync(request("hello")).ok, false);
    }

    // Destroying the engine while an inference thread runs, or after it posted its answer,
    // neither crashes nor delivers the answer.
    void destroyedWhileRunning_data()
    {
        QTest::addColumn<QString>("modelName");
        QTest::addColumn<int>("promptTokens");
        QTest::addColumn<int>("pauseMs");
        QTest::newRow("during generation") << "tiny-endless.gguf" << 3000 << 0;
        QTest::newRow("answer posted") << "tiny.gguf" << 300 << 300;
    }
    void destroyedWhileRunning()
    {
        QFETCH(QString, modelName);
        QFETCH(int, promptTokens);
        QFETCH(int, pauseMs);
        auto engine = std::make_unique<HyMtEngine>();
        QVERIFY(engine->loadModel(model(modelName)));
        QSignalSpy answers(engine.get(), &HyMtEngine::translateFinished);
        engine->translate(request(textForTokens(promptTokens, chatOverhead)));
        QThread::msleep(pauseMs);
        engine.reset();
        QTest::qWait(50);   // a stray queued answer would run here
        QCOMPARE(answers.size(), 0);
    }
};

PELORIN_TEST_GUILESS_MAIN(TestHyMtEngine)
#include "tst_hymtengine.moc"
