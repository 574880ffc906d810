// The widget tree of the main window, its combo boxes, menu and per-mode texts.

#include "app/mainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

template <typename T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel *label(const char *name, const QString &text, bool wrap = false)
{
    auto *l = named(new QLabel(text), name);
    l->setWordWrap(wrap);
    return l;
}

QPushButton *button(const char *name, const QString &text)
{
    return named(new QPushButton(text), name);
}

struct ModeTexts
{
    const char16_t *title;
    const char16_t *primary;
    const char16_t *hint;
    const char16_t *tip1;
    const char16_t *tip2;
    const char16_t *placeholder;
};

const ModeTexts modeTexts[] = {
    {u"AI 翻译", u"翻译", u"输入句子后点击翻译。全文本地推理，不会上传。", u"中英互译可先选「自动」语种",
     u"术语库与行业风格见顶部「风格」与「工具」菜单", u"输入待翻译句子或段落…"},
    {u"词典", u"查词", u"支持英查中、中文倒查。查词后可生成例句并加入生词本。", u"试试查词 privacy，或倒查「隐私」",
     u"完整词库：点「导入词典」选择 ECDICT CSV", u"输入英文单词，或中文词义倒查…"},
    {u"生词本", u"待复习", u"● 为待复习词条。用「记得了 / 忘记了」做间隔复习。", u"选中词条后可写笔记、生成例句",
     u"复习数据只保存在本机", u"在此编辑笔记…"},
    {u"我的翻译", u"刷新", u"本地翻译 / 查词 / 例句记录。可导出或清空。", u"点左侧条目查看详情",
     u"「工具 → 导出历史」支持口令加密", u"历史只读预览区"},
};

QString text(const char16_t *s)
{
    return QString::fromUtf16(s);
}

} // namespace

