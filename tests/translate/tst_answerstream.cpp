// What of an answer can be shown while the model writes it, byte by byte.
#include "translate/answerstream.h"
#include "tests/support/testenv.h"

#include <QRandomGenerator>
#include <QTest>

#include <string>
#include <vector>

using namespace pelorin;

Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

const QStringList controls = {QStringLiteral("<|im_end|>"), QStringLiteral("<|im_start|>"), QStringLiteral("</s>")};

// Feeds the chunks one by one, taking what can be shown after each; the last entry is what the
// finished answer adds.
QStringList streamed(const std::vector<std::string> &chunks, const QStringList &controlTexts = controls)
{
    AnswerStream stream(controlTexts);
    std::string all;
    QStringList pieces;
    for (const std::string &chunk : chunks) {
        stream.append(chunk);
        all += chunk;
        pieces << stream.takeShowable();
    }
    pieces << stream.rest(QString::fromStdString(all).trimmed());
    return pieces;
}

} // namespace

class TestAnswerStream : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsWhatIsCertain_data()
    {
        QTest::addColumn<std::vector<std::string>>("chunks");
        QTest::addColumn<QStringList>("pieces");
        // "你" is E4 BD A0 and "好" E5 A5 BD: a byte-level vocabulary writes them a byte a token.
        QTest::newRow("characters split over tokens")
            << std::vector<std::string>{"\xE4", "\xBD", "\xA0\xE5", "\xA5", "\xBD"}
            << QStringList{"", "", "你", "", "好", ""};
        QTest::newRow("white space before and at the end so far")
            << std::vector<std::string>{" \n", " a", " ", "b\n", "\n "}
            << QStringList{"", "a", "", " b", "", ""};
        QTest::newRow("ideographic space is white space too")
            << std::vector<std::string>{"\xE3\x80\x80", "x", "\xE3\x80\x80"} << QStringList{"", "x", "", ""};
        QTest::newRow("the beginning of a control text waits")
            << std::vector<std::string>{"ok", "<", "|im", "_e", "nd|>", "!"}
            << QStringList{"ok", "", "", "", "<|im_end|>", "!", ""};
        QTest::newRow("a look-alike goes out once it differs")
            << std::vector<std::string>{"a<", "|im", "_x"} << QStringList{"a", "", "<|im_x", ""};
        QTest::newRow("held back at the end: the finished answer adds it")
            << std::vector<std::string>{"fin", "</"} << QStringList{"fin", "", "</"};
        QTest::newRow("a broken byte at the end: the finished answer has its replacement")
            << std::vector<std::string>{"ab", "\xE4\xBD"} << QStringList{"ab", "", QString::fromUtf8("\xE4\xBD")};
        QTest::newRow("a broken byte waits for the character after it")
            << std::vector<std::string>{"a\xE4\xBD", "\xE4\xBD\xA0"}
            << QStringList{"a", QString::fromUtf8("\xE4\xBD\xE4\xBD\xA0"), ""};
    }
    void showsWhatIsCertain()
    {
        QFETCH(std::vector<std::string>, chunks);
        QFETCH(QStringList, pieces);
        QCOMPARE(streamed(chunks), pieces);
    }

    // Whatever the bytes and however they are cut, what was shown is always the beginning of the
    // finished answer, never holds a broken character of its own, and the pieces and the rest
    // add up to it.
    void piecesAlwaysBeginTheFinishedAnswer()
    {
        const std::vector<std::string> parts = {"a", " ", "\n", "\xE4\xBD\xA0", "\xE5\xA5\xBD", "\xF0\x9F\x98\x80",
                                                "\xE3\x80\x80", "<", "|im_end|>", "</s", ">", "\xEF\xBB\xBF",
                                                "\xBD", "\xE4", "\xFF", "\xC3", "\xA9", "x\r\n"};
        QRandomGenerator random(20240611);
        for (int round = 0; round < 2000; ++round) {
            std::string bytes;
            const int count = random.bounded(1, 12);
            for (int i = 0; i < count; ++i)
                bytes += parts[random.bounded(int(parts.size()))];
            std::vector<std::string> chunks;
            for (size_t at = 0; at < bytes.size();) {
                const size_t n = std::min(bytes.size() - at, size_t(random.bounded(1, 4)));
                chunks.push_back(bytes.substr(at, n));
                at += n;
            }
            const QString finished = QString::fromStdString(bytes).trimmed();

            AnswerStream stream(controls);
            QString shown;
            for (const std::string &chunk : chunks) {
                stream.append(chunk);
                const QString piece = stream.takeShowable();
                shown += piece;
                QVERIFY2(finished.startsWith(shown), qPrintable(QString::fromLatin1(QByteArray::fromStdString(bytes).toHex())));
                QVERIFY(!piece.contains(QChar(0xFFFD)) || finished.contains(QChar(0xFFFD)));
                // Never a part of a control text that the answer goes on to write.
                for (const QString &control : controls) {
                    for (qsizetype at = finished.indexOf(control); at >= 0; at = finished.indexOf(control, at + 1))
                        QVERIFY(shown.size() <= at || shown.size() >= at + control.size());
                }
            }
            QCOMPARE(shown + stream.rest(finished), finished);
        }
    }
};

PELORIN_TEST_GUILESS_MAIN(TestAnswerStream)
#include "tst_answerstream.moc"
