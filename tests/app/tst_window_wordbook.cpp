#include "capture/floatingresult.h"
#include "store/wordbook.h"
#include "tests/app/windowharness.h"
#include "tests/dict/dictfixture.h"
#include "tests/store/wordbookfixture.h"
#include "tests/support/testenv.h"

#include <QDateTime>
#include <QFileDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>

using namespace pelorin;
using namespace pelorin::test;

namespace {

WordRecord record(const QString &word, const QString &translation, qint64 nextReview, int interval = 0)
{
    WordRecord r;
    r.word = word;
    r.translation = translation;
    r.next_review = nextReview;
    r.interval_days = interval;
    r.created_at = r.updated_at = QDateTime::currentSecsSinceEpoch();
    return r;
}

void seedWordBook(const QList<WordRecord> &records)
{
    WordBook book;
    QVERIFY(book.open(userDataDir() + "/wordbook.db"));
    for (const WordRecord &r : records)
        QVERIFY(book.upsert(r));
}

WordRecord stored(const QString &word)
{
    WordBook book;
    book.open(userDataDir() + "/wordbook.db");
    return book.find(word);
}

} // namespace

class TestWindowWordBook : public QObject
{
    Q_OBJECT

    const qint64 now = QDateTime::currentSecsSinceEpoch();

    static void writeDictionaryFor(const WindowHarness &h)
    {
        const QString path = h.appDir.path() + "/models/dict/pelorin.db";
        QDir().mkpath(QFileInfo(path).absolutePath());
        QVERIFY(writeDictionary(path, importerLayout,
                                {row("apple", "n. 苹果", "ˈæpl"), row("pear", "n. 梨"), row("plum", "n. 李子"),
                                 row("privacy", "n. 隐私")}));
    }
    static void startIn(WindowHarness &h, int mode)
    {
        h.start();
        QVERIFY(QTest::qWaitFor([&] { return !h.statusLines().at(2).contains("等待"); }, 10000));
        h.setMode(mode);
    }
    static QListWidget *list(const WindowHarness &h) { return h.w<QListWidget>("wordBookList"); }
    static QStringList texts(const WindowHarness &h)
    {
        QStringList t;
        for (int i = 0; i < list(h)->count(); ++i)
            t << list(h)->item(i)->text();
        return t;
    }

private Q_SLOTS:
    void init()
    {
        QSettings().clear();
        QDir(userDataDir()).removeRecursively();
    }

    void listShowsDueStateMeaningAndInterval()
    {
        seedWordBook({record("abandon", "v. 放弃；抛弃", now - 60, 6),
                      record("sixteen", "一二三四五六七八九十一二三四五六", now - 30),
                      record("seventeen", "一二三四五六七八九十一二三四五六七\n", now + 86400, 3),
                      record("lines", "a\nb", now + 2 * 86400, 1)});
        WindowHarness h;
        startIn(h, Mode::WordBook);
        QCOMPARE(texts(h), (QStringList{"● abandon  ·  v. 放弃；抛弃  [6d]", "● sixteen  ·  一二三四五六七八九十一二三四五六",
                                        "○ seventeen  ·  一二三四五六七八九十一二三四五六…  [3d]", "○ lines  ·  a b  [1d]"}));
        QCOMPARE(list(h)->item(0)->foreground().color(), QColor("#0B3D4A"));
        QCOMPARE(list(h)->item(0)->data(Qt::UserRole).toString(), QStringLiteral("abandon"));
        QVERIFY(list(h)->item(2)->foreground().style() == Qt::NoBrush);
        QCOMPARE(h.statusLines().at(2), QStringLiteral("生词本 · 4 词 · 待复习 2 · 仅本地"));
    }

