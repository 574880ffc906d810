#include "app/mainwindow.h"
#include "tests/support/testenv.h"

#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>

namespace {

const char *const optionalButtons[] = {"addWordBookButton", "exampleButton",  "speakButton",
                                       "removeWordBookButton", "rememberButton", "forgotButton",
                                       "importDictButton",  "clearHistoryButton", "exportWordBookButton"};
const char *const languageWidgets[] = {"srcLangLabel", "sourceLangCombo", "tgtLangLabel",
                                       "targetLangCombo", "styleLabel",     "styleCombo"};

} // namespace

class TestMainWindowLayout : public QObject
{
    Q_OBJECT

    std::unique_ptr<Pelorin> window;

    template <typename T = QWidget>
    T *w(const char *name) const
    {
        auto *found = window->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    QString labelText(const char *name) const { return w<QLabel>(name)->text(); }
    QStringList itemTexts(QComboBox *box) const
    {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << QStringLiteral("%1=%2").arg(box->itemText(i)).arg(box->itemData(i).toInt());
        return texts;
    }
    void selectMode(int mode) { w<QListWidget>("navList")->setCurrentRow(mode); }

private Q_SLOTS:
    void init()
    {
        window = std::make_unique<Pelorin>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup() { window.reset(); }

    void identityAndStartState()
    {
        QCOMPARE(window->objectName(), QStringLiteral("PelorinClass"));
        QCOMPARE(window->windowTitle(), QStringLiteral("青笺 Pelorin"));
        QCOMPARE(window->size(), QSize(1180, 760));
        QCOMPARE(window->currentMode(), int(Mode::Dictionary));
        QCOMPARE(w<QListWidget>("navList")->currentRow(), 1);
        QVERIFY(!w<QComboBox>("modeCombo")->isVisible());
        QCOMPARE(labelText("brandLabel"), QStringLiteral("青笺 Pelorin"));
        const QStringList lines = labelText("statusLabel").split('\n');
        QCOMPARE(lines.size(), 6);
        QVERIFY(lines.at(5).startsWith("GPU："));
    }

    void iconResources()
    {
        const QIcon icon(QStringLiteral(":/assets/pelorin.ico"));
        QVERIFY(!icon.isNull());
        QVERIFY(!icon.pixmap(32, 32).isNull());
        for (const char *png : {":/assets/pelorin-32.png", ":/assets/pelorin-64.png", ":/assets/pelorin-256.png"})
            QVERIFY2(!QPixmap(QLatin1String(png)).isNull(), png);
        QVERIFY(QFile::exists(QStringLiteral(":/assets/pelorin.svg")));
    }

    void comboBoxItems()
    {
        QCOMPARE(itemTexts(w<QComboBox>("modeCombo")),
                 (QStringList{"翻译（句子）=0", "词典（查词）=1", "生词本=2", "历史=3"}));
        QCOMPARE(itemTexts(w<QComboBox>("sourceLangCombo")), (QStringList{"自动检测=2", "中文=0", "英语=1"}));
        QCOMPARE(itemTexts(w<QComboBox>("targetLangCombo")), (QStringList{"自动（中英互译）=2", "中文=0", "英语=1"}));
        QCOMPARE(itemTexts(w<QComboBox>("styleCombo")), (QStringList{"通用=0", "技术=1", "商务=2"}));
        auto *nav = w<QListWidget>("navList");
        QCOMPARE(nav->count(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(nav->item(i)->data(Qt::UserRole).toInt(), i);
        QCOMPARE(nav->item(2)->text(), QStringLiteral("生词本"));
    }

    void toolsMenu()
    {
        const auto menus = window->menuBar()->actions();
        QCOMPARE(menus.size(), 1);
        QCOMPARE(menus.first()->text(), QStringLiteral("工具"));
        QStringList texts;
        for (QAction *a : menus.first()->menu()->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(texts, (QStringList{"设置…", "术语库…", "批量翻译 TXT/MD/DOCX/PDF…", "导出历史…", "-", "彻底退出"}));
    }

    void modeTable_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("texts"); // title, primary, hint, tip1, tip2, placeholder
        QTest::addColumn<QStringList>("visibleButtons");
        QTest::addColumn<bool>("listVisible");
        QTest::newRow("translate")
            << 0
            << QStringList{"AI 翻译", "翻译", "输入句子后点击翻译。全文本地推理，不会上传。", "中英互译可先选「自动」语种",
                           "术语库与行业风格见顶部「风格」与「工具」菜单", "输入待翻译句子或段落…"}
            << QStringList{} << false;
        QTest::newRow("dictionary")
            << 1
            << QStringList{"词典", "查词", "支持英查中、中文倒查。查词后可生成例句并加入生词本。",
                           "试试查词 privacy，或倒查「隐私」", "完整词库：点「导入词典」选择 ECDICT CSV",
                           "输入英文单词，或中文词义倒查…"}
            << QStringList{"addWordBookButton", "exampleButton", "speakButton", "importDictButton"} << false;
        QTest::newRow("word book")
            << 2
            << QStringList{"生词本", "待复习", "● 为待复习词条。用「记得了 / 忘记了」做间隔复习。",
                           "选中词条后可写笔记、生成例句", "复习数据只保存在本机", "在此编辑笔记…"}
            << QStringList{"exampleButton", "speakButton", "removeWordBookButton", "rememberButton", "forgotButton",
                           "exportWordBookButton"}
            << true;
        QTest::newRow("history")
            << 3
            << QStringList{"我的翻译", "刷新", "本地翻译 / 查词 / 例句记录。可导出或清空。", "点左侧条目查看详情",
                           "「工具 → 导出历史」支持口令加密", "历史只读预览区"}
            << QStringList{"clearHistoryButton"} << true;
    }
    void modeTable()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, visibleButtons);
        QFETCH(bool, listVisible);

        selectMode(mode == 1 ? 0 : 1); // make sure the mode really changes
        selectMode(mode);
        QCOMPARE(window->currentMode(), mode);
        QCOMPARE(w<QComboBox>("modeCombo")->currentIndex(), mode);

        QCOMPARE(labelText("pageTitleLabel"), texts.at(0));
        QCOMPARE(w<QPushButton>("primaryButton")->text(), texts.at(1));
        QCOMPARE(labelText("assistantHint"), texts.at(2));
        QCOMPARE(labelText("tip1Label"), texts.at(3));
        QCOMPARE(labelText("tip2Label"), texts.at(4));
        QCOMPARE(w<QPlainTextEdit>("sourceEdit")->placeholderText(), texts.at(5));

        for (const char *name : optionalButtons)
            QVERIFY2(w(name)->isVisible() == visibleButtons.contains(QLatin1String(name)), name);
        for (const char *name : languageWidgets) {
            QVERIFY2(w(name)->isVisible() == (mode == 0), name);
            QVERIFY2(w(name)->isEnabled() == (mode == 0), name);
        }
        QCOMPARE(w("wordBookList")->isVisible(), listVisible);
        for (const char *always : {"primaryButton", "sourceEdit", "resultEdit"})
            QVERIFY(w(always)->isVisible());
    }

    void modeComboDrivesNavList()
    {
        w<QComboBox>("modeCombo")->setCurrentIndex(3);
        QCOMPARE(w<QListWidget>("navList")->currentRow(), 3);
        QCOMPARE(labelText("pageTitleLabel"), QStringLiteral("我的翻译"));
    }

    void styleChoiceIsSavedAtOnce()
    {
        w<QComboBox>("styleCombo")->setCurrentIndex(2);
        QCOMPARE(QSettings().value("engine/translateStyle").toInt(), 2);
        window.reset();
        window = std::make_unique<Pelorin>();
        QCOMPARE(w<QComboBox>("styleCombo")->currentIndex(), 2);
        w<QComboBox>("styleCombo")->setCurrentIndex(0);
        QCOMPARE(QSettings().value("engine/translateStyle").toInt(), 0);
    }
};

PELORIN_TEST_MAIN(TestMainWindowLayout)
#include "tst_mainwindowlayout.moc"
