// Answers as the model writes them: partial answers, stopping, and the prompt's shared beginning
// kept from one request to the next. On real llama.cpp with the tiny test models.
#include "translate/hymtengine.h"
#include "translate/llamaruntime.h"
#include "translate/modelfilecheck.h"
#include "tests/support/gguf/ggufmodel.h"
#include "tests/support/gguf/testmodels.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

using namespace pelorin;

namespace {

const QString stoppedText = QStringLiteral("已停止生成");
const QChar replacement(0xFFFD);

QString model(const QString &name)
{
    return QStringLiteral(PELORIN_TEST_GGUF_DIR "/") + name;
}

TranslateRequest request(const QString &text)
{
    TranslateRequest r;
    r.text = text;
    r.id = newRequestId();
    return r;
}

// Everything an engine answers, in the order it arrives: partial answers as "P", final ones as
// "F", each with the request's id.
struct Event
{
    char kind;
    RequestId id;
    QString text;
    TranslateResult result;
};

class AnswerLog : public QObject
{
public:
    explicit AnswerLog(HyMtEngine *engine)
    {
        const auto partial = [this](RequestId id, const QString &text) { events.append({'P', id, text, {}}); };
        const auto final = [this](const TranslateResult &result) {
            events.append({'F', result.requestId, {}, result});
        };
        connect(engine, &HyMtEngine::translatePartial, this, partial);
        connect(engine, &HyMtEngine::examplesPartial, this, partial);
        connect(engine, &HyMtEngine::translateFinished, this, final);
        connect(engine, &HyMtEngine::examplesFinished, this, final);
    }

    QStringList partials(RequestId id) const
    {
        QStringList texts;
        for (const Event &e : events)
            if (e.kind == 'P' && e.id == id)
                texts << e.text;
        return texts;
    }
    const TranslateResult *final(RequestId id) const
    {
        for (const Event &e : events)
            if (e.kind == 'F' && e.id == id)
                return &e.result;
        return nullptr;
    }
    bool waitForFinal(RequestId id) const
    {
        return QTest::qWaitFor([&] { return final(id) != nullptr; }, 300000);
    }
    int finals(RequestId id) const
    {
        int n = 0;
        for (const Event &e : events)
            n += e.kind == 'F' && e.id == id;
        return n;
    }

    QList<Event> events;
};

// A model of pure noise whose next token depends on everything before it, unlike the planted
// tiny models, which answer the last token only: a context that kept the wrong state answers
// differently. The end tokens lose, so every answer is maxTokens long.
gguf::ModelRecipe noisyRecipe()
{
    gguf::ModelRecipe r;
    r.noise = 0.4f;
    r.biases = {{"</s>", -1.0f}, {"<|im_end|>", -1.0f}};
    r.seed = 7;
    return r;
}

constexpr int answerTokens = 24;

struct Generated
{
    QString text;
    QString error;
    GenerationReport report;
};

Generated generate(LlamaRuntime &runtime, const QString &prompt, std::function<bool()> keepGoing = {})
{
    GenerationOptions options;
    options.maxTokens = answerTokens;
    options.keepGoing = std::move(keepGoing);
    Generated g;
    g.text = runtime.generate(prompt, &g.error, options, &g.report);
    return g;
}

// keepGoing that says no at its n-th question.
std::function<bool()> stopAtCall(int n)
{
    auto calls = std::make_shared<int>(0);
    return [calls, n] { return ++*calls < n; };
}

} // namespace

class TestEngineStreaming : public QObject
{
    Q_OBJECT

    QTemporaryDir noisyDir;
    QString noisyModel;

private Q_SLOTS:
    void initTestCase()
    {
        registerTranslateMetaTypes();
        setModelCheckProgramForTesting(QStringLiteral(PELORIN_MODELCHECK));
        QVERIFY2(QFile::exists(model("tiny-endless-zh.gguf")), "the gguf_models fixture has not run");
        noisyModel = noisyDir.filePath("noisy.gguf");
        std::string error;
        QVERIFY2(gguf::writeModel(noisyModel.toStdString(), noisyRecipe(), &error), error.c_str());
    }