    void nextDueWordAndDetail()
    {
        seedWordBook({record("Zebra", "n. 斑马", now - 100), record("apple", "n. 苹果", now - 100),
                      record("later", "adv. 稍后", now + 3600, 1)});
        WindowHarness h;
        startIn(h, Mode::WordBook);
        h.clickPrimary(); // "待复习": earliest due, ties by word without letter case
        QCOMPARE(list(h)->currentItem()->data(Qt::UserRole).toString(), QStringLiteral("apple"));
        QCOMPARE(h.resultText(), QStringLiteral("apple\n释义：n. 苹果\n复习：0 次 · 间隔 0 天 · 简易度 2.50\n状态：待复习"));

        list(h)->setCurrentRow(2);
        QVERIFY(h.resultText().contains(
            "下次复习：" + QDateTime::fromSecsSinceEpoch(now + 3600).toString("yyyy-MM-dd HH:mm")));

        // Remembered: the word stays selected although the list order changes.
        list(h)->setCurrentRow(0);
        const QString first = list(h)->currentItem()->data(Qt::UserRole).toString();
        h.type("  my note ");
        h.w<QPushButton>("rememberButton")->click();
        QCOMPARE(list(h)->currentItem()->data(Qt::UserRole).toString(), first);
        QCOMPARE(h.statusBarText(), "记得了 · 已安排下次复习：" + first);
        QCOMPARE(stored(first).note, QStringLiteral("my note"));
        QVERIFY(h.resultText().contains("笔记：my note\n复习：1 次 · 间隔 1 天 · 简易度 2.60\n下次复习："));

        // Forgot never touches the stored note; an empty note box keeps it on remember.
        h.type("other text");
        h.w<QPushButton>("forgotButton")->click();
        QCOMPARE(stored(first).note, QStringLiteral("my note"));
        QCOMPARE(h.statusBarText(), "忘记了 · 明天再复习：" + first);
        h.type("");
        h.w<QPushButton>("rememberButton")->click();
        QCOMPARE(stored(first).note, QStringLiteral("my note"));

        h.w<QPushButton>("removeWordBookButton")->click();
        QCOMPARE(h.statusBarText(), "已移出：" + first);
        QVERIFY(h.resultText().isEmpty());
        QCOMPARE(list(h)->count(), 2);
    }

    void returningToTheWordBookShowsTheSelectedWord()
    {
        seedWordBook({record("pear", "n. 梨", now - 10, 2)});
        WindowHarness h;
        startIn(h, Mode::WordBook);
        list(h)->setCurrentRow(0);
        h.setMode(Mode::Dictionary);
        h.type("typed query");
        h.setMode(Mode::WordBook);
        QCOMPARE(list(h)->currentItem()->data(Qt::UserRole).toString(), QStringLiteral("pear"));
        QVERIFY(h.resultText().startsWith("pear\n释义：n. 梨\n"));
        QVERIFY(h.w<QPlainTextEdit>("sourceEdit")->toPlainText().isEmpty()); // the note editor, not the query
    }

    void nothingDueKeepsTheSelection()
    {
        seedWordBook({record("later", "adv. 稍后", now + 3600, 1)});
        WindowHarness h;
        startIn(h, Mode::WordBook);
        list(h)->setCurrentRow(0);
        h.w<QPlainTextEdit>("resultEdit")->clear();
        h.clickPrimary();
        QCOMPARE(h.statusBarText(), QStringLiteral("暂无到期生词"));
        QCOMPARE(list(h)->currentRow(), 0);
        QVERIFY(h.resultText().startsWith("later\n"));
    }

    void addFromDictionaryMode()
    {
        WindowHarness h;
        writeDictionaryFor(h);
        startIn(h, Mode::Dictionary);
        h.type("nothing-like-it");
        h.w<QPushButton>("addWordBookButton")->click();
        QCOMPARE(h.statusBarText(), QStringLiteral("请先成功查词再加入生词本"));

        h.type("Pear"); // typed, not looked up: looked up quietly
        h.w<QPushButton>("addWordBookButton")->click();
        QCOMPARE(h.statusBarText(), QStringLiteral("已加入生词本：pear"));
        QCOMPARE(stored("pear").translation, QStringLiteral("n. 梨"));
        QVERIFY(h.resultText().isEmpty());
        QVERIFY(h.historyRows().isEmpty());
    }

