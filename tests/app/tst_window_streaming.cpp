// Answers that appear while the model writes them, in the main window and in the popup, and the
// stop buttons. The endless test model writes 1024 "x", long enough to watch and to stop.
#include "store/wordbook.h"
#include "tests/app/windowharness.h"
#include "tests/support/testenv.h"

#include <QScrollBar>
#include <QThread>
#include <QSettings>
#include <QTextDocument>

using namespace pelorin;

namespace {

const QString endlessAnswer(1024, QLatin1Char('x'));
// A 1024-token answer takes a while on a loaded machine.
constexpr int longWait = 300000;

// The edits of a document: an answer that grows is only ever added to at its end.
struct EditLog
{
    explicit EditLog(QTextDocument *document)
    {
        QObject::connect(document, &QTextDocument::contentsChange, document,
                         [this, document](int position, int removed, int added) {
                             edits.append({position, removed, added, document->toPlainText()});
                         });
    }
    struct Edit
    {
        int position, removed, added;
        QString text;
    };
    QList<Edit> edits;
};

bool onlyXs(const QString &text)
{
    return !text.isEmpty() && text.count(QLatin1Char('x')) == text.size();
}

// Several edits after the first (which replaced the progress text), each only adding to a text
// that is `before` and then the endless model's "x"s; the last may add the note of the end.
bool growsOnly(const EditLog &log, const QString &before, const QString &endNote = {})
{
    if (log.edits.size() < 3)
        return false;
    for (qsizetype i = 1; i < log.edits.size(); ++i) {
        const EditLog::Edit &e = log.edits.at(i);
        QString text = e.text;
        if (i == log.edits.size() - 1 && !endNote.isEmpty() && text.endsWith(endNote))
            text.chop(endNote.size());
        if (e.removed != 0 || !e.text.startsWith(log.edits.at(i - 1).text) || !text.startsWith(before)
            || !onlyXs(text.mid(before.size())))
            return false;
    }
    return true;
}

QPushButton *popupButton(const QString &text)
{
    for (auto *b : popup()->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

QString popupResult()
{
    return popup()->resultText();
}

} // namespace

class TestWindowStreaming : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QSettings().clear();
        QDir(userDataDir()).removeRecursively();
    }

    // The result view grows: after the first piece replaced the progress text, every edit adds
    // at the end, the stop button shows while the answer runs, and the end is as before.
    void translationGrowsInTheResultView()
    {
        WindowHarness h("tiny-endless.gguf");
        h.start();
        QVERIFY(h.waitForModel());
        auto *view = h.w<QPlainTextEdit>("resultEdit");
        auto *stop = h.w<QPushButton>("stopButton");
        QVERIFY(!stop->isVisible());
        h.setMode(Mode::Translate);
        h.type("Hello world");
        EditLog log(view->document());
        h.clickPrimary();
        QCOMPARE(h.resultText(), QStringLiteral("翻译中…"));
        QVERIFY(stop->isVisible());
        log.edits.clear();

        // The token limit ended it: the view and the status bar say so, the history keeps the answer.
        QVERIFY(h.waitForStatusBar("翻译完成（本地）" + limitNote, longWait));
        QVERIFY(!stop->isVisible());
        QCOMPARE(h.resultText(), endlessAnswer + "\n" + limitNote);
        QVERIFY(growsOnly(log, QString(), "\n" + limitNote));
        QCOMPARE(h.historyRows(), QStringList{"0|Hello world|" + endlessAnswer});
    }