    // The pieces come in order, carry their request's id, add up to the final text and never
    // hold a broken character: the tiny models write every Chinese character as three byte
    // tokens. A fast model's pieces are gathered, not sent a token each.
    void partialAnswersAddUpToTheFinalText_data()
    {
        QTest::addColumn<QString>("modelName");
        QTest::addColumn<bool>("examples");
        QTest::addColumn<int>("tokens");
        QTest::newRow("one character") << "tiny.gguf" << false << 3;
        QTest::newRow("Chinese, endless") << "tiny-endless-zh.gguf" << false << 1024;
        QTest::newRow("examples") << "tiny.gguf" << true << 3;
    }
    void partialAnswersAddUpToTheFinalText()
    {
        QFETCH(QString, modelName);
        QFETCH(bool, examples);
        QFETCH(int, tokens);
        HyMtEngine engine;
        QVERIFY(engine.loadModel(model(modelName)));
        AnswerLog log(&engine);
        const TranslateRequest asked = request("你好，世界");
        const RequestId id = examples ? newRequestId() : asked.id;
        if (examples)
            engine.generateExamples("word", "gloss", id);
        else
            engine.translate(asked);
        QVERIFY(log.waitForFinal(id));

        const TranslateResult *result = log.final(id);
        QVERIFY2(result->ok, qPrintable(result->error));
        QCOMPARE(result->requestId, id);
        const QStringList pieces = log.partials(id);
        QCOMPARE(pieces.join(QString()), result->text);
        for (const Event &e : std::as_const(log.events))
            QCOMPARE(e.id, id);
        QCOMPARE(log.finals(id), 1);
        // 1024 bytes end in the first byte of a character, which the token limit cut off: it is
        // no part of the answer, so no piece and not the finished text holds a replacement. The
        // answer says it was cut off by the limit.
        for (const QString &piece : pieces)
            QVERIFY2(!piece.contains(replacement), qPrintable(piece));
        QVERIFY2(!result->text.contains(replacement), qPrintable(result->text.right(10)));
        QCOMPARE(result->cutShort, tokens == 1024);
        if (tokens == 1024)
            QCOMPARE(result->text, QString(341, QChar(0x4F60)));
        QVERIFY2(pieces.size() <= std::max(1, tokens / 4), qPrintable(QString::number(pieces.size())));
        if (tokens > 3)
            QVERIFY2(pieces.size() > 1, "a long answer arrives in pieces");
    }

    // Stopped while it writes: no piece after the stop, the answer fails with the stop text, and
    // the next request is taken at once, while the stopped one is still winding down.
    void stopThenANewRequestAtOnce()
    {
        HyMtEngine engine;
        QVERIFY(engine.loadModel(model("tiny-endless.gguf")));
        AnswerLog log(&engine);
        const TranslateRequest first = request("first");
        engine.translate(first);
        QTRY_VERIFY_WITH_TIMEOUT(!log.partials(first.id).isEmpty(), 300000);
        engine.stop(first.id);
        const qsizetype stoppedAt = log.events.size();
        const TranslateRequest second = request("second");
        engine.translate(second);
        QVERIFY(!log.final(second.id));   // not refused as busy

        QVERIFY(log.waitForFinal(first.id));
        QVERIFY(log.waitForFinal(second.id));
        const TranslateResult *stopped = log.final(first.id);
        QVERIFY(!stopped->ok);
        QCOMPARE(stopped->error, stoppedText);
        for (qsizetype i = stoppedAt; i < log.events.size(); ++i)
            QVERIFY(log.events.at(i).kind == 'F' || log.events.at(i).id == second.id);

        // The two answers never mix, and a third, asked afterwards, neither.
        const TranslateResult *answered = log.final(second.id);
        QCOMPARE(answered->text, QString(1024, QLatin1Char(gguf::endlessPiece)));
        QCOMPARE(log.partials(second.id).join(QString()), answered->text);
        const qsizetype secondDone = log.events.size();
        const TranslateRequest third = request("third");
        engine.translate(third);
        QTRY_VERIFY_WITH_TIMEOUT(!log.partials(third.id).isEmpty(), 300000);
        engine.stop(third.id);
        QVERIFY(log.waitForFinal(third.id));
        for (qsizetype i = secondDone; i < log.events.size(); ++i)
            QCOMPARE(log.events.at(i).id, third.id);
        QCOMPARE(log.finals(first.id) + log.finals(second.id) + log.finals(third.id), 3);
    }

