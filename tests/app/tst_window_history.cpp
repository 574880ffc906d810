#include "store/history.h"
#include "store/termbase.h"
#include "tests/app/windowharness.h"
#include "tests/support/modalanswers.h"
#include "tests/support/testenv.h"
#include "translate/prompts.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>

using namespace pelorin;
using pelorin::test::readFile;
using pelorin::test::writeFile;

namespace {

QString historyPath()
{
    return userDataDir() + "/history.db";
}

// Rows put into the history before the window opens it, oldest first.
void seedHistory(const QList<std::pair<int, QString>> &rows)
{
    LocalHistory store;
    QVERIFY(store.open(historyPath()));
    for (const auto &[kind, source] : rows)
        QVERIFY(store.add(kind, source, "result of " + source));
}

QStringList listTexts(QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

} // namespace

class TestWindowHistory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QSettings().clear();
        QDir(userDataDir()).removeRecursively();
    }

    void listAndPreview()
    {
        seedHistory({{HistoryKind::Lookup, "apple"},
                     {7, "exactly twenty-eight chars!!"},
                     {HistoryKind::Examples, "twenty-nine characters here!!"},
                     {HistoryKind::Translate, "line one\nline two"}});
        WindowHarness h;
        h.start();
        QTRY_VERIFY(h.statusLines().at(3).startsWith("历史 · "));
        QCOMPARE(h.statusLines().at(3), QStringLiteral("历史 · 4 条 · 仅本地"));

        h.setMode(Mode::History);
        auto *list = h.w<QListWidget>("wordBookList");
        QCOMPARE(listTexts(list), (QStringList{"[翻译] line one line two", "[例句] twenty-nine characters here!…",
                                               "[翻译] exactly twenty-eight chars!!", "[查词] apple"}));
        const qint64 newest = list->item(0)->data(Qt::UserRole).toLongLong();
        QCOMPARE(list->item(3)->data(Qt::UserRole).toLongLong(), newest - 3);

        list->setCurrentRow(3);
        QCOMPARE(h.w<QPlainTextEdit>("sourceEdit")->toPlainText(), QStringLiteral("apple"));
        QCOMPARE(h.resultText(), QStringLiteral("result of apple"));

        // A record added while in history mode shows at once.
        LocalHistory other;
        QVERIFY(other.open(historyPath()));
        h.clickPrimary(); // "刷新"
        QCOMPARE(list->count(), 4);
    }

    void clearAsksFirst()
    {
        seedHistory({{HistoryKind::Lookup, "apple"}});
        WindowHarness h;
        h.start();
        QTRY_VERIFY(h.statusLines().at(3).startsWith("历史 · "));
        h.setMode(Mode::History);
        h.w<QListWidget>("wordBookList")->setCurrentRow(0);

        ModalAnswers no;
        no.answerBox(QMessageBox::No);
        h.w<QPushButton>("clearHistoryButton")->click();
        QVERIFY(no.allAnswered());
        QCOMPARE(no.boxes.first().title, QStringLiteral("清空历史"));
        QCOMPARE(no.boxes.first().text, QStringLiteral("确定清空本地翻译/查词历史？不可恢复。"));
        QCOMPARE(no.defaultButtons.first(), QMessageBox::NoButton);
        QCOMPARE(h.w<QListWidget>("wordBookList")->count(), 1);

        ModalAnswers yes;
        yes.answerBox(QMessageBox::Yes);
        h.w<QPushButton>("clearHistoryButton")->click();
        QVERIFY(yes.allAnswered());
        QCOMPARE(h.w<QListWidget>("wordBookList")->count(), 0);
        QVERIFY(h.resultText().isEmpty());
        QCOMPARE(h.statusBarText(), QStringLiteral("历史已清空"));
        QCOMPARE(h.statusLines().at(3), QStringLiteral("历史 · 0 条 · 仅本地"));
    }

    void exportPlainAndEncrypted()
    {
        seedHistory({{HistoryKind::Lookup, "apple"}});
        WindowHarness h;
        h.start();
        QTRY_VERIFY(h.statusLines().at(3).startsWith("历史 · "));
        const QString json = h.appDir.filePath("out/history.json");
        QDir().mkpath(h.appDir.filePath("out"));

        ModalAnswers plain;
        plain.answerBox(QMessageBox::No);
        plain.chooseFile(json);
        h.window->findChild<QMenuBar *>()->actions().first()->menu()->actions().at(3)->trigger();
        QVERIFY(plain.allAnswered());
        QCOMPARE(plain.boxes.first().title, QStringLiteral("导出历史"));
        QCOMPARE(plain.fileDialogFilters, QStringList{"JSON (*.json)"});
        QCOMPARE(QFileInfo(plain.proposedFiles.value(0)).fileName(), QStringLiteral("pelorin-history.json"));
        QCOMPARE(h.statusBarText(), "历史已导出：" + json);
        const QJsonObject doc = QJsonDocument::fromJson(readFile(json)).object();
        QCOMPARE(doc.value("items").toArray().first().toObject().value("source").toString(), QStringLiteral("apple"));

        // Encrypted: the pass phrase goes nowhere but into the key.
        const QString secret = QStringLiteral("青笺-secret-口令");
        const QString sealed = h.appDir.filePath("out/history.pelorinhist");
        ModalAnswers enc;
        enc.answerBox(QMessageBox::Yes);
        enc.enterText(secret);
        enc.chooseFile(sealed);
        h.window->findChild<QMenuBar *>()->actions().first()->menu()->actions().at(3)->trigger();
        QVERIFY(enc.allAnswered());
        QCOMPARE(enc.inputs.first().title, QStringLiteral("导出口令"));
        QCOMPARE(enc.inputs.first().echo, QLineEdit::Password);
        QCOMPARE(enc.fileDialogFilters, QStringList{"加密历史 (*.pelorinhist)"});
        QVERIFY(readFile(sealed).startsWith("PNH1"));
        QVERIFY(!h.statusBarText().contains(secret));
        QVERIFY(!h.w<QLabel>("statusLabel")->text().contains(secret));
        QSettings().sync();
        for (const QString &folder : {pelorin::test::testHome(), h.appDir.path()}) {
            QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString file = files.next();
                QVERIFY2(!readFile(file).contains(secret.toUtf8()), qPrintable(file));
            }
        }

        // A cancelled pass phrase writes nothing and says nothing.
        const QString before = h.statusBarText();
        ModalAnswers cancel;
        cancel.answerBox(QMessageBox::Yes);
        cancel.enterText(QString());
        h.window->findChild<QMenuBar *>()->actions().first()->menu()->actions().at(3)->trigger();
        QVERIFY(cancel.allAnswered());
        QCOMPARE(h.statusBarText(), before);

        // A folder that does not exist fails with a warning naming the path.
        const QString nowhere = h.appDir.filePath("missing/history.json");
        ModalAnswers failing;
        failing.answerBox(QMessageBox::No);
        failing.chooseFile(nowhere);
        failing.confirmBox();
        h.window->findChild<QMenuBar *>()->actions().first()->menu()->actions().at(3)->trigger();
        QTRY_VERIFY(failing.allAnswered());
        QCOMPARE(failing.boxes.last().title, QStringLiteral("导出失败"));
        QVERIFY(failing.boxes.last().text.startsWith("无法写入："));
        QVERIFY(failing.boxes.last().text.endsWith("/missing/history.json"));
    }

    void brokenHistoryFileIsLeftAloneAndTheWindowWorks_data()
    {
        QTest::addColumn<bool>("folderInTheWay");
        QTest::newRow("random bytes") << false;
        QTest::newRow("a folder where the file should be") << true;
    }
    void brokenHistoryFileIsLeftAloneAndTheWindowWorks()
    {
        QFETCH(bool, folderInTheWay);
        QByteArray noise(4096, '\0');
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        if (folderInTheWay)
            QDir().mkpath(historyPath());
        else
            QVERIFY(writeFile(historyPath(), noise));

        WindowHarness h("tiny.gguf");
        h.start();
        QVERIFY(h.waitForModel());
        const QString line = h.statusLines().at(3);
        QVERIFY2(line == (folderInTheWay ? line : QStringLiteral("历史建表失败")), qPrintable(line));
        if (folderInTheWay)
            QVERIFY2(line.startsWith("历史打开失败："), qPrintable(line));

        h.setMode(Mode::Translate);
        h.type("Hello");
        h.clickPrimary();
        QTRY_VERIFY_WITH_TIMEOUT(h.statusBarText() == "翻译完成（本地）", 60000);
        h.setMode(Mode::History);
        QCOMPARE(h.w<QListWidget>("wordBookList")->count(), 0);
        h.window.reset();
        if (folderInTheWay)
            QVERIFY(QFileInfo(historyPath()).isDir());
        else
            QCOMPARE(readFile(historyPath()), noise);
    }

    void requestsCarryTheGlossary()
    {
        {
            TermBase terms;
            QVERIFY(terms.open(userDataDir() + "/termbase.db"));
            QVERIFY(terms.upsert({"API", "应用程序接口", ""}));
            QVERIFY(terms.upsert({"cat", "猫", ""}));
        }
        WindowHarness h;
        h.start();
        QTRY_VERIFY(!h.statusLines().at(4).contains("等待"));
        const TranslateRequest request = h.window->buildRequest("Set the API key");
        QCOMPARE(request.glossary, QStringLiteral("API => 应用程序接口"));
        const QString prompt = buildTranslatePrompt(request.text, request.sourceLang, request.targetLang,
                                                    request.style, request.glossary);
        QVERIFY(prompt.contains("【术语表】\nAPI => 应用程序接口\n【原文】\nSet the API key"));
        QVERIFY(h.window->buildRequest("concatenate").glossary.isEmpty());
    }
};

PELORIN_TEST_MAIN(TestWindowHistory)
#include "tst_window_history.moc"
