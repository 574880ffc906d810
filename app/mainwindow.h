#pragma once

#include "app/answerrouter.h"
#include "app/instance/appaction.h"
#include "app/oneshotthreads.h"
#include "dict/dicttypes.h"
#include "translate/translatetypes.h"

#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>

class QCloseEvent;
class QComboBox;
class QFrame;
class QImage;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressDialog;
class QPushButton;
class QSystemTrayIcon;

namespace pelorin {
class DictionaryImport;
class FloatingResult;
class GlobalHotkey;
class HyMtEngine;
class LocalHistory;
class ScreenshotCapture;
class SelectionCapture;
class SqliteDictionary;
class TermBase;
class WordBook;
class CompositeOcrEngine;
namespace platform {
class ShortcutPortal;
}
struct OcrResult;
} // namespace pelorin

// Modes of the main window; the current one is the item data of modeCombo's current item.
namespace Mode {
enum : int { Translate = 0, Dictionary = 1, WordBook = 2, History = 3 };
}

// The main window: a three-column page whose one set of widgets serves four modes, and the
// program's controller, which owns the services, starts them, keeps the status display and runs
// the flows from a request to its shown result.
class Pelorin : public QMainWindow
{
    Q_OBJECT

public:
    explicit Pelorin(QWidget *parent = nullptr);
    ~Pelorin() override;

    int currentMode() const;
    // The request the window would send for this text, from the combo boxes and the term base.
    pelorin::TranslateRequest buildRequest(const QString &text) const;
    // The engine whose answers the window shows, for those who watch them arrive (tests).
    const pelorin::HyMtEngine *translationEngine() const { return engine.get(); }

public Q_SLOTS:
    // An action from outside: a later start of the program or a D-Bus caller, or the program's
    // own command line (mainwindow_actions.cpp). It takes the shortcuts' road where it does what
    // a shortcut does; one that comes before the deferred start-up has run waits for it.
    void onAppAction(const pelorin::AppAction &action);

protected:
    void closeEvent(QCloseEvent *event) override;

private Q_SLOTS:
    // In the order of the controller's slot table.
    void onPrimaryClicked();
    void onOcrClicked();
    void onHotkey(int id);
    void onTranslateFinished(const pelorin::TranslateResult &result);
    void onExamplesFinished(const pelorin::TranslateResult &result);
    void onOcrFinished(const pelorin::OcrResult &result);
    void onEngineStatus(const QString &status);
    void onModeChanged(int index);
    void onWordBookSelectionChanged();
    void onAddWordBook();
    void onRemoveWordBook();
    void onRemember();
    void onForgot();
    void onGenerateExamples();
    void onSpeak();
    void onImportDict();
    void onClearHistory();
    void onExportHistory();
    // The word book to Anki or a file (mainwindow_wordbookexport.cpp).
    void onExportWordBook();
    void onBatchTranslate();
    void onOpenSettings();
    void onOpenTermBase();
    void onStyleChanged(int index);
    void onQuitApp();
    void refreshWordBookList();
    void refreshHistoryList();
    void showFromTray();
    // Hands a captured screen region to the OCR engine; its text is then translated into the popup.
    void recognizeScreenshot(const QImage &image);

    // Runs again when the settings change the shortcuts (mainwindow_capture.cpp).
    void registerHotkeys();

private:
    // Where the answer of one translation goes, captured when the request is made; shown is the
    // answer so far, as its partial answers arrived, and stopped tells that the user stopped it.
    struct TranslateContext
    {
        QString sourceText;
        bool toFloating = false;
        QString shown;
        bool stopped = false;
        quint64 popupContent = 0;   // the popup's content serial when the answer was asked for
    };
    // The same for one example request; shownBefore is what the view held before the progress
    // text replaced it, so the answer is appended to the entry, not to "生成中…".
    struct ExamplesContext
    {
        QString word;
        bool saveToWordBook = false;
        bool toFloating = false;
        QString shownBefore;
        QString shown;
        bool stopped = false;
        quint64 popupContent = 0;
    };

