#include "store/history.h"
#include "store/historylist.h"
#include "tests/support/testenv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <algorithm>

using namespace pelorin;
using pelorin::test::readFile;
using pelorin::test::writeFile;

namespace {

QStringList historyConnections()
{
    return QSqlDatabase::connectionNames().filter(QStringLiteral("pelorin_history_"));
}

const QString emoji = QString::fromUcs4(U"\U0001F600");

} // namespace

class TestHistory : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString dbPath() const { return dir->filePath(QStringLiteral("history.db")); }

private Q_SLOTS:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void keepsNewest2000Rows()
    {
        LocalHistory history;
        QCOMPARE(history.statusText(), QStringLiteral("历史未打开"));
        QVERIFY(history.open(dbPath()));
        QCOMPARE(history.statusText(), QStringLiteral("历史 · 0 条 · 仅本地"));

        QSignalSpy changed(&history, &LocalHistory::changed);
        for (int i = 0; i < 2001; ++i)
            QVERIFY(history.add(HistoryKind::Translate, QStringLiteral("text %1").arg(i), QStringLiteral("r")));
        QCOMPARE(changed.count(), 2001);
        QCOMPARE(history.count(), 2000);
        QCOMPARE(history.statusText(), QStringLiteral("历史 · 2000 条 · 仅本地"));

        const QList<HistoryItem> rows = history.recent(5000);
        QCOMPARE(rows.size(), 2000);
        QCOMPARE(rows.first().source, QStringLiteral("text 2000"));
        QCOMPARE(rows.last().source, QStringLiteral("text 1"));
        QCOMPARE(rows.first().id - rows.last().id, 1999);
        QVERIFY(std::is_sorted(rows.begin(), rows.end(),
                               [](const HistoryItem &a, const HistoryItem &b) { return a.id > b.id; }));
    }

    void storesTrimmedAndCut_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("storedSource");
        QTest::addColumn<QString>("storedResult");

        const QString longSource = QString(5000, QLatin1Char('s'));
        const QString longResult = QString(9000, QLatin1Char('r'));
        QTest::newRow("5000 and 9000 characters")
            << "  \n" + longSource + "\t " << "  " + longResult
            << longSource.left(2000) << "  " + longResult.left(7998);
        QTest::newRow("limits exactly") << QString(2000, 'a') << QString(8000, 'b') << QString(2000, 'a')
                                        << QString(8000, 'b');
        QTest::newRow("result kept untrimmed") << " word " << "\n meaning \n" << "word" << "\n meaning \n";
        QTest::newRow("empty result") << "word" << "" << "word" << "";
        QTest::newRow("emoji across the source limit")
            << QString(1999, 'a') + emoji << "r" << QString(1999, 'a') << "r";
        QTest::newRow("emoji inside the source limit")
            << QString(1998, 'a') + emoji + "tail" << "r" << QString(1998, 'a') + emoji << "r";
        QTest::newRow("emoji across the result limit")
            << "s" << QString(7999, 'b') + emoji << "s" << QString(7999, 'b');
    }
    void storesTrimmedAndCut()
    {
        QFETCH(QString, source);
        QFETCH(QString, result);
        QFETCH(QString, storedSource);
        QFETCH(QString, storedResult);

        LocalHistory history;
        QVERIFY(history.open(dbPath()));
        QVERIFY(history.add(HistoryKind::Lookup, source, result));
        const QList<HistoryItem> rows = history.recent(10);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().source, storedSource);
        QCOMPARE(rows.first().result, storedResult);
        QCOMPARE(rows.first().kind, int(HistoryKind::Lookup));
        QVERIFY(qAbs(rows.first().created_at - QDateTime::currentSecsSinceEpoch()) <= 5);
    }

    void refusesBlankSource_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces") << "   ";
        QTest::newRow("line breaks and tabs") << "\n\t\r\n ";
        QTest::newRow("ideographic space") << QString(QChar(0x3000));
    }
    void refusesBlankSource()
    {
        QFETCH(QString, source);
        LocalHistory history;
        QVERIFY(history.open(dbPath()));
        QSignalSpy changed(&history, &LocalHistory::changed);
        QVERIFY(!history.add(HistoryKind::Translate, source, QStringLiteral("result")));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(history.count(), 0);
    }

    void clearAndReopen()
    {
        LocalHistory history;
        QSignalSpy changed(&history, &LocalHistory::changed);
        QVERIFY(!history.clear());
        QVERIFY(!history.add(HistoryKind::Translate, QStringLiteral("x"), QStringLiteral("y")));
        QVERIFY(history.recent(10).isEmpty());
        QCOMPARE(changed.count(), 0);

        QVERIFY(history.open(dbPath()));
        QVERIFY(history.clear());
        QCOMPARE(history.statusText(), QStringLiteral("历史 · 0 条 · 仅本地"));
        QCOMPARE(changed.count(), 1);

        for (const char *text : {"one", "two", "three"})
            QVERIFY(history.add(HistoryKind::Examples, QLatin1String(text), QStringLiteral("r")));
        QCOMPARE(history.statusText(), QStringLiteral("历史 · 3 条 · 仅本地"));

        // Opening again replaces the connection and keeps the rows.
        QVERIFY(history.open(dbPath()));
        QCOMPARE(historyConnections().size(), 1);
        QCOMPARE(history.statusText(), QStringLiteral("历史 · 3 条 · 仅本地"));
        QVERIFY(history.clear());
        QCOMPARE(history.count(), 0);
        QVERIFY(history.recent(10).isEmpty());
    }

    void twoStoresOnOneFile()
    {
        QStringList names;
        {
            LocalHistory first;
            LocalHistory second;
            QVERIFY(first.open(dbPath()));
            QVERIFY(second.open(dbPath()));
            names = historyConnections();
            QCOMPARE(names.size(), 2);
            const QRegularExpression form(QStringLiteral("^pelorin_history_[0-9a-f]+$"));
            for (const QString &name : names)
                QVERIFY2(form.match(name).hasMatch(), qPrintable(name));
            QVERIFY(names.contains(QStringLiteral("pelorin_history_%1").arg(quintptr(&first), 0, 16)));

            QVERIFY(first.add(HistoryKind::Translate, QStringLiteral("shared"), QStringLiteral("row")));
            QCOMPARE(second.count(), 1);
            QCOMPARE(second.recent(1).first().source, QStringLiteral("shared"));
        }
        QVERIFY(historyConnections().isEmpty());
    }

    // The folder cannot be made (a file stands where it should be, or a read-only file system),
    // or history.db is not a database: the store stays closed with its status, and the file is
    // left exactly as it was.
    void failedOpen_data()
    {
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<bool>("garbage");
        QTest::addColumn<QString>("statusPrefix");
        QTest::newRow("folder is a file") << "blocker/history.db" << false << "历史打开失败：";
        QTest::newRow("read-only file system") << "/proc/pelorin/history.db" << false << "历史打开失败：";
        QTest::newRow("random bytes") << "history.db" << true << "历史建表失败";
    }
    void failedOpen()
    {
        QFETCH(QString, relativePath);
        QFETCH(bool, garbage);
        QFETCH(QString, statusPrefix);

        QFile blocker(dir->filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        const QString path = QDir(dir->path()).filePath(relativePath);
        QByteArray bytes;
        if (garbage) {
            bytes.resize(8192);
            QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }

        LocalHistory history;
        QSignalSpy changed(&history, &LocalHistory::changed);
        QVERIFY(!history.open(path));
        QVERIFY(!history.isOpen());
        QVERIFY2(history.statusText().startsWith(statusPrefix), qPrintable(history.statusText()));
        if (statusPrefix.endsWith(QStringLiteral("：")))
            QVERIFY(history.statusText().size() > statusPrefix.size());
        else
            QCOMPARE(history.statusText(), statusPrefix);

        QVERIFY(!history.add(HistoryKind::Translate, QStringLiteral("x"), QStringLiteral("y")));
        QVERIFY(!history.clear());
        QVERIFY(history.recent(10).isEmpty());
        QCOMPARE(history.count(), 0);
        QCOMPARE(changed.count(), 0);
        QString error;
        QVERIFY(!history.exportTo(dir->filePath(QStringLiteral("out.json")), QString(), &error));
        QCOMPARE(error, QStringLiteral("历史未就绪"));

        if (garbage)
            QCOMPARE(readFile(path), bytes);
        else
            QVERIFY(!QFile::exists(path));
    }

    void listLabels_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("label");

        const QString s28 = QStringLiteral("abcdefghijklmnopqrstuvwxyz12");
        QTest::newRow("translate") << 0 << "hello" << "[翻译] hello";
        QTest::newRow("lookup") << 1 << "word" << "[查词] word";
        QTest::newRow("examples") << 2 << "word" << "[例句] word";
        QTest::newRow("unknown kind 7") << 7 << "x" << "[翻译] x";
        QTest::newRow("negative kind") << -1 << "x" << "[翻译] x";
        QTest::newRow("28 characters whole") << 0 << s28 << "[翻译] " + s28;
        QTest::newRow("29 characters cut") << 0 << s28 + "3" << "[翻译] " + s28 + "…";
        QTest::newRow("chinese 29 characters") << 0 << QString(29, QChar(0x6c49))
                                               << "[翻译] " + QString(28, QChar(0x6c49)) + "…";
        QTest::newRow("line breaks become spaces") << 0 << "one\ntwo\n\nthree" << "[翻译] one two  three";
        QTest::newRow("break counted after replacing") << 0 << QString(27, 'a') + "\nb" << "[翻译] " + QString(27, 'a') + " …";
        QTest::newRow("emoji across the cut") << 0 << QString(27, 'a') + emoji + "b" << "[翻译] " + QString(27, 'a') + "…";
        QTest::newRow("placeholder in source") << 0 << "%1 %2" << "[翻译] %1 %2";
    }
    void listLabels()
    {
        QFETCH(int, kind);
        QFETCH(QString, source);
        QFETCH(QString, label);
        QCOMPARE(historyListLabel({1, kind, source, QStringLiteral("result"), 0}), label);
    }

    void previewFindsRowById()
    {
        LocalHistory history;
        QVERIFY(history.open(dbPath()));
        for (const char *text : {"first", "second", "third"})
            QVERIFY(history.add(HistoryKind::Translate, QLatin1String(text), QStringLiteral("译 ") + QLatin1String(text)));
        const QList<HistoryItem> rows = history.recent(historyPreviewLimit);
        const auto second = findHistoryItem(rows, rows.at(1).id);
        QVERIFY(second);
        QCOMPARE(second->source, QStringLiteral("second"));
        QCOMPARE(second->result, QStringLiteral("译 second"));
        QVERIFY(!findHistoryItem(rows, rows.first().id + 1));
    }
};

PELORIN_TEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