void Pelorin::buildWidgets()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("PelorinClass"));
    resize(1180, 760);
    setWindowTitle(QStringLiteral("青笺 Pelorin"));

    centralWidgetPane = named(new QWidget(this), "centralWidget");
    auto *rootLayout = named(new QHBoxLayout(centralWidgetPane), "rootLayout");
    rootLayout->setSpacing(0);
    rootLayout->setContentsMargins(0, 0, 0, 0);

    // Side bar: brand, navigation, quick actions, status display.
    sideBar = named(new QWidget, "sideBar");
    sideBar->setFixedWidth(200);
    sideBar->setAttribute(Qt::WA_StyledBackground);
    auto *sideLayout = named(new QVBoxLayout(sideBar), "sideLayout");
    sideLayout->setSpacing(8);
    sideLayout->setContentsMargins(14, 18, 14, 14);
    brandLabel = label("brandLabel", QStringLiteral("青笺 Pelorin"));
    subtitleLabel = label("subtitleLabel", QStringLiteral("离线 · 不上网"));
    navList = named(new QListWidget, "navList");
    navList->setFocusPolicy(Qt::NoFocus);
    quickTitle = label("quickTitle", QStringLiteral("快捷能力"));
    selectionHintButton = button("selectionHintButton", QStringLiteral("划词翻译"));
    dictHintButton = button("dictHintButton", QStringLiteral("划词查词"));
    ocrButton = button("ocrButton", QStringLiteral("截图 OCR"));
    quitButton = button("quitButton", QStringLiteral("彻底退出"));
    for (QPushButton *b : {selectionHintButton, dictHintButton, ocrButton, quitButton})
        b->setFlat(true);
    statusLabel = label("statusLabel", QStringLiteral("状态：初始化中…"), true);
    sideLayout->addWidget(brandLabel);
    sideLayout->addWidget(subtitleLabel);
    sideLayout->addWidget(navList);
    sideLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    sideLayout->addWidget(quickTitle);
    sideLayout->addWidget(selectionHintButton);
    sideLayout->addWidget(dictHintButton);
    sideLayout->addWidget(ocrButton);
    sideLayout->addWidget(quitButton);
    sideLayout->addWidget(statusLabel);

    // Working area: title row, search card, content row, hotkey hint.
    mainPane = named(new QWidget, "mainPane");
    mainPane->setAttribute(Qt::WA_StyledBackground);
    auto *mainLayout = named(new QVBoxLayout(mainPane), "mainLayout");
    mainLayout->setSpacing(12);
    mainLayout->setContentsMargins(22, 18, 18, 14);

    auto *titleRow = named(new QHBoxLayout, "titleRow");
    pageTitleLabel = label("pageTitleLabel", QString());
    srcLangLabel = label("srcLangLabel", QStringLiteral("源"));
    sourceLangCombo = named(new QComboBox, "sourceLangCombo");
    tgtLangLabel = label("tgtLangLabel", QStringLiteral("目标"));
    targetLangCombo = named(new QComboBox, "targetLangCombo");
    styleLabel = label("styleLabel", QStringLiteral("风格"));
    styleCombo = named(new QComboBox, "styleCombo");
    titleRow->addWidget(pageTitleLabel);
    titleRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    for (QWidget *w : std::initializer_list<QWidget *>{srcLangLabel, sourceLangCombo, tgtLangLabel,
                                                       targetLangCombo, styleLabel, styleCombo})
        titleRow->addWidget(w);
    mainLayout->addLayout(titleRow);

    searchCard = named(new QFrame, "searchCard");
    searchCard->setFrameShape(QFrame::StyledPanel);
    auto *searchCardLayout = named(new QVBoxLayout(searchCard), "searchCardLayout");
    searchCardLayout->setSpacing(10);
    searchCardLayout->setContentsMargins(14, 12, 14, 12);
    sourceEdit = named(new QPlainTextEdit, "sourceEdit");
    sourceEdit->setMaximumHeight(110);
    sourceEdit->setPlaceholderText(QStringLiteral("输入单词或句子…"));
    searchCardLayout->addWidget(sourceEdit);
    auto *actionRow = named(new QHBoxLayout, "actionRow");
    primaryButton = button("primaryButton", QStringLiteral("查词"));
    // Shown only while an answer for the main window is being written.
    stopButton = button("stopButton", QStringLiteral("停止"));
    stopButton->setVisible(false);
    addWordBookButton = button("addWordBookButton", QStringLiteral("加入生词本"));
    exampleButton = button("exampleButton", QStringLiteral("生成例句"));
    speakButton = button("speakButton", QStringLiteral("发音"));
    removeWordBookButton = button("removeWordBookButton", QStringLiteral("移出"));
    rememberButton = button("rememberButton", QStringLiteral("记得了"));
    forgotButton = button("forgotButton", QStringLiteral("忘记了"));
    importDictButton = button("importDictButton", QStringLiteral("导入词典"));
    clearHistoryButton = button("clearHistoryButton", QStringLiteral("清空历史"));
    exportWordBookButton = button("exportWordBookButton", QStringLiteral("导出生词本…"));
    for (QPushButton *b : {primaryButton, stopButton, addWordBookButton, exampleButton, speakButton, removeWordBookButton,
                           rememberButton, forgotButton, exportWordBookButton, importDictButton, clearHistoryButton})
        actionRow->addWidget(b);
    actionRow->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    searchCardLayout->addLayout(actionRow);
    mainLayout->addWidget(searchCard);

    auto *contentRow = named(new QHBoxLayout, "contentRow");
    contentRow->setSpacing(12);
    wordBookList = named(new QListWidget, "wordBookList");
    wordBookList->setMinimumWidth(220);
    wordBookList->setMaximumWidth(260);
    resultEdit = named(new QPlainTextEdit, "resultEdit");
    resultEdit->setReadOnly(true);
    resultEdit->setPlaceholderText(QStringLiteral("释义与译文将显示在这里"));
    contentRow->addWidget(wordBookList);
    contentRow->addWidget(resultEdit);
    mainLayout->addLayout(contentRow, 1);

    // Wraps: the hotkey hint, with a registration failure noted, is wider than the window.
    hotkeyHintLabel = label("hotkeyHintLabel", QStringLiteral("关窗进入托盘 · 数据仅本机"), true);
    mainLayout->addWidget(hotkeyHintLabel);
    modeCombo = named(new QComboBox, "modeCombo");
    modeCombo->setVisible(false);
    mainLayout->addWidget(modeCombo);

    // Assistant panel with the per-mode tips.
    rightPane = named(new QWidget, "rightPane");
    rightPane->setMinimumWidth(260);
    rightPane->setMaximumWidth(280);
    rightPane->setAttribute(Qt::WA_StyledBackground);
    auto *rightLayout = named(new QVBoxLayout(rightPane), "rightLayout");
    rightLayout->setSpacing(10);
    rightLayout->setContentsMargins(16, 18, 16, 16);
    assistantTitle = label("assistantTitle", QStringLiteral("本地助手"));
    assistantHint = label("assistantHint",
                          QStringLiteral("全程离线，不上传文本。查词后可生成例句、加入生词本；句子走本地翻译模型。"), true);
    auto tipCard = [](const char *cardName, const char *layoutName, QLabel *tip) {
        auto *card = named(new QFrame, cardName);
        card->setFrameShape(QFrame::StyledPanel);
        auto *layout = named(new QVBoxLayout(card), layoutName);
        layout->addWidget(tip);
        return card;
    };
    tip1Label = label("tip1Label", QStringLiteral("试试查词 privacy，或倒查「隐私」"), true);
    tip2Label = label("tip2Label", QStringLiteral("生词本支持「记得了 / 忘记了」间隔复习"), true);
    tipCard1 = tipCard("tipCard1", "tip1Layout", tip1Label);
    tipCard2 = tipCard("tipCard2", "tip2Layout", tip2Label);
    assistantFooter = label("assistantFooter", QStringLiteral("工具菜单：设置 · 批量翻译 · 导出历史"), true);
    rightLayout->addWidget(assistantTitle);
    rightLayout->addWidget(assistantHint);
    rightLayout->addWidget(tipCard1);
    rightLayout->addWidget(tipCard2);
    rightLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    rightLayout->addWidget(assistantFooter);

    rootLayout->addWidget(sideBar);
    rootLayout->addWidget(mainPane);
    rootLayout->addWidget(rightPane);
    setCentralWidget(centralWidgetPane);

    auto *bar = named(new QMenuBar(this), "menuBar");
    bar->setGeometry(0, 0, 1180, 22);
    setMenuBar(bar);
    setStatusBar(named(new QStatusBar(this), "statusBar"));
}