    void buildWidgets();
    void buildMenu();
    void fillComboBoxes();
    void createServices();
    void connectWidgets();
    void connectServices();
    void createTray();
    void applyMode();
    void refreshStatus();
    void deferredStart();
    void startModelLoad();
    // The status bar text of a reload asked for by the settings (mainwindow_settings.cpp).
    static QString gpuReloadMessage();
    void startTranslate(const QString &text, bool toFloating);
    // Answers as they are written, and stopping them (mainwindow_translate.cpp; examples in
    // mainwindow_examples.cpp). showAnswerSoFar shows text as the answer of that request so far.
    void onTranslatePartial(pelorin::RequestId id, const QString &text);
    void onExamplesPartial(pelorin::RequestId id, const QString &text);
    void showAnswerSoFar(const TranslateContext &context, const QString &text);
    void showAnswerSoFar(const ExamplesContext &context, const QString &text);
    bool stillShown(bool toFloating, quint64 popupContent) const;
    // Stops the running answers shown in the main window, or those in the popup: what was shown
    // of them stays, marked as stopped, and nothing of them is recorded.
    void stopAnswers(bool toFloating);
    // The stop buttons show while an answer for their place runs.
    void updateStopButtons();
    void showStatusMessage(const QString &text, int timeout = 0);
    // A refused or failed answer, where its request wanted the answer shown.
    void showFailure(bool toFloating, const QString &floatingTitle, const QString &error);
    void openTermBase();
    void showHistoryPreview();
    void openDictionary();
    void lookupWord(const QString &text, bool toFloating);
    pelorin::DictEntry currentEntry() const;
    // The entry of the word in the input box; *lookedUp (may be null) tells whether the last
    // lookup answered another text, so that the input box's text had to be looked up anew.
    pelorin::DictEntry entryForTypedText(bool *lookedUp = nullptr);
    void onDictImportFinished(bool ok, const QString &text);
    QString selectedWord() const;
    void showWordDetail(const QString &word);
    void showNextDueWord();
    void addWordFromFloating(const QString &word);
    void onFloatingExamplesRequested(const QString &word, const QString &body);
    void generateExamplesFor(const QString &word, QString gloss, bool saveToWordBook, bool toFloating);
    // Batch translation (mainwindow_batch.cpp): one file, false with the reason of its failure line.
    bool translateDocumentFile(const QString &path, QProgressDialog &progress, QString *error);
    bool extractDocumentText(const QString &path, QProgressDialog &progress, QString *text, QString *error);
    // Screenshot OCR and speech.
    void startScreenshotCapture();
    void connectScreenshotCapture();
    void onFloatingSpeakRequested(const QString &word);

    // Hotkeys and selection capture (mainwindow_capture.cpp); the screenshot flow in mainwindow_ocr.cpp.
    void connectCapture();
    void lookUpSelection();
    // Gets the selected text and hands it to use; under Wayland after the popup, titled title,
    // has taken the focus the selection needs.
    void withSelectedText(const QString &title, const std::function<void(const QString &)> &use);
    // Shortcuts bound by the desktop's portal on Wayland (mainwindow_desktopshortcuts.cpp).
    void connectDesktopShortcuts();
    void bindDesktopShortcuts();
    // The popup says "翻译中…" until the answer to this text replaces it.
    void translateIntoPopup(const QString &text);
    // Runs the actions that came before the deferred start-up (mainwindow_actions.cpp).
    void runWaitingActions();