    // 停止 after the last token, while the engine's thread was busy and the finished answer
    // waited in its queue: the request was asked to stop, so it ends as stopped, not answered.
    void stopAfterTheLastTokenStillStops()
    {
        HyMtEngine engine;
        QVERIFY(engine.loadModel(model("tiny.gguf")));
        AnswerLog log(&engine);
        const TranslateRequest asked = request("Hello");
        engine.translate(asked);
        QThread::msleep(1500);   // the tiny model answers in milliseconds; nothing is handled meanwhile
        engine.stop(asked.id);
        QVERIFY(log.waitForFinal(asked.id));
        QVERIFY(!log.final(asked.id)->ok);
        QCOMPARE(log.final(asked.id)->error, stoppedText);
        QCOMPARE(log.finals(asked.id), 1);
        // The engine is free for the next one.
        QCOMPARE(engine.translateSync(request("Hello")).text, QString::fromUtf8(gguf::tinyAnswer));
    }

    // Stopped before or during a prompt of thousands of tokens: it ends with nothing written.
    void stopDuringALongPrompt()
    {
        HyMtEngine engine;
        QVERIFY(engine.loadModel(model("tiny.gguf")));
        AnswerLog log(&engine);
        const TranslateRequest longRequest = request(QString(3900, QLatin1Char('a')));
        engine.translate(longRequest);
        engine.stop(longRequest.id);
        QVERIFY(log.waitForFinal(longRequest.id));
        QCOMPARE(log.final(longRequest.id)->error, stoppedText);
        QVERIFY(log.partials(longRequest.id).isEmpty());
        QCOMPARE(engine.translateSync(request("Hello")).text, QString::fromUtf8(gguf::tinyAnswer));
    }

    // The same stop inside llama.cpp's computation of the prompt, at a fixed step: the runtime
    // stops there, keeps only what it finished, and answers the next prompt as a fresh one would.
    void stopInsideThePromptDecode()
    {
        LlamaRuntime runtime;
        QVERIFY(runtime.load(noisyModel, 0));
        runtime.setGreedy(true);
        const QString prompt = QString(1500, QLatin1Char('b'));
        const Generated stopped = generate(runtime, prompt, stopAtCall(40));
        QCOMPARE(stopped.error, stoppedText);
        QVERIFY(stopped.report.stopped);

        const Generated again = generate(runtime, prompt);
        QVERIFY(again.report.reusedTokens < again.report.promptTokens - 1);   // the stop cut the prompt
        runtime.forgetCachedPrompt();
        const Generated fresh = generate(runtime, prompt);
        QCOMPARE(fresh.report.reusedTokens, 0);
        QCOMPARE(again.text, fresh.text);
        QVERIFY(!fresh.text.isEmpty());
    }

    // The second prompt decodes only what follows the beginning it shares with what the context
    // holds, and answers exactly as a fresh context does.
    void sharedBeginningIsDecodedOnce_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("stopFirstAt");   // 0: the first runs to its end
        QTest::addColumn<bool>("reused");
        const QString base = QStringLiteral("Translate the following text. Keep the terms: API => 接口. ");
        QTest::newRow("shared beginning") << base + "apple" << base + "pear" << 0 << true;
        QTest::newRow("same prompt twice") << base << base << 0 << true;
        QTest::newRow("shorter") << base + "apple pie" << base + "apple" << 0 << true;
        QTest::newRow("longer") << base << base + "and more" << 0 << true;
        QTest::newRow("only the template's beginning") << "xyz" << base << 0 << false;
        QTest::newRow("after a stop in the answer") << base + "apple" << base + "pear" << 400 << true;
    }
    void sharedBeginningIsDecodedOnce()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, stopFirstAt);
        QFETCH(bool, reused);
        LlamaRuntime runtime;
        QVERIFY(runtime.load(noisyModel, 0));
        runtime.setGreedy(true);
        generate(runtime, first, stopFirstAt ? stopAtCall(stopFirstAt) : std::function<bool()>());
        const Generated kept = generate(runtime, second);

        runtime.forgetCachedPrompt();
        const Generated fresh = generate(runtime, second);
        QCOMPARE(fresh.report.reusedTokens, 0);
        QVERIFY(!fresh.text.isEmpty());
        QCOMPARE(kept.text, fresh.text);
        QCOMPARE(kept.error, fresh.error);
        if (reused)
            QVERIFY2(kept.report.reusedTokens > 20, qPrintable(QString::number(kept.report.reusedTokens)));
        else   // <s>, <|im_start|> and "user\n"
            QCOMPARE(kept.report.reusedTokens, 7);
        QVERIFY(kept.report.reusedTokens < kept.report.promptTokens);
    }
};

PELORIN_TEST_GUILESS_MAIN(TestEngineStreaming)
#include "tst_enginestreaming.moc"
