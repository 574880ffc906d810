#include "store/wordbook.h"
#include "tests/store/wordbookfixture.h"
#include "tests/support/testenv.h"

#include <QDateTime>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

using namespace pelorin;

namespace {

qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

const char *const ChildFlag = "--review-and-hang";

// Child process: answers "remembered" for one word, says so, and waits to be killed, so nothing
// after the call (no destructor, no close) can be what puts the answer on disk.
int reviewAndHang(const QString &path, const QString &word)
{
    WordBook book;
    if (!book.open(path) || !book.review(word, true))
        return 2;
    std::fputs("reviewed\n", stdout);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::minutes(2));
    std::quick_exit(3);
}

} // namespace

class TestWordBookReview : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString path;

private Q_SLOTS:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        path = dir->path() + QStringLiteral("/wordbook.db");
    }

    // answers: R = "记得了", F = "忘记了"; one expected interval and ease per answer.
    void answers_data()
    {
        QTest::addColumn<double>("ease");
        QTest::addColumn<int>("repetitions");
        QTest::addColumn<int>("interval");
        QTest::addColumn<QString>("answers");
        QTest::addColumn<QList<int>>("intervals");
        QTest::addColumn<QList<double>>("eases");

        QTest::newRow("new word remembered four times")
            << 2.5 << 0 << 0 << "RRRR" << QList<int>{1, 6, 16, 45} << QList<double>{2.6, 2.7, 2.8, 2.9};
        QTest::newRow("repetitions 2, no interval yet")
            << 2.5 << 2 << 0 << "R" << QList<int>{1} << QList<double>{2.6};
        QTest::newRow("forgot down to the least ease")
            << 2.5 << 0 << 0 << "FFFFFFF" << QList<int>{1, 1, 1, 1, 1, 1, 1}
            << QList<double>{2.3, 2.1, 1.9, 1.7, 1.5, 1.3, 1.3};
        QTest::newRow("forgot starts over")
            << 2.5 << 0 << 0 << "RRRFRR" << QList<int>{1, 6, 16, 1, 1, 6}
            << QList<double>{2.6, 2.7, 2.8, 2.6, 2.7, 2.8};
        QTest::newRow("ease capped at 3.0") << 2.95 << 0 << 0 << "R" << QList<int>{1} << QList<double>{3.0};
        QTest::newRow("long run capped at 36500 days")
            << 2.5 << 0 << 0 << "RRRRRRRRRRRR"
            << QList<int>{1, 6, 16, 45, 131, 393, 1179, 3537, 10611, 31833, 36500, 36500}
            << QList<double>{2.6, 2.7, 2.8, 2.9, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0};
        QTest::newRow("huge stored interval")
            << 3.0 << 4 << 2000000000 << "R" << QList<int>{36500} << QList<double>{3.0};
    }
    void answers()
    {
        QFETCH(double, ease);
        QFETCH(int, repetitions);
        QFETCH(int, interval);
        QFETCH(QString, answers);
        QFETCH(QList<int>, intervals);
        QFETCH(QList<double>, eases);

        WordBook book;
        QVERIFY(book.open(path));
        WordRecord start;
        start.word = "apple";
        start.note = "my note";
        start.ease = ease;
        start.repetitions = repetitions;
        start.interval_days = interval;
        QVERIFY(book.upsert(start));

        for (qsizetype i = 0; i < answers.size(); ++i) {
            const bool remembered = answers.at(i) == u'R';
            const WordRecord before = book.find("apple");
            QSignalSpy spy(&book, &WordBook::changed);
            const qint64 t0 = now();
            // Trimmed and matched in any letter case, like every other word operation.
            QVERIFY(book.review(" Apple ", remembered));
            const qint64 t1 = now();
            QCOMPARE(spy.count(), 1);

            const WordRecord r = book.find("apple");
            const QByteArray at = "answer " + QByteArray::number(i + 1);
            QVERIFY2(r.interval_days == intervals.at(i),
                     at + ": interval " + QByteArray::number(r.interval_days));
            QVERIFY2(std::abs(r.ease - eases.at(i)) < 1e-9, at + ": ease " + QByteArray::number(r.ease, 'g', 17));
            QVERIFY2(r.ease >= 1.3 && r.ease <= 3.0, at);
            QCOMPARE(r.repetitions, remembered ? before.repetitions + 1 : 0);
            QCOMPARE(r.review_count, before.review_count + 1);
            QVERIFY(r.last_reviewed >= t0 && r.last_reviewed <= t1);
            QCOMPARE(r.updated_at, r.last_reviewed);
            QCOMPARE(r.next_review - r.last_reviewed, qint64(r.interval_days) * 86400);
            QCOMPARE(r.note, QStringLiteral("my note"));
            QCOMPARE(r.created_at, before.created_at);
        }
    }

    void unknownWordChangesNothing()
    {
        WordBook book;
        QVERIFY(book.open(path));
        QVERIFY(book.upsert([] { WordRecord r; r.word = "apple"; return r; }()));
        const QList<WordRecord> before = book.allWords();
        const QString status = book.statusText();
        QSignalSpy spy(&book, &WordBook::changed);
        for (const bool remembered : {true, false}) {
            QVERIFY(!book.review("apples", remembered));
            QVERIFY(!book.review("  ", remembered));
        }
        QCOMPARE(spy.count(), 0);
        QCOMPARE(book.allWords(), before);
        QCOMPARE(book.statusText(), status);
    }

    void statusFollowsReview()
    {
        WordBook book;
        QVERIFY(book.open(path));
        DictEntry e;
        e.word = "apple";
        QVERIFY(book.addFromEntry(e, {}));
        QCOMPARE(book.statusText(), QStringLiteral("生词本 · 1 词 · 待复习 1 · 仅本地"));
        QVERIFY(book.review("apple", false));
        QCOMPARE(book.statusText(), QStringLiteral("生词本 · 1 词 · 待复习 0 · 仅本地"));
        QVERIFY(book.dueWords(1).isEmpty());
    }

    // The answer is on disk when review() returns: a process killed right after it loses nothing.
    void answerSurvivesKill()
    {
        {
            WordBook book;
            QVERIFY(book.open(path));
            WordRecord r;
            r.word = "apple";
            r.repetitions = 2;
            r.interval_days = 6;
            QVERIFY(book.upsert(r));
        }

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {ChildFlag, path, "apple"});
        QVERIFY(child.waitForStarted());
        QByteArray said;
        while (!said.contains("reviewed\n") && child.waitForReadyRead(20000))
            said += child.readAllStandardOutput();
        QCOMPARE(said, QByteArray("reviewed\n"));
        child.kill();
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        WordBook reopened;
        QVERIFY(reopened.open(path));
        const WordRecord r = reopened.find("apple");
        QCOMPARE(r.review_count, 1);
        QCOMPARE(r.interval_days, 15);   // 6 × 2.5
        QCOMPARE(r.repetitions, 3);
        QVERIFY(r.next_review > now());
    }
};

QTEST_MAIN_WRAPPER(TestWordBookReview,
                   if (argc == 4 && qstrcmp(argv[1], ChildFlag) == 0) {
                       QCoreApplication app(argc, argv);
                       return reviewAndHang(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
                   }
                   pelorin::test::isolateUserData();
                   QTEST_QAPP_SETUP(QCoreApplication))
#include "tst_wordbook_review.moc"