    // Widgets, by their object names.
    QWidget *centralWidgetPane = nullptr;
    QWidget *sideBar = nullptr;
    QLabel *brandLabel = nullptr;
    QLabel *subtitleLabel = nullptr;
    QListWidget *navList = nullptr;
    QLabel *quickTitle = nullptr;
    QPushButton *selectionHintButton = nullptr;
    QPushButton *dictHintButton = nullptr;
    QPushButton *ocrButton = nullptr;
    QPushButton *quitButton = nullptr;
    QLabel *statusLabel = nullptr;
    QWidget *mainPane = nullptr;
    QLabel *pageTitleLabel = nullptr;
    QLabel *srcLangLabel = nullptr;
    QComboBox *sourceLangCombo = nullptr;
    QLabel *tgtLangLabel = nullptr;
    QComboBox *targetLangCombo = nullptr;
    QLabel *styleLabel = nullptr;
    QComboBox *styleCombo = nullptr;
    QFrame *searchCard = nullptr;
    QPlainTextEdit *sourceEdit = nullptr;
    QPushButton *primaryButton = nullptr;
    QPushButton *stopButton = nullptr;
    QPushButton *addWordBookButton = nullptr;
    QPushButton *exampleButton = nullptr;
    QPushButton *speakButton = nullptr;
    QPushButton *removeWordBookButton = nullptr;
    QPushButton *rememberButton = nullptr;
    QPushButton *forgotButton = nullptr;
    QPushButton *importDictButton = nullptr;
    QPushButton *clearHistoryButton = nullptr;
    QPushButton *exportWordBookButton = nullptr;
    QListWidget *wordBookList = nullptr;
    QPlainTextEdit *resultEdit = nullptr;
    QLabel *hotkeyHintLabel = nullptr;
    QComboBox *modeCombo = nullptr;
    QWidget *rightPane = nullptr;
    QLabel *assistantTitle = nullptr;
    QLabel *assistantHint = nullptr;
    QFrame *tipCard1 = nullptr;
    QLabel *tip1Label = nullptr;
    QFrame *tipCard2 = nullptr;
    QLabel *tip2Label = nullptr;
    QLabel *assistantFooter = nullptr;
    QSystemTrayIcon *trayIcon = nullptr;
    QMenu *trayMenu = nullptr;

    // Services, created in this order and destroyed in the reverse one.
    std::unique_ptr<pelorin::HyMtEngine> engine;
    std::unique_ptr<pelorin::SqliteDictionary> dictionary;
    std::unique_ptr<pelorin::DictionaryImport> dictImport;
    std::unique_ptr<pelorin::WordBook> wordBook;
    std::unique_ptr<pelorin::LocalHistory> history;
    std::unique_ptr<pelorin::TermBase> termBase;
    std::unique_ptr<pelorin::GlobalHotkey> hotkey;
    // On Wayland only: the desktop binds the shortcuts there, where it can.
    std::unique_ptr<pelorin::platform::ShortcutPortal> shortcutPortal;
    std::unique_ptr<pelorin::SelectionCapture> selectionCapture;
    std::unique_ptr<pelorin::ScreenshotCapture> screenshotCapture;
    std::unique_ptr<pelorin::CompositeOcrEngine> ocrEngine;
    std::unique_ptr<pelorin::FloatingResult> floatingResult;

    // One-shot threads (model loads) that use the services; declared after them, so the window
    // waits for the threads before any service goes.
    OneShotThreads backgroundThreads;

    // The deferred start-up has run; actions from outside that came before wait here.
    bool startedUp = false;
    QList<pelorin::AppAction> waitingActions;

    AnswerRouter<TranslateContext> translateAnswers;
    AnswerRouter<ExamplesContext> examplesAnswers;
    pelorin::LookupResult lastLookup;
    // The texts the last lookups into the main window and into the popup were made from: a word
    // added from there keeps its sentence as its context.
    QString lookupSource;
    QString popupLookupSource;
    bool quitting = false;
    // A capture is under way, from its overlays to the answer of its recognition: another start
    // is ignored until then.
    bool screenshotRunning = false;
    // The next successful OCR result is to be translated into the popup.
    bool ocrTranslatePending = false;
    // The OCR button minimised the window for the capture under way; its outcome restores it.
    bool ocrMinimizedWindow = false;

    // The six lines of the status display, in display order.
    QString modelStatusLine;
    QString dictStatusLine;
    QString wordBookStatusLine;
    QString historyStatusLine;
    QString termBaseStatusLine;
    QString gpuStatusLine;
};
