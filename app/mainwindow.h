#pragma once

#include <QMainWindow>
#include <QString>

class QCloseEvent;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

// Modes of the main window; the current one is the item data of modeCombo's current item.
enum Mode : int { Translate = 0, Dictionary = 1, WordBook = 2, History = 3 };

// The main window: a three-column page whose one set of widgets serves four modes, and the
// program's controller, which owns the services and keeps the status display.
class Pelorin : public QMainWindow
{
    Q_OBJECT

public:
    explicit Pelorin(QWidget *parent = nullptr);
    ~Pelorin() override;

    int currentMode() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private Q_SLOTS:
    void onModeChanged(int index);
    void onStyleChanged(int index);
    void onQuitApp();

private:
    void buildWidgets();
    void buildMenu();
    void fillComboBoxes();
    void connectWidgets();
    void applyMode();
    void refreshStatus();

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
    QPushButton *addWordBookButton = nullptr;
    QPushButton *exampleButton = nullptr;
    QPushButton *speakButton = nullptr;
    QPushButton *removeWordBookButton = nullptr;
    QPushButton *rememberButton = nullptr;
    QPushButton *forgotButton = nullptr;
    QPushButton *importDictButton = nullptr;
    QPushButton *clearHistoryButton = nullptr;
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

    bool quitting = false;

    // The six lines of the status display, in display order.
    QString modelStatusLine;
    QString dictStatusLine;
    QString wordBookStatusLine;
    QString historyStatusLine;
    QString termBaseStatusLine;
    QString gpuStatusLine;
};
