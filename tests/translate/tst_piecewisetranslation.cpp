#include "translate/hymtengine.h"
#include "translate/piecewisetranslation.h"
#include "tests/support/gguf/testmodels.h"
#include "tests/support/testenv.h"

#include <QThread>

using namespace pelorin;

namespace {

// One token a word: easy to reason about, and what matters is where the cuts fall.
int words(const QString &text, int)
{
    return int(text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size());
}

// Chinese text: one token a character.
int characters(const QString &text, int)
{
    return int(QString(text).remove(QRegularExpression(QStringLiteral("\\s"))).size());
}

QStringList textsOf(const QList<TextPiece> &pieces)
{
    QStringList texts;
    for (const TextPiece &piece : pieces)
        texts << piece.text;
    return texts;
}

QString repeated(const QString &word, int times)
{
    QStringList list;
    for (int i = 0; i < times; ++i)
        list << word;
    return list.join(' ');
}

// A translation that marks its source, and a request that carries its own text as the glossary.
PieceTranslation marking(QStringList *requested = nullptr, QStringList *glossaries = nullptr)
{
    PieceTranslation how;
    how.countTokens = words;
    how.requestFor = [](const QString &text) {
        TranslateRequest r;
        r.text = text;
        r.glossary = "G:" + text;
        return r;
    };
    how.translate = [requested, glossaries](const TranslateRequest &r) {
        if (requested)
            *requested << r.text;
        if (glossaries)
            *glossaries << r.glossary;
        return TranslateResult::success("<" + r.text.toUpper() + ">");
    };
    return how;
}

QString model(const QString &name)
{
    return QStringLiteral(PELORIN_TEST_GGUF_DIR "/") + name;
}

} // namespace

