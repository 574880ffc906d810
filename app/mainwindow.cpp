#include "app/mainwindow.h"

#include "app/core/appsettings.h"
#include "app/core/datalocations.h"
#include "app/core/offlinepolicy.h"
#include "app/stylesheet.h"
#include "capture/floatingresult.h"
#include "capture/ocr/compositeocrengine.h"
#include "capture/globalhotkey.h"
#include "capture/platform/shortcutportal.h"
#include "capture/platform/waylandsession.h"
#include "capture/selectioncapture.h"
#include "capture/screenshotcapture.h"
#include "dict/dictionaryimport.h"
#include "dict/sqlitedictionary.h"
#include "settings/gpuprobe.h"
#include "store/history.h"
#include "store/termbase.h"
#include "store/wordbook.h"
#include "translate/hymtengine.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

using namespace pelorin;

Pelorin::Pelorin(QWidget *parent)
    : QMainWindow(parent)
{
    buildWidgets();
    setStyleSheet(mainWindowStyleSheet());

    OfflinePolicy::instance();
    AppSettings::instance().load();

    createServices();

    fillComboBoxes();
    styleCombo->setCurrentIndex(qBound(0, AppSettings::instance().translateStyle, styleCombo->count() - 1));

    connectWidgets();
    connectServices();
    connectCapture();

    registerHotkeys();
    createTray();
    buildMenu();
    applyMode();

    modelStatusLine = QStringLiteral("模型等待加载");
    dictStatusLine = QStringLiteral("词典等待加载");
    wordBookStatusLine = QStringLiteral("生词本等待加载");
    historyStatusLine = QStringLiteral("历史等待加载");
    termBaseStatusLine = QStringLiteral("术语库等待加载");
    gpuStatusLine = detectGpuBackends().summary;
    refreshStatus();

    showStatusMessage(QStringLiteral("离线模式 · 正在初始化…"));

    // The window is shown before any file is opened.
    QTimer::singleShot(0, this, &Pelorin::deferredStart);
}

Pelorin::~Pelorin()
{
    // A model load may still run; it uses the engine, which goes last. Told to give up, it ends
    // at its next progress report instead of loading a model nobody will use.
    engine->abortWork();
    backgroundThreads.waitForAll();
}

void Pelorin::createServices()
{
    engine = std::make_unique<HyMtEngine>();
    engine->setGpuLayers(AppSettings::clampGpuLayers(AppSettings::instance().gpuLayers));
    dictionary = std::make_unique<SqliteDictionary>();
    dictImport = std::make_unique<DictionaryImport>();
    wordBook = std::make_unique<WordBook>();
    history = std::make_unique<LocalHistory>();
    termBase = std::make_unique<TermBase>();
    hotkey = std::make_unique<GlobalHotkey>();
    if (platform::isWaylandSession())
        shortcutPortal = platform::createShortcutPortal();
    selectionCapture = std::make_unique<SelectionCapture>();
    screenshotCapture = std::make_unique<ScreenshotCapture>();
    ocrEngine = std::make_unique<CompositeOcrEngine>();
    floatingResult = std::make_unique<FloatingResult>();
}

void Pelorin::connectWidgets()
{
    // navList and modeCombo follow each other; each side only moves the other when they differ,
    // so the pair settles after one round.
    connect(navList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row != modeCombo->currentIndex())
            modeCombo->setCurrentIndex(row);
    });
    connect(modeCombo, &QComboBox::currentIndexChanged, this, &Pelorin::onModeChanged);
    connect(styleCombo, &QComboBox::currentIndexChanged, this, &Pelorin::onStyleChanged);
    connect(primaryButton, &QPushButton::clicked, this, &Pelorin::onPrimaryClicked);
    connect(stopButton, &QPushButton::clicked, this, [this] { stopAnswers(false); });
    connect(quitButton, &QPushButton::clicked, this, &Pelorin::onQuitApp);
    connect(importDictButton, &QPushButton::clicked, this, &Pelorin::onImportDict);
    connect(clearHistoryButton, &QPushButton::clicked, this, &Pelorin::onClearHistory);
    connect(wordBookList, &QListWidget::currentItemChanged, this, [this] {
        if (currentMode() == Mode::WordBook)
            onWordBookSelectionChanged();
        else if (currentMode() == Mode::History)
            showHistoryPreview();
    });
    connect(addWordBookButton, &QPushButton::clicked, this, &Pelorin::onAddWordBook);
    connect(removeWordBookButton, &QPushButton::clicked, this, &Pelorin::onRemoveWordBook);
    connect(rememberButton, &QPushButton::clicked, this, &Pelorin::onRemember);
    connect(forgotButton, &QPushButton::clicked, this, &Pelorin::onForgot);
    connect(exportWordBookButton, &QPushButton::clicked, this, &Pelorin::onExportWordBook);
    connect(exampleButton, &QPushButton::clicked, this, &Pelorin::onGenerateExamples);
    connect(ocrButton, &QPushButton::clicked, this, &Pelorin::onOcrClicked);
    connect(speakButton, &QPushButton::clicked, this, &Pelorin::onSpeak);
}