    // Examples grow the same way, below what the view held; stopped, they keep what was shown
    // with the mark, and nothing is recorded. The next request is taken at once.
    void examplesGrowAndStop()
    {
        WindowHarness h("tiny-endless.gguf");
        h.start();
        QVERIFY(h.waitForModel());
        auto *view = h.w<QPlainTextEdit>("resultEdit");
        h.setMode(Mode::Dictionary);
        h.type("hello");
        h.clickPrimary();   // the word's lookup (here: no dictionary), which the examples go under
        const QString before = h.resultText() + "\n\n【本地生成例句 · hello】\n";
        EditLog log(view->document());
        h.w<QPushButton>("exampleButton")->click();
        QCOMPARE(h.resultText(), QStringLiteral("正在生成例句（本地模型）…"));
        log.edits.clear();
        QVERIFY(QTest::qWaitFor([&] { return log.edits.size() > 3; }, longWait));
        QVERIFY(growsOnly(log, before));

        h.w<QPushButton>("stopButton")->click();
        const QString stopped = h.resultText();
        QVERIFY2(stopped.startsWith(before) && stopped.endsWith("（已停止）")
                     && onlyXs(stopped.mid(before.size()).chopped(5)),
                 qPrintable(stopped));
        QCOMPARE(h.statusBarText(), QStringLiteral("已停止生成"));
        QVERIFY(!h.w<QPushButton>("stopButton")->isVisible());

        h.setMode(Mode::Translate);
        h.type("Again");
        h.clickPrimary();
        QCOMPARE(h.resultText(), QStringLiteral("翻译中…"));   // not refused as busy
        QVERIFY(QTest::qWaitFor([&] { return h.resultText().startsWith('x'); }, longWait));
        h.w<QPushButton>("stopButton")->click();
        // Only the lookup the examples went under is recorded, once both stopped answers are in.
        QVERIFY(h.waitForFinalAnswers(2));
        QCOMPARE(h.historyRows().size(), 1);
        QVERIFY(h.historyRows().first().startsWith("1|hello|"));
    }

    // The view follows the end of a growing answer, unless the reader scrolls up: then it stays.
    void viewFollowsTheEndUnlessScrolledUp()
    {
        WindowHarness h("tiny-endless.gguf");
        h.start();
        QVERIFY(h.waitForModel());
        auto *view = h.w<QPlainTextEdit>("resultEdit");
        view->setFixedHeight(60);   // a few lines: the answer soon fills more
        auto *bar = view->verticalScrollBar();
        h.setMode(Mode::Translate);
        h.type("Hello world");

        h.clickPrimary();
        QVERIFY(QTest::qWaitFor([&] { return bar->maximum() > 1; }, longWait));
        QCOMPARE(bar->value(), bar->maximum());
        int shown = bar->maximum();
        QVERIFY(QTest::qWaitFor([&] { return bar->maximum() > shown; }, longWait));
        QCOMPARE(bar->value(), bar->maximum());

        bar->setValue(0);
        shown = bar->maximum();
        QVERIFY(QTest::qWaitFor([&] { return bar->maximum() > shown + 1; }, longWait));
        QCOMPARE(bar->value(), 0);
        h.w<QPushButton>("stopButton")->click();
    }

