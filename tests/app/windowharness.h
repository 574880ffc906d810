#pragma once

#include "app/core/datalocations.h"
#include "app/mainwindow.h"
#include "capture/floatingresult.h"
#include "capture/screenshotcapture.h"
#include "settings/settingsdialog.h"
#include "tests/app/programfolder.h"
#include "tests/support/modalanswers.h"
#include "translate/hymtengine.h"
#include "translate/modelfilecheck.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// What the window adds below an answer that the token limit ended (the endless test model's
// answers always do), and to the status bar message of its end.
inline const QString limitNote = QStringLiteral("（已达到长度上限，译文可能不完整）");
inline const QString examplesLimitNote = QStringLiteral("（已达到长度上限，例句可能不完整）");

// Drives the real main window over a models folder of the test's own.
class WindowHarness
{
public:
    // modelFile: a file of the generated test models to copy into models/, or empty for none.
    explicit WindowHarness(const QString &modelFile = QString())
    {
        QDir().mkpath(appDir.path() + "/models");
        if (!modelFile.isEmpty())
            QFile::copy(QStringLiteral(PELORIN_TEST_GGUF_DIR "/") + modelFile,
                        appDir.path() + "/models/" + modelFile);
        pelorin::setApplicationDirForTesting(appDir.path());
        pelorin::setModelCheckProgramForTesting(QStringLiteral(PELORIN_MODELCHECK));
    }
    ~WindowHarness()
    {
        window.reset();
        pelorin::setApplicationDirForTesting({});
    }

    // Puts the PP-OCRv4 files where the window looks for them; without them it falls back to
    // the system OCR.
    void withOcrModels()
    {
        QFile::link(QStringLiteral(PELORIN_TEST_MODELS_DIR "/ocr"), appDir.path() + "/models/ocr");
    }

    Pelorin &start()
    {
        window = std::make_unique<Pelorin>();
        QObject::connect(window->statusBar(), &QStatusBar::messageChanged, window.get(),
                         [this](const QString &message) { statusMessages << message; });
        const pelorin::HyMtEngine *engine = window->translationEngine();
        QObject::connect(engine, &pelorin::HyMtEngine::translateFinished, window.get(), [this] { ++finalAnswers; });
        QObject::connect(engine, &pelorin::HyMtEngine::examplesFinished, window.get(), [this] { ++finalAnswers; });
        window->show();
        return *window;
    }

    template <typename T = QWidget>
    T *w(const char *name) const
    {
        auto *found = window->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    QStringList statusLines() const { return w<QLabel>("statusLabel")->text().split('\n'); }
    QString statusBarText() const { return window->statusBar()->currentMessage(); }
    QString resultText() const { return w<QPlainTextEdit>("resultEdit")->toPlainText(); }
    void setMode(int mode) { w<QListWidget>("navList")->setCurrentRow(mode); }
    void type(const QString &text) { w<QPlainTextEdit>("sourceEdit")->setPlainText(text); }
    void clickPrimary() { w<QPushButton>("primaryButton")->click(); }

    // Waits until the model line no longer says it is waiting or loading.
    bool waitForModel(int timeoutMs = 60000) const
    {
        return QTest::qWaitFor([&] {
            const QString line = statusLines().value(0);
            return !line.contains("等待加载") && !line.startsWith("正在");
        }, timeoutMs);
    }

    // Waits until the OCR engine has announced its choice.
    bool waitForOcr(int timeoutMs = 60000) const
    {
        return QTest::qWaitFor([&] {
            for (const QString &message : statusMessages) {
                if (message.startsWith("离线模式 · ") && !message.endsWith("正在初始化…"))
                    return true;
            }
            return false;
        }, timeoutMs);
    }

    // Waits until the status bar shows exactly this message.
    bool waitForStatusBar(const QString &message, int timeoutMs = 60000) const
    {
        return QTest::qWaitFor([&] { return statusBarText() == message; }, timeoutMs);
    }

    // Waits until the dictionary line no longer says it is waiting.
    bool waitForDictionary(int timeoutMs = 10000) const
    {
        return QTest::qWaitFor([&] { return !statusLines().at(1).contains("等待"); }, timeoutMs);
    }

    // Waits until the engine has given this many final answers (stopped ones included) since
    // start(): a stopped request's end may still be on its way after 停止.
    bool waitForFinalAnswers(int count, int timeoutMs = 300000) const
    {
        return QTest::qWaitFor([&] { return finalAnswers >= count; }, timeoutMs);
    }

    // History rows as "kind|source|result", newest first.
    QStringList historyRows() const { return pelorin::test::historyRows(pelorin::userDataDir() + "/history.db"); }

    QTemporaryDir appDir;
    std::unique_ptr<Pelorin> window;
    // Every status bar message since start(), in order.
    QStringList statusMessages;
    // Final answers of the engine (translations and examples) since start().
    int finalAnswers = 0;
};

// The window's popup, once it has been created.
inline pelorin::FloatingResult *popup()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<pelorin::FloatingResult *>(w))
            return p;
    return nullptr;
}

inline QString popupTitle()
{
    return popup()->findChildren<QLabel *>().first()->text();
}

// The source text the popup shows above a translation.
inline QString popupSource()
{
    return popup()->findChildren<QPlainTextEdit *>().first()->toPlainText();
}

// The screenshot overlays on the screens now.
inline QList<QPointer<pelorin::ScreenshotOverlay>> openOverlays()
{
    QList<QPointer<pelorin::ScreenshotOverlay>> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *o = qobject_cast<pelorin::ScreenshotOverlay *>(w); o && o->isVisible())
            found << o;
    return found;
}

// The image a capture hands over, as the window's screenshot handler receives it.
inline void handOverScreenshot(Pelorin &window, const QImage &image)
{
    QMetaObject::invokeMethod(&window, "recognizeScreenshot", Q_ARG(QImage, image));
}

// Runs the batch command over the files: chooses them in its dialog and confirms the summary,
// which answers keeps.
inline void runBatch(Pelorin &window, const QStringList &paths, ModalAnswers &answers)
{
    answers.chooseFiles(paths, QStringLiteral("所有文件 (*.*)"));
    answers.confirmBox();
    QMetaObject::invokeMethod(&window, "onBatchTranslate");
}

// A step for the settings dialog: edit it, then press OK once this poll has returned, so a
// question the dialog asks is answered by the next step.
inline ModalAnswers::Step editSettings(const std::function<void(pelorin::SettingsDialog *)> &edit)
{
    return [edit](QWidget *modal) {
        auto *dialog = qobject_cast<pelorin::SettingsDialog *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        edit(dialog);
        QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        QMetaObject::invokeMethod(ok, &QPushButton::click, Qt::QueuedConnection);
    };
}

// Runs the event loop until something quits it; false when it had to be stopped by the guard.
inline bool runUntilQuit(const std::function<void()> &action)
{
    // The guard goes with this call: after a quit of the action's making it must not fire into
    // a later event loop (or this gone frame).
    QTimer guard;
    guard.setSingleShot(true);
    bool guardFired = false;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        guardFired = true;
        QCoreApplication::quit();
    });
    guard.start(10000);
    QTimer::singleShot(0, action);
    QCoreApplication::exec();
    return !guardFired;
}