    // After a lookup the user types another word: the earlier entry no longer answers the input
    // box, so the typed text is looked up (silently) and decides what is added.
    void addAfterTypingAnotherWord_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("added");
        QTest::newRow("another word") << "privacy" << "已加入生词本：privacy" << "privacy";
        QTest::newRow("not in the dictionary") << "zzzq" << "请先成功查词再加入生词本" << "";
        QTest::newRow("the same word") << " Apple " << "已加入生词本：apple" << "apple";
    }
    void addAfterTypingAnotherWord()
    {
        QFETCH(QString, typed);
        QFETCH(QString, status);
        QFETCH(QString, added);
        WindowHarness h;
        writeDictionaryFor(h);
        startIn(h, Mode::Dictionary);
        h.type("apple");
        h.clickPrimary();
        const QString shown = h.resultText();
        h.type(typed);
        h.w<QPushButton>("addWordBookButton")->click();
        QCOMPARE(h.statusBarText(), status);
        WordBook book;
        QVERIFY(book.open(userDataDir() + "/wordbook.db"));
        QStringList words;
        for (const WordRecord &r : book.allWords())
            words << r.word;
        QCOMPARE(words, added.isEmpty() ? QStringList() : QStringList{added});
        QCOMPARE(h.resultText(), shown);          // the quiet lookup shows nothing
        QCOMPARE(h.historyRows().size(), 1);      // and records nothing
    }

    void addFromThePopupUsesOnlyItsOwnWord()
    {
        WindowHarness h;
        writeDictionaryFor(h);
        startIn(h, Mode::Dictionary);
        h.type("apple");
        h.clickPrimary(); // the last lookup is apple
        auto *popup = h.window->findChild<FloatingResult *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(!popup); // the popup has no parent; reach it through its signal instead
        FloatingResult *floating = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if ((floating = qobject_cast<FloatingResult *>(w)))
                break;
        QVERIFY(floating);
        floating->showWord("plum", "n. 李子（弹窗）", false);
        emit floating->addToWordBookRequested("plum", floating->resultText());
        QCOMPARE(h.statusBarText(), QStringLiteral("已加入生词本：plum"));
        QCOMPARE(stored("plum").translation, QStringLiteral("n. 李子（弹窗）"));
        QVERIFY(stored("apple").word.isEmpty());
        QCOMPARE(floating->currentWord(), QStringLiteral("plum"));

        floating->showWord("APPLE", "n. 苹果", false);
        emit floating->addToWordBookRequested("APPLE", floating->resultText());
        QCOMPARE(stored("apple").phonetic, QStringLiteral("ˈæpl"));
    }

    void examplesInDictionaryModeAreAppendedNotStored()
    {
        WindowHarness h("tiny.gguf");
        writeDictionaryFor(h);
        startIn(h, Mode::Dictionary);
        QVERIFY(h.waitForModel());
        h.type("apple");
        h.clickPrimary();
        const QString entry = h.resultText();
        h.w<QPushButton>("exampleButton")->click();
        QCOMPARE(h.resultText(), QStringLiteral("正在生成例句（本地模型）…"));
        QVERIFY(QTest::qWaitFor([&] { return h.statusBarText() != "正在本地生成例句：apple …"; }, 60000));
        QCOMPARE(h.statusBarText(), QStringLiteral("例句已生成（本地模型）"));
        QVERIFY2(h.resultText().startsWith(entry + "\n\n【本地生成例句 · apple】\n"), qPrintable(h.resultText()));
        const QString examples = h.resultText().mid((entry + "\n\n【本地生成例句 · apple】\n").size());
        QVERIFY(stored("apple").word.isEmpty());
        QCOMPARE(h.historyRows().first(), "2|apple|" + examples);
    }

    // The typed word is looked up quietly; its examples are shown under its own entry, not under
    // the entry of the word looked up before.
    void examplesAfterTypingAnotherWordAreForThatWord_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("shown");
        QTest::newRow("another word") << "privacy" << "privacy" << "privacy\n释义：n. 隐私";
        QTest::newRow("not in the dictionary")
            << "zzzq" << "zzzq" << "未找到「zzzq」。可导入完整 ECDICT：python scripts/import_ecdict";
    }
    void examplesAfterTypingAnotherWordAreForThatWord()
    {
        QFETCH(QString, typed);
        QFETCH(QString, word);
        QFETCH(QString, shown);
        WindowHarness h("tiny.gguf");
        writeDictionaryFor(h);
        startIn(h, Mode::Dictionary);
        QVERIFY(h.waitForModel());
        h.type("apple");
        h.clickPrimary();
        h.type(typed);
        h.w<QPushButton>("exampleButton")->click();
        QCOMPARE(h.statusBarText(), QStringLiteral("正在本地生成例句：%1 …").arg(word));
        QVERIFY(h.waitForStatusBar("例句已生成（本地模型）"));
        const QString head = shown + "\n\n【本地生成例句 · " + word + "】\n";
        QVERIFY2(h.resultText().startsWith(head), qPrintable(h.resultText()));
        QCOMPARE(h.historyRows().first(), "2|" + word + "|" + h.resultText().mid(head.size()));
        QCOMPARE(h.historyRows().size(), 2); // the lookup of apple and the examples
        QVERIFY(stored("apple").word.isEmpty());
        QVERIFY(stored(word).word.isEmpty());
    }

    void examplesInWordBookModeAreStored()
    {
        seedWordBook({record("pear", "n. 梨", now - 10)});
        WindowHarness h("tiny.gguf");
        startIn(h, Mode::WordBook);
        QVERIFY(h.waitForModel());
        list(h)->setCurrentRow(0);
        h.w<QPushButton>("exampleButton")->click();
        QVERIFY(h.waitForStatusBar("例句已生成（本地模型）"));
        const QString examples = stored("pear").examples;
        QVERIFY(!examples.isEmpty());
        QVERIFY(h.resultText().contains("例句：\n" + examples + "\n复习："));
    }

    void aRefusedRequestKeepsThePendingWord()
    {
        seedWordBook({record("pear", "n. 梨", now - 10), record("plum", "n. 李子", now - 5)});
        WindowHarness h("tiny-endless.gguf");
        startIn(h, Mode::WordBook);
        QVERIFY(h.waitForModel());
        list(h)->setCurrentRow(0); // pear
        h.w<QPushButton>("exampleButton")->click();
        list(h)->setCurrentRow(1); // plum, while pear's examples are still being written
        h.w<QPushButton>("exampleButton")->click();
        QCOMPARE(h.resultText(), QStringLiteral("上一次推理尚未完成，请稍候"));
        QCOMPARE(h.statusBarText(), QStringLiteral("例句生成失败"));
        QVERIFY(h.waitForStatusBar("例句已生成（本地模型）" + examplesLimitNote, 120000));
        QVERIFY(!stored("pear").examples.isEmpty());
        QVERIFY(stored("plum").examples.isEmpty());
    }

    // A removed word's note stays no query: with nothing selected there is no word to write for.
    void removedWordLeavesNoNoteToGenerateFor()
    {
        seedWordBook({record("apple", "n. 苹果", now - 10)});
        WindowHarness h("tiny.gguf");
        startIn(h, Mode::WordBook);
        QVERIFY(h.waitForModel());
        list(h)->setCurrentRow(0);
        h.type("Remember this carefully");
        h.w<QPushButton>("rememberButton")->click();
        QCOMPARE(stored("apple").note, QStringLiteral("Remember this carefully"));

        h.w<QPushButton>("removeWordBookButton")->click();
        QCOMPARE(h.statusBarText(), QStringLiteral("已移出：apple"));
        QCOMPARE(list(h)->currentItem(), nullptr);
        QVERIFY(h.w<QPlainTextEdit>("sourceEdit")->toPlainText().isEmpty());

        // Nor is a note typed afterwards taken for a word.
        for (const QString &note : {QString(), QStringLiteral("Remember this carefully")}) {
            h.type(note);
            h.w<QPushButton>("exampleButton")->click();
            QCOMPARE(h.statusBarText(), QStringLiteral("请先查词或选择生词"));
            QVERIFY(h.resultText().isEmpty());
        }
        QVERIFY(stored("remember").word.isEmpty());
        QCOMPARE(list(h)->count(), 0);
    }

    void noWordNoRequest()
    {
        WindowHarness h("tiny.gguf");
        startIn(h, Mode::Dictionary);
        h.type("  ");
        h.w<QPushButton>("exampleButton")->click();
        QCOMPARE(h.statusBarText(), QStringLiteral("请先查词或选择生词"));
        QVERIFY(h.resultText().isEmpty());
    }

    // A word added from the window or the popup keeps the text it was looked up from.
    void addedWordsKeepTheirSentence()
    {
        WindowHarness h;
        writeDictionaryFor(h);
        startIn(h, Mode::Dictionary);
        h.type("Pear trees bloom early");
        h.w<QPushButton>("addWordBookButton")->click();
        QCOMPARE(h.statusBarText(), QStringLiteral("已加入生词本：pear"));

        h.window->onAppAction(AppAction{AppAction::Kind::Lookup, QStringLiteral("Apple pie is sweet. Plums are not.")});
        FloatingResult *floating = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if ((floating = qobject_cast<FloatingResult *>(w)))
                break;
        QVERIFY(floating);
        QTRY_COMPARE(floating->currentWord(), QStringLiteral("apple"));
        emit floating->addToWordBookRequested("apple", floating->resultText());

        // Typed as the bare word: nothing more to keep.
        h.type("plum");
        h.w<QPushButton>("addWordBookButton")->click();

        WordBook book;
        QVERIFY(book.open(userDataDir() + "/wordbook.db"));
        QCOMPARE(book.contexts(), (QHash<QString, QString>{{"pear", "Pear trees bloom early"},
                                                           {"apple", "Apple pie is sweet."}}));
    }

    // 「导出生词本…」: which words, the deck, then the file; the format follows its extension.
    void exportFromTheWordBookPage()
    {
        seedWordBook({record("apple", "n. 苹果", now - 60), record("pear", "n. 梨", now + 86400, 1)});
        // Stored an hour ago, so that the export below is clearly later than both.
        QVERIFY(execOn(userDataDir() + "/wordbook.db", {"UPDATE words SET created_at = created_at - 3600"}));
        WindowHarness h;
        startIn(h, Mode::WordBook);
        QVERIFY(h.w<QPushButton>("exportWordBookButton")->isVisible());

        const QString csv = h.appDir.filePath("out/due");
        QDir().mkpath(h.appDir.filePath("out"));
        ModalAnswers answers;
        QString labels;
        answers.handle([&labels](QWidget *modal) {
            auto *dialog = qobject_cast<QDialog *>(modal);
            QVERIFY(dialog && dialog->objectName() == "wordBookExportDialog");
            for (auto *b : dialog->findChildren<QRadioButton *>())
                labels += b->text() + "|";
            dialog->findChild<QRadioButton *>("exportDueWords")->setChecked(true);
            dialog->accept();
        });
        answers.handle([&csv, &answers](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            answers.fileDialogFilters = dialog->nameFilters();
            dialog->selectNameFilter(dialog->nameFilters().value(2)); // CSV, typed without its extension
            dialog->selectFile(csv);
            static_cast<QDialog *>(dialog)->accept();
        });
        h.w<QPushButton>("exportWordBookButton")->click();
        QVERIFY(answers.allAnswered());
        QCOMPARE(labels, QStringLiteral("全部生词（2）|待复习的生词（1）|上次导出后新加入的（2）|"));
        QCOMPARE(answers.fileDialogFilters,
                 (QStringList{"Anki 牌组 (*.apkg)", "Anki 文本导入 (*.txt)", "CSV 表格 (*.csv)"}));
        QCOMPARE(h.statusBarText(), QStringLiteral("已导出 1 个生词：%1.csv").arg(csv));
        const QString text = QString::fromUtf8(readFile(csv + ".csv"));
        QVERIFY2(text.contains("\r\napple,,n. 苹果,") && !text.contains("pear"), qPrintable(text));

        // Nothing new since: said at once, before any file is asked for.
        ModalAnswers nothing;
        nothing.handle([](QWidget *modal) {
            auto *dialog = qobject_cast<QDialog *>(modal);
            QVERIFY(dialog);
            dialog->findChild<QRadioButton *>("exportNewWords")->setChecked(true);
            dialog->accept();
        });
        nothing.confirmBox();
        h.w<QPushButton>("exportWordBookButton")->click();
        QVERIFY2(nothing.allAnswered(), qPrintable(nothing.unexpected.join(',')));
        QCOMPARE(nothing.boxes.value(0).text, QStringLiteral("没有可导出的生词：上次导出后没有新加入的生词"));
    }
};

PELORIN_TEST_MAIN(TestWindowWordBook)
#include "tst_window_wordbook.moc"