    // Examples written into the popup: they grow there with a stop button; stopping with it
    // keeps the text, closing the popup stops them and leaves it closed. Nothing is recorded or
    // stored with the word either way.
    void popupAnswerStops_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("stop button") << "停止";
        QTest::newRow("closing the popup") << "关闭";
    }
    void popupAnswerStops()
    {
        QFETCH(QString, button);
        WindowHarness h("tiny-endless.gguf");
        h.start();
        QVERIFY(h.waitForModel());
        QVERIFY(popup());
        emit popup()->generateExamplesRequested("hello", "n. 你好");
        QVERIFY(popup()->isVisible());
        QVERIFY(popupButton("停止")->isVisible());
        const QString header = "\n\n【本地生成例句 · hello】\n";
        QVERIFY(QTest::qWaitFor([&] { return popupResult().contains(header + "x"); }, longWait));
        const QPoint placed = popup()->pos();

        popupButton(button)->click();
        QCOMPARE(h.statusBarText(), QStringLiteral("已停止生成"));
        QVERIFY(!popupButton("停止")->isVisible());
        const bool closed = button == "关闭";
        QCOMPARE(popup()->isVisible(), !closed);
        const QString kept = popupResult();
        if (!closed) {
            QVERIFY2(kept.endsWith("（已停止）"), qPrintable(kept.right(20)));
            QCOMPARE(popup()->pos(), placed);
        }

        // The engine is free at once. Once the next answer is in, the stopped one is long over
        // and has changed nothing (the popup closed to stop it stays closed).
        h.setMode(Mode::Translate);
        h.type("Next");
        h.clickPrimary();
        QCOMPARE(h.resultText(), QStringLiteral("翻译中…"));
        if (closed) {
            QVERIFY(h.waitForStatusBar("翻译完成（本地）" + limitNote, longWait));
            QCOMPARE(h.historyRows(), QStringList{"0|Next|" + endlessAnswer});
        } else {
            QVERIFY(QTest::qWaitFor([&] { return h.resultText().startsWith('x'); }, longWait));
            h.w<QPushButton>("stopButton")->click();
            QVERIFY(h.waitForFinalAnswers(2));
            QVERIFY(h.historyRows().isEmpty());
        }
        QCOMPARE(popup()->isVisible(), !closed);
        QCOMPARE(popupResult(), kept);
        WordBook words;
        QVERIFY(words.open(userDataDir() + "/wordbook.db"));
        QVERIFY(!words.contains("hello"));
    }

    // 停止 after the model's last token, while the window was busy and the answer waited in the
    // queue: the answer is complete, yet it was asked to stop, so it is shown as stopped and
    // never recorded.
    void stoppedAfterTheLastTokenIsNotRecorded()
    {
        WindowHarness h("tiny.gguf");
        h.start();
        QVERIFY(h.waitForModel());
        h.setMode(Mode::Translate);
        h.type("Hello");
        h.clickPrimary();
        // The tiny model answers in milliseconds; the window handles nothing meanwhile.
        QThread::msleep(1500);
        h.w<QPushButton>("stopButton")->click();
        QVERIFY(h.waitForFinalAnswers(1));
        QCoreApplication::processEvents();
        QVERIFY(h.historyRows().isEmpty());
        QVERIFY2(h.resultText().endsWith("（已停止）"), qPrintable(h.resultText()));
        QCOMPARE(h.statusBarText(), QStringLiteral("已停止生成"));
    }

    // A translation into the popup (as Ctrl+Shift+T makes one) stops with 停止 or by closing
    // the popup; nothing of it is recorded.
    void popupTranslationStops_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("stop button") << "停止";
        QTest::newRow("closing the popup") << "关闭";
    }
    void popupTranslationStops()
    {
        QFETCH(QString, button);
        WindowHarness h("tiny-endless.gguf");
        h.start();
        QVERIFY(h.waitForModel());
        h.window->onAppAction(AppAction{AppAction::Kind::Translate, QStringLiteral("A long text")});
        QVERIFY(QTest::qWaitFor([] { return popup() && popupResult().startsWith('x'); }, longWait));
        QVERIFY(popupButton("停止")->isVisible());

        popupButton(button)->click();
        QCOMPARE(h.statusBarText(), QStringLiteral("已停止生成"));
        QCOMPARE(popup()->isVisible(), button == "停止");
        if (button == "停止") {
            QVERIFY2(popupResult().endsWith("（已停止）") && onlyXs(popupResult().chopped(5)),
                     qPrintable(popupResult().right(20)));
            QVERIFY(!popupButton("停止")->isVisible());
        }
        QVERIFY(h.waitForFinalAnswers(1));
        QCoreApplication::processEvents();
        QVERIFY(h.historyRows().isEmpty());
    }

    // A lookup shown in the popup while a translation is still being written there: 停止 ends
    // the translation and leaves the entry where it is, instead of the hidden part of the answer.
    void stopKeepsWhatThePopupShowsSince()
    {
        WindowHarness h("tiny-endless.gguf");
        h.start();
        QVERIFY(h.waitForModel());
        h.window->onAppAction(AppAction{AppAction::Kind::Translate, QStringLiteral("A long text")});
        QVERIFY(QTest::qWaitFor([] { return popup() && popupResult().startsWith('x'); }, longWait));
        h.window->onAppAction(AppAction{AppAction::Kind::Lookup, QStringLiteral("apple")});
        QVERIFY(QTest::qWaitFor([] { return popupTitle() == "青笺 · 划词查词" || !popupResult().startsWith('x'); }, 10000));
        const QString title = popupTitle();
        const QString entry = popupResult();
        QVERIFY(popupButton("停止")->isVisible());   // the translation still runs

        popupButton("停止")->click();
        QCOMPARE(h.statusBarText(), QStringLiteral("已停止生成"));
        QVERIFY(h.waitForFinalAnswers(1));
        QCoreApplication::processEvents();
        QCOMPARE(popupTitle(), title);
        QCOMPARE(popupResult(), entry);
        QVERIFY(popup()->isVisible());
    }
};

PELORIN_TEST_MAIN(TestWindowStreaming)
#include "tst_window_streaming.moc"