void Pelorin::connectServices()
{
    connect(engine.get(), &ITranslationEngine::translateFinished, this, &Pelorin::onTranslateFinished);
    connect(engine.get(), &ITranslationEngine::translatePartial, this, &Pelorin::onTranslatePartial);
    connect(engine.get(), &ITranslationEngine::statusChanged, this, &Pelorin::onEngineStatus);
    connect(floatingResult.get(), &FloatingResult::addToWordBookRequested, this,
            [this](const QString &word, const QString &) { addWordFromFloating(word); });
    connect(floatingResult.get(), &FloatingResult::generateExamplesRequested, this,
            &Pelorin::onFloatingExamplesRequested);
    connect(floatingResult.get(), &FloatingResult::speakRequested, this, &Pelorin::onFloatingSpeakRequested);
    connect(floatingResult.get(), &FloatingResult::stopRequested, this, [this] { stopAnswers(true); });
    connectScreenshotCapture();
    connect(dictImport.get(), &DictionaryImport::progress, this, [this](qlonglong imported) {
        showStatusMessage(QStringLiteral("导入中… %1 词条").arg(imported));
    });
    connect(dictImport.get(), &DictionaryImport::finished, this, &Pelorin::onDictImportFinished);
    connect(engine.get(), &HyMtEngine::examplesFinished, this, &Pelorin::onExamplesFinished);
    connect(engine.get(), &HyMtEngine::examplesPartial, this, &Pelorin::onExamplesPartial);
    // refreshWordBookList copies the status line in every mode and refills the list in word book mode.
    connect(wordBook.get(), &WordBook::changed, this, &Pelorin::refreshWordBookList);
    connect(history.get(), &LocalHistory::changed, this, [this] {
        historyStatusLine = history->statusText();
        refreshStatus();
        if (currentMode() == Mode::History)
            refreshHistoryList();
    });
}

void Pelorin::deferredStart()
{
    const QDir data(userDataDir());

    ocrEngine->startLoading();

    history->open(data.filePath(QStringLiteral("history.db")));
    historyStatusLine = history->statusText();
    refreshStatus();

    wordBook->open(data.filePath(QStringLiteral("wordbook.db")));
    refreshWordBookList();

    openTermBase();
    // An import killed with the previous run left its temporary file behind.
    dictImport->removeStaleTemporary(bundledDictionaryPath());
    openDictionary();

    startModelLoad();
    runWaitingActions();
}

void Pelorin::refreshStatus()
{
    statusLabel->setText(QStringLiteral("%1\n%2\n%3\n%4\n%5\n%6")
                             .arg(modelStatusLine, dictStatusLine, wordBookStatusLine, historyStatusLine,
                                  termBaseStatusLine, gpuStatusLine));
}

void Pelorin::showStatusMessage(const QString &text, int timeout)
{
    statusBar()->showMessage(text, timeout);
}

void Pelorin::onEngineStatus(const QString &status)
{
    modelStatusLine = status;
    refreshStatus();
}

void Pelorin::onPrimaryClicked()
{
    switch (currentMode()) {
    case Mode::Dictionary:
        lookupWord(sourceEdit->toPlainText(), false);
        break;
    case Mode::WordBook:
        showNextDueWord();
        break;
    case Mode::History:
        refreshHistoryList();
        break;
    default:
        startTranslate(sourceEdit->toPlainText(), false);
        break;
    }
}

void Pelorin::onModeChanged(int index)
{
    if (index >= 0 && index != navList->currentRow())
        navList->setCurrentRow(index);
    applyMode();
    if (currentMode() == Mode::WordBook)
        refreshWordBookList();
    else if (currentMode() == Mode::History)
        refreshHistoryList();
}

void Pelorin::onStyleChanged(int)
{
    AppSettings &settings = AppSettings::instance();
    settings.translateStyle = styleCombo->currentData().toInt();
    settings.save();
}