void Pelorin::fillComboBoxes()
{
    const QStringList navItems = {QStringLiteral("翻译"), QStringLiteral("词典"), QStringLiteral("生词本"),
                                  QStringLiteral("历史")};
    for (int i = 0; i < navItems.size(); ++i) {
        auto *item = new QListWidgetItem(navItems.at(i), navList);
        item->setData(Qt::UserRole, i);
    }
    modeCombo->addItem(QStringLiteral("翻译（句子）"), int(Mode::Translate));
    modeCombo->addItem(QStringLiteral("词典（查词）"), int(Mode::Dictionary));
    modeCombo->addItem(QStringLiteral("生词本"), int(Mode::WordBook));
    modeCombo->addItem(QStringLiteral("历史"), int(Mode::History));
    navList->setCurrentRow(1);
    modeCombo->setCurrentIndex(1);

    sourceLangCombo->addItem(QStringLiteral("自动检测"), 2);
    sourceLangCombo->addItem(QStringLiteral("中文"), 0);
    sourceLangCombo->addItem(QStringLiteral("英语"), 1);
    targetLangCombo->addItem(QStringLiteral("自动（中英互译）"), 2);
    targetLangCombo->addItem(QStringLiteral("中文"), 0);
    targetLangCombo->addItem(QStringLiteral("英语"), 1);
    styleCombo->addItem(QStringLiteral("通用"), 0);
    styleCombo->addItem(QStringLiteral("技术"), 1);
    styleCombo->addItem(QStringLiteral("商务"), 2);
}

void Pelorin::buildMenu()
{
    QMenu *tools = menuBar()->addMenu(QStringLiteral("工具"));
    connect(tools->addAction(QStringLiteral("设置…")), &QAction::triggered, this, &Pelorin::onOpenSettings);
    connect(tools->addAction(QStringLiteral("术语库…")), &QAction::triggered, this, &Pelorin::onOpenTermBase);
    connect(tools->addAction(QStringLiteral("批量翻译 TXT/MD/DOCX/PDF…")), &QAction::triggered, this,
            &Pelorin::onBatchTranslate);
    connect(tools->addAction(QStringLiteral("导出历史…")), &QAction::triggered, this, &Pelorin::onExportHistory);
    tools->addSeparator();
    connect(tools->addAction(QStringLiteral("彻底退出")), &QAction::triggered, this, &Pelorin::onQuitApp);
}

int Pelorin::currentMode() const
{
    return modeCombo->currentData().toInt();
}

void Pelorin::applyMode()
{
    const int m = currentMode();

    wordBookList->setVisible(m == Mode::WordBook || m == Mode::History);
    for (QWidget *w : std::initializer_list<QWidget *>{srcLangLabel, sourceLangCombo, tgtLangLabel,
                                                       targetLangCombo, styleLabel, styleCombo}) {
        w->setVisible(m == Mode::Translate);
        w->setEnabled(m == Mode::Translate);
    }

    const ModeTexts &t = modeTexts[(m >= Mode::Translate && m <= Mode::WordBook) ? m : Mode::History];
    pageTitleLabel->setText(text(t.title));
    primaryButton->setText(text(t.primary));
    assistantHint->setText(text(t.hint));
    tip1Label->setText(text(t.tip1));
    tip2Label->setText(text(t.tip2));
    sourceEdit->setPlaceholderText(text(t.placeholder));

    addWordBookButton->setVisible(m == Mode::Dictionary);
    exampleButton->setVisible(m == Mode::Dictionary || m == Mode::WordBook);
    speakButton->setVisible(m == Mode::Dictionary || m == Mode::WordBook);
    removeWordBookButton->setVisible(m == Mode::WordBook);
    rememberButton->setVisible(m == Mode::WordBook);
    forgotButton->setVisible(m == Mode::WordBook);
    exportWordBookButton->setVisible(m == Mode::WordBook);
    importDictButton->setVisible(m == Mode::Dictionary);
    clearHistoryButton->setVisible(m == Mode::History);
}
