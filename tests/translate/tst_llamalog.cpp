#include "translate/llamalog.h"
#include "tests/support/testenv.h"

#include <QList>
#include <QPair>

using namespace pelorin;

using Lines = QList<QPair<int, QString>>;
Q_DECLARE_METATYPE(Lines)

namespace {
constexpr int info = 2, warn = 3, error = LlamaErrorLog::errorLevel, cont = LlamaErrorLog::continuationLevel;
}

class TestLlamaLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsErrorsAndTheirContinuations_data()
    {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<QString>("kept");
        QTest::newRow("info and warnings dropped") << Lines{{info, "loading\n"}, {warn, "odd\n"}} << "";
        QTest::newRow("error kept") << Lines{{error, "failed\n"}} << "failed\n";
        QTest::newRow("error continued") << Lines{{error, "failed: "}, {cont, "reason\n"}} << "failed: reason\n";
        QTest::newRow("progress dots after info dropped")
            << Lines{{info, "load_tensors: loading"}, {cont, "."}, {cont, "."}, {cont, "\n"}} << "";
        QTest::newRow("dots between errors")
            << Lines{{error, "a "}, {info, "progress"}, {cont, "..."}, {error, "b"}, {cont, " c"}} << "a b c";
        QTest::newRow("continuation with nothing before") << Lines{{cont, "stray"}} << "";
    }
    void keepsErrorsAndTheirContinuations()
    {
        QFETCH(Lines, lines);
        QFETCH(QString, kept);
        LlamaErrorLog log;
        for (const auto &[level, text] : lines)
            log.add(level, text);
        QCOMPARE(log.text(), kept);
    }

    void keepsTheTailWhenLong()
    {
        LlamaErrorLog log;
        log.add(error, QString(3990, 'a'));
        QCOMPARE(log.text().size(), 3990);
        log.add(error, QString(20, 'b'));   // 4010 > 4000: only the last 3000 stay
        QCOMPARE(log.text(), QString(2980, 'a') + QString(20, 'b'));
        log.clear();
        QVERIFY(log.text().isEmpty());
    }

    void excerpt_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("excerpt");
        QTest::newRow("white space collapsed") << "  llama: error\n\n  loading\tmodel \r\n" << "llama: error loading model";
        QTest::newRow("cut to 180") << QString(300, 'x') << QString(180, 'x');
        QTest::newRow("collapsed before cutting") << QString("a\n\n\n").repeated(100) << QString("a ").repeated(90).trimmed();
        QTest::newRow("empty") << "\n \n" << "";
    }
    void excerpt()
    {
        QFETCH(QString, log);
        QFETCH(QString, excerpt);
        QCOMPARE(LlamaErrorLog::excerpt(log), excerpt);
    }
};

PELORIN_TEST_GUILESS_MAIN(TestLlamaLog)
#include "tst_llamalog.moc"