class TestPiecewiseTranslation : public QObject
{
    Q_OBJECT

private slots:
    void splitting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("fits whole") << "one two\n\nthree" << 5 << QStringList{"one two\n\nthree"};
        QTest::newRow("paragraphs packed up to the limit")
            << "a b\n\nc d\n\ne f\n\ng" << 5 << QStringList{"a b\n\nc d", "e f\n\ng"};
        QTest::newRow("a long paragraph cut between its lines")
            << "a b c\nd e f\ng h" << 5 << QStringList{"a b c", "d e f\ng h"};
        QTest::newRow("a long line cut after sentences")
            << "One two. Three four! Five six? Seven." << 4 << QStringList{"One two. Three four!", "Five six? Seven."};
        QTest::newRow("white space around and between")
            << "  \n\na b\n\n \n\n c d \n\n" << 2 << QStringList{"a b", "c d"};
        QTest::newRow("nothing but white space") << " \n\n\t " << 5 << QStringList{};
    }
    void splitting()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QStringList, pieces);
        QList<TextPiece> got;
        QString error;
        QVERIFY2(splitIntoPieces(text, limit, words, &got, &error), qPrintable(error));
        QCOMPARE(textsOf(got), pieces);
    }

    void chineseSentencesAreCutWithoutSpaces()
    {
        QList<TextPiece> got;
        QString error;
        QVERIFY(splitIntoPieces(QStringLiteral("你好世界。今天下雨！明天晴。"), 6, characters, &got, &error));
        QCOMPARE(textsOf(got), (QStringList{"你好世界。", "今天下雨！", "明天晴。"}));
    }

    void aSentenceLongerThanThePieceFails()
    {
        QList<TextPiece> got;
        QString error;
        const QString text = "Short one.\n\n" + repeated("word", 30) + ".";
        QVERIFY(!splitIntoPieces(text, 10, words, &got, &error));
        QCOMPARE(error, QStringLiteral("有一句超过 10 个词元，无法在模型上下文内分段翻译：“word word word word …”"));

        const TranslateResult r = translateInPieces(text, marking(), 10);
        QVERIFY(!r.ok);
        QCOMPARE(r.error, error);
        QVERIFY(r.text.isEmpty());
    }

    // Answers are joined by the breaks of the source, each piece asked with its own glossary.
    void answersJoinedByTheSourceBreaks()
    {
        QStringList requested, glossaries;
        int pieces = 0;
        const TranslateResult r = translateInPieces("a b\n\nc d\ne f g. h i", marking(&requested, &glossaries), 3, &pieces);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(requested, (QStringList{"a b", "c d", "e f g.", "h i"}));
        QCOMPARE(glossaries, (QStringList{"G:a b", "G:c d", "G:e f g.", "G:h i"}));
        QCOMPARE(pieces, 4);
        QCOMPARE(r.text, QStringLiteral("<A B>\n\n<C D>\n<E F G.> <H I>"));
    }

    void aFailedPieceFailsTheWhole()
    {
        PieceTranslation how = marking();
        int calls = 0;
        how.translate = [&calls](const TranslateRequest &r) {
            return ++calls == 2 ? TranslateResult::failure(QStringLiteral("引擎忙碌")) : TranslateResult::success(r.text);
        };
        const TranslateResult r = translateInPieces("a\n\nb\n\nc", how, 1);
        QVERIFY(!r.ok);
        QVERIFY(r.text.isEmpty());
        QCOMPARE(r.error, QStringLiteral("第 2/3 段：引擎忙碌"));
        QCOMPARE(calls, 2); // nothing after the failed piece
    }

    void cancelledBetweenPieces()
    {
        PieceTranslation how = marking();
        QList<QPair<int, int>> asked;
        how.progress = [&asked](int piece, int pieces) {
            asked << qMakePair(piece, pieces);
            return piece < 1;
        };
        const TranslateResult r = translateInPieces("a\n\nb\n\nc", how, 1);
        QCOMPARE(r.error, QStringLiteral("已取消"));
        QCOMPARE(asked, (QList<QPair<int, int>>{{0, 3}, {1, 3}}));
    }

    // The engine: a document longer than one piece, an answer cut at the token limit, busy.
    void engineTranslatesADocumentInPieces()
    {
        HyMtEngine engine;
        QVERIFY(engine.loadModel(model("tiny.gguf")));
        // In the tiny vocabulary a byte is a token: 300 paragraphs of 40 bytes need several pieces.
        QStringList paragraphs;
        for (int i = 0; i < 300; ++i)
            paragraphs << QStringLiteral("Paragraph %1 says something short.").arg(i, 4, 10, QLatin1Char('0'));
        QStringList requested;
        int pieces = 0;
        const TranslateResult r = engine.translateDocument(
            paragraphs.join("\n\n"),
            [&requested](const QString &text) {
                requested << text;
                TranslateRequest request;
                request.text = text;
                return request;
            },
            {}, &pieces);
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY2(pieces > 1, qPrintable(QString::number(pieces)));
        QCOMPARE(requested.size(), pieces);
        QCOMPARE(requested.join("\n\n"), paragraphs.join("\n\n"));
        for (const QString &piece : requested)
            QVERIFY(piece.toUtf8().size() <= kPieceTokens);
        const QString answer = QString::fromUtf8(gguf::tinyAnswer);
        QCOMPARE(r.text, QStringList(QList<QString>(pieces, answer)).join("\n\n"));
    }

    void engineFailsAnAnswerCutShort()
    {
        HyMtEngine engine;
        QVERIFY(engine.loadModel(model("tiny-endless.gguf")));
        const TranslateResult r = engine.translateDocument("Hello world", [](const QString &text) {
            TranslateRequest request;
            request.text = text;
            return request;
        });
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("译文超出模型单次生成上限，未完成"));
        // The interactive path keeps what the limit left.
        TranslateRequest request;
        request.text = "Hello world";
        QVERIFY(engine.translateSync(request).ok);
    }

    void engineRefusesWithoutAModelOrWhileBusy()
    {
        HyMtEngine engine;
        const auto plain = [](const QString &text) {
            TranslateRequest request;
            request.text = text;
            return request;
        };
        QCOMPARE(engine.translateDocument("Hello", plain).error, QStringLiteral("未加载模型"));
        QVERIFY(engine.loadModel(model("tiny.gguf")));
        QCOMPARE(engine.translateDocument(" \n ", plain).error, QStringLiteral("没有可翻译的文本"));
        // A second document asked for from inside the progress report of the first.
        QString inner;
        const TranslateResult outer = engine.translateDocument("Hello", plain, [&](int, int) {
            inner = engine.translateDocument("again", plain).error;
            return true;
        });
        QVERIFY(outer.ok);
        QCOMPARE(inner, QStringLiteral("引擎忙碌"));
    }
};

PELORIN_TEST_MAIN(TestPiecewiseTranslation)
#include "tst_piecewisetranslation.moc"
