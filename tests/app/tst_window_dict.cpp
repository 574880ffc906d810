#include "dict/dictionaryimport.h"
#include "tests/app/windowharness.h"
#include "tests/dict/dictfixture.h"
#include "tests/support/modalanswers.h"
#include "tests/support/testenv.h"

#include <QSettings>

using namespace pelorin;
using namespace pelorin::test;

class TestWindowDict : public QObject
{
    Q_OBJECT

    static QString dictFile(const WindowHarness &h) { return h.appDir.path() + "/models/dict/pelorin.db"; }

    static void writeSmallDictionary(const WindowHarness &h)
    {
        QDir().mkpath(QFileInfo(dictFile(h)).absolutePath());
        QVERIFY(writeDictionary(dictFile(h), importerLayout,
                                {row("apple", "n. 苹果", "ˈæpl", "An apple a day."), row("apples", "n. 苹果（复数）"),
                                 row("application", "n. 应用；申请")}));
    }

private Q_SLOTS:
    void init()
    {
        QSettings().clear();
        QDir(userDataDir()).removeRecursively();
    }

    void lookupsAreShownAndRecorded()
    {
        WindowHarness h;
        writeSmallDictionary(h);
        h.start();
        QVERIFY(h.waitForDictionary());
        QCOMPARE(h.statusLines().at(1), QStringLiteral("词典已就绪 · 3 词条 · 支持倒查 · 本地 SQLite"));

        h.type("  APPLE, ");
        h.clickPrimary();
        const QString entry = QStringLiteral("apple  /ˈæpl/\n释义：n. 苹果\n例句：\nAn apple a day.");
        QCOMPARE(h.resultText(), entry);
        QCOMPARE(h.statusBarText(), QStringLiteral("查词完成（本地词典）"));

        h.type("苹果");
        h.clickPrimary();
        QVERIFY(h.resultText().startsWith("（中文倒查「苹果」）\n\n——\n\napple"));

        h.type("zzzq");
        h.clickPrimary();
        QCOMPARE(h.resultText(), QStringLiteral("未找到「zzzq」。可导入完整 ECDICT：python scripts/import_ecdict"));
        QCOMPARE(h.statusBarText(), QStringLiteral("查词未命中"));

        h.type("?!");
        h.clickPrimary();
        QCOMPARE(h.resultText(), QStringLiteral("请输入要查询的单词或中文词义"));

        const QStringList rows = h.historyRows();
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.at(3), "1|apple|" + entry);
        QVERIFY(rows.at(2).startsWith("1|apple|（中文倒查「苹果」）"));
        QVERIFY(rows.at(1).startsWith("1|zzzq|未找到"));
        QCOMPARE(rows.at(0), QStringLiteral("1|?!|请输入要查询的单词或中文词义"));
    }

    void missingDictionaryAnswersWithItsStatus()
    {
        WindowHarness h;
        h.start();
        QVERIFY(h.waitForDictionary());
        const QString missing = QStringLiteral("未找到词典：请将 pelorin.db 放到 models/dict/ 或 ~/.qttest/share/Pelorin/models/dict/（见 docs/Dictionary）");
        QCOMPARE(h.statusLines().at(1), missing);
        h.type("apple");
        h.clickPrimary();
        QCOMPARE(h.resultText(), missing);
    }

    void importReplacesTheDictionary()
    {
        WindowHarness h;
        writeSmallDictionary(h);
        const QString csv = h.appDir.filePath("ecdict.csv");
        QByteArray text = "word,phonetic,definition,translation\n";
        for (int i = 0; i < 25000; ++i)
            text += "word" + QByteArray::number(i) + ",,,\"n. 词\\n第 " + QByteArray::number(i) + " 条\"\n";
        QVERIFY(writeFile(csv, text));
        h.start();
        QVERIFY(h.waitForDictionary());

        ModalAnswers answers;
        answers.confirmBox();
        answers.chooseFile(csv);
        answers.confirmBox();
        h.w<QPushButton>("importDictButton")->click();
        // The import runs on its own thread; meanwhile a second click starts nothing.
        QCOMPARE(h.statusLines().at(1), QStringLiteral("词典导入中…"));
        QVERIFY(!h.w<QPushButton>("importDictButton")->isEnabled());
        h.w<QPushButton>("importDictButton")->setEnabled(true);
        h.w<QPushButton>("importDictButton")->click();
        QCOMPARE(h.statusBarText(), QStringLiteral("正在导入，请稍候…"));

        QTRY_VERIFY_WITH_TIMEOUT(answers.allAnswered(), 60000);
        QCOMPARE(answers.boxes.at(0).title, QStringLiteral("导入词典"));
        QCOMPARE(answers.boxes.at(0).text, importIntroText());
        QCOMPARE(answers.fileDialogTitle, QStringLiteral("选择 ECDICT 词典文件（不会上网）"));
        QCOMPARE(answers.boxes.at(1).title, QStringLiteral("导入完成"));
        QVERIFY(answers.boxes.at(1).text.endsWith("\n路径：" + dictFile(h)));
        QCOMPARE(h.statusBarText(), answers.boxes.at(1).text);
        QCOMPARE(h.statusLines().at(1), QStringLiteral("词典已就绪 · 25000 词条 · 支持倒查 · 本地 SQLite"));
        QVERIFY(h.w<QPushButton>("importDictButton")->isEnabled());
        QVERIFY(!QFile::exists(importTemporaryPath(dictFile(h))));

        h.type("word24999");
        h.clickPrimary();
        QCOMPARE(h.resultText(), QStringLiteral("word24999\n释义：n. 词\n第 24999 条"));
    }

    void failedImportKeepsThePreviousDictionary_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("csv without rows")
            << "header-only.csv" << QStringLiteral("未导入任何词条（解析失败 0 行）。请确认文件是 UTF-8 的 ECDICT CSV。");
        QTest::newRow("damaged sqlite")
            << "torn.db" << QStringLiteral("SQLite 词典已损坏，未导入：Main freelist: size is 0 but should be 3");
    }
    void failedImportKeepsThePreviousDictionary()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        WindowHarness h;
        writeSmallDictionary(h);
        const QString source = h.appDir.filePath(file);
        if (file.endsWith(".db")) {
            QVERIFY(writeDictionary(source, importerLayout, {row("torn", "坏")}));
            QVERIFY(damageDictionary(source, "free list"));
        } else {
            QVERIFY(writeFile(source, "word,translation\n"));
        }
        h.start();
        QVERIFY(h.waitForDictionary());

        ModalAnswers answers;
        answers.confirmBox();
        answers.chooseFile(source);
        answers.confirmBox();
        h.w<QPushButton>("importDictButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(answers.allAnswered(), 30000);
        QCOMPARE(answers.boxes.at(1).title, QStringLiteral("导入失败"));
        QCOMPARE(answers.boxes.at(1).icon, QMessageBox::Warning);
        QCOMPARE(answers.boxes.at(1).text, message);
        QCOMPARE(h.statusLines().at(1), QStringLiteral("词典已就绪 · 3 词条 · 支持倒查 · 本地 SQLite"));
        QVERIFY(!QFile::exists(importTemporaryPath(dictFile(h))));
    }

    // A killed import left its temporary file; the next start clears it away.
    void startRemovesALeftoverImport()
    {
        WindowHarness h;
        writeSmallDictionary(h);
        const QString leftover = importTemporaryPath(dictFile(h));
        QVERIFY(writeFile(leftover, QByteArray(4096, 'x')));
        h.start();
        QVERIFY(h.waitForDictionary());
        QCOMPARE(h.statusLines().at(1), QStringLiteral("词典已就绪 · 3 词条 · 支持倒查 · 本地 SQLite"));
        QVERIFY(!QFile::exists(leftover));
    }

    void cancelledFileChoiceChangesNothing()
    {
        WindowHarness h;
        writeSmallDictionary(h);
        h.start();
        QVERIFY(h.waitForDictionary());
        const QString before = h.statusLines().at(1);
        ModalAnswers answers;
        answers.confirmBox();
        answers.cancelFileDialog();
        h.w<QPushButton>("importDictButton")->click();
        QVERIFY(answers.allAnswered());
        QCOMPARE(h.statusLines().at(1), before);
    }
};

PELORIN_TEST_MAIN(TestWindowDict)
#include "tst_window_dict.moc"
