// The window as a native Wayland client in a headless sway session (tests/support/wayland/
// sway-session --portal): the selection offered by another client (wl-copy), the region taken
// through the real Screenshot portal (xdg-desktop-portal-wlr with grim), and the hint line of a
// desktop without a shortcut portal.
#include "app/core/appsettings.h"
#include "capture/floatingresult.h"
#include "capture/globalhotkey.h"
#include "tests/app/windowharness.h"
#include "tests/dict/dictfixture.h"
#include "tests/ocr/renderedtext.h"
#include "tests/support/testenv.h"
#include "tests/support/wayland/swayclients.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>
#include <QSettings>

using namespace pelorin;
using namespace pelorin::test;

namespace {

const QString noSelection = QStringLiteral("未获取到选中文本（请先划选文字再按快捷键）");

// A tool of the session, run to its end; its standard output, or nothing when it failed.
std::optional<QString> tool(const QString &program, const QStringList &args)
{
    const ProgramRun run = runProgram(program, args, 10000);
    if (!run.finished || run.exitCode != 0) {
        qWarning("%s %s: %s", qPrintable(program), qPrintable(args.join(' ')), qPrintable(run.err));
        return std::nullopt;
    }
    return run.out;
}

// What the clipboard holds as another client reads it.
QString clipboardSeenByOthers()
{
    return tool(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}).value_or(QString());
}

// Empties both selections for good: nobody owns them.
void clearSelections()
{
    tool(QStringLiteral("wl-copy"), {QStringLiteral("--clear")});
    tool(QStringLiteral("wl-copy"), {QStringLiteral("--primary"), QStringLiteral("--clear")});
}

bool waitForPopupResult(const QStringList &notThese, int timeoutMs = 60000)
{
    return QTest::qWaitFor(
        [&] { return popup() && popup()->isVisible() && !notThese.contains(popup()->resultText()); }, timeoutMs);
}

// The focused window's rectangle on the output, as sway reports it.
QRect focusedRect()
{
    for (const QJsonObject &window : swayWindows()) {
        if (!window.value("focused").toBool())
            continue;
        const QJsonObject r = window.value("rect").toObject();
        return QRect(r.value("x").toInt(), r.value("y").toInt(), r.value("width").toInt(), r.value("height").toInt());
    }
    return {};
}

// For the README: the screen around the popup, taken by grim as any sway user would.
void saveScreenshotIfAsked(const QString &name)
{
    const QString dir = qEnvironmentVariable("PELORIN_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QTest::qWait(300); // the last frame painted
    const QRect area = focusedRect().adjusted(-40, -40, 40, 40);
    tool(QStringLiteral("grim"), {"-g", QStringLiteral("%1,%2 %3x%4").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height()),
                                  dir + "/" + name});
}

void pressHotkey(Pelorin &window, int id)
{
    QVERIFY(QMetaObject::invokeMethod(&window, "onHotkey", Q_ARG(int, id)));
}

// A full-screen page with a line of text at a known place, for the screenshot to show.
class TextPage : public QWidget
{
public:
    explicit TextPage(const QImage &text)
        : text(text)
    {
    }
    static constexpr QPoint textAt{120, 140};
    QRect textRect() const { return QRect(textAt, text.size()); }
    // Painted over the whole screen: what the compositor shows from then on has the text.
    bool paintedFullScreen = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        paintedFullScreen = size() == screen()->size();
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.drawImage(textAt, text);
    }

private:
    QImage text;
};

} // namespace

class TestWindowWayland : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
    }
    void init()
    {
        QSettings().clear();
        QDir(userDataDir()).removeRecursively();
        clearSelections();
    }

    void withoutShortcutPortalTheHintPointsToTheCommands()
    {
        WindowHarness h;
        Pelorin &window = h.start();
        // sway's portal has no GlobalShortcuts: one line, no failure suffix.
        QTRY_VERIFY_WITH_TIMEOUT(h.w<QLabel>("hotkeyHintLabel")->text().startsWith(
                                     QStringLiteral("快捷键：此桌面不让程序自行注册全局快捷键，")),
                                 20000);
        const QString hint = h.w<QLabel>("hotkeyHintLabel")->text();
        QVERIFY2(hint.contains(QStringLiteral("「工具 → 设置…」")), qPrintable(hint));
        QVERIFY(!hint.contains(QStringLiteral("（部分注册失败，可能被占用）")));
        QVERIFY(!hint.contains('\n'));

        // The settings dialog then lists the commands to bind.
        QStringList commands;
        ModalAnswers answers;
        answers.handle([&](QWidget *modal) {
            for (auto *line : modal->findChildren<QLineEdit *>())
                if (line->objectName().startsWith(QStringLiteral("command")))
                    commands << line->text();
            if (!modal->findChild<QGroupBox *>(QStringLiteral("desktopCommandsBox")))
                commands.clear();
            modal->close();
        });
        QMetaObject::invokeMethod(&window, "onOpenSettings");
        QCOMPARE(commands.size(), 3);
        QVERIFY2(commands.at(0).endsWith(QStringLiteral(" --translate-selection")), qPrintable(commands.at(0)));
        QVERIFY(commands.at(1).endsWith(QStringLiteral(" --lookup-selection")));
        QVERIFY(commands.at(2).endsWith(QStringLiteral(" --capture-region")));
    }

    void primarySelectionTranslatedWithoutTouchingTheClipboard()
    {
        WindowHarness h(QStringLiteral("tiny.gguf"));
        Pelorin &window = h.start();
        QVERIFY(h.waitForModel());
        // In the tray, as in daily use (and out of the picture).
        window.hide();
        OfferedSelection clipboard;
        QVERIFY(clipboard.offer(QStringLiteral("剪贴板原样"), false));
        OfferedSelection selected;
        QVERIFY(selected.offer(QStringLiteral("  Hello world\n"), true));
        const int rowsBefore = h.historyRows().size();

        QElapsedTimer sincePress;
        sincePress.start();
        pressHotkey(window, HotkeyId::Translate);
        // The popup asks for the focus first: the compositor offers the selection to it.
        QVERIFY(popup() && popup()->isVisible());
        QCOMPARE(popup()->resultText(), QStringLiteral("读取选中文本…"));
        QVERIFY(waitForPopupResult({QStringLiteral("读取选中文本…"), QStringLiteral("翻译中…")}));
        qInfo("from the action to the popup's answer: %lld ms", sincePress.elapsed());
        QCOMPARE(popupTitle(), QStringLiteral("青笺 · 划词翻译"));
        QCOMPARE(popupSource(), QStringLiteral("Hello world"));
        QVERIFY(!popup()->resultText().isEmpty());
        QTRY_COMPARE(h.historyRows().size(), rowsBefore + 1);
        QVERIFY(h.historyRows().first().startsWith(QStringLiteral("0|Hello world|")));
        QCOMPARE(clipboardSeenByOthers(), QStringLiteral("剪贴板原样"));
        saveScreenshotIfAsked(QStringLiteral("wayland-popup.png"));
    }

    void clipboardServesWhenNothingIsSelected()
    {
        WindowHarness h;
        QDir().mkpath(h.appDir.path() + "/models/dict");
        QVERIFY(writeDictionary(h.appDir.path() + "/models/dict/pelorin.db", importerLayout,
                                {row("apple", "n. 苹果", "ˈæpl", "An apple a day.")}));
        Pelorin &window = h.start();
        QVERIFY(h.waitForDictionary());
        OfferedSelection clipboard;
        QVERIFY(clipboard.offer(QStringLiteral("apple"), false));

        pressHotkey(window, HotkeyId::Dict);
        QVERIFY(waitForPopupResult({QStringLiteral("读取选中文本…")}, 10000));
        QCOMPARE(popupTitle(), QStringLiteral("青笺 · 划词查词"));
        QCOMPARE(popup()->currentWord(), QStringLiteral("apple"));
        QVERIFY2(popup()->resultText().contains(QStringLiteral("苹果")), qPrintable(popup()->resultText()));
        QCOMPARE(clipboardSeenByOthers(), QStringLiteral("apple"));
    }

    void nothingSelectedGivesUpWithTheReason()
    {
        WindowHarness h;
        Pelorin &window = h.start();
        pressHotkey(window, HotkeyId::Translate);
        QVERIFY(waitForPopupResult({QStringLiteral("读取选中文本…")}, 10000));
        QCOMPARE(popupTitle(), QStringLiteral("青笺"));
        QCOMPARE(popup()->resultText(), noSelection);
        QVERIFY(h.historyRows().isEmpty());
    }

    void regionThroughTheScreenshotPortal()
    {
        WindowHarness h(QStringLiteral("tiny.gguf"));
        h.withOcrModels();
        Pelorin &window = h.start();
        QVERIFY(h.waitForModel());
        QVERIFY(h.waitForOcr());
        window.hide();

        TextPage page(renderText({QStringLiteral("Hello world")}, 48));
        page.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_VERIFY(page.paintedFullScreen);
        // The portal's file, which the capture removes once read.
        const QString portalFile = QStringLiteral("/tmp/out.png");
        QFile::remove(portalFile);

        pressHotkey(window, HotkeyId::Ocr);
        QTRY_VERIFY_WITH_TIMEOUT(!openOverlays().isEmpty(), 30000);
        ScreenshotOverlay *overlay = openOverlays().first();
        QVERIFY(QTest::qWaitForWindowExposed(overlay));
        QVERIFY2(!QFileInfo::exists(portalFile), "the portal's screenshot file was left behind");
        QCOMPARE(overlay->size(), QGuiApplication::primaryScreen()->size());

        // The overlay shows the portal's picture of the page: the text is there, dimmed.
        const QImage shown = overlay->grab().toImage();
        const QRect text = page.textRect();
        int dark = 0;
        for (int y = text.top(); y < text.bottom(); y += 2)
            for (int x = text.left(); x < text.right(); x += 2)
                dark += qGray(shown.pixel(x, y)) < 60;
        QVERIFY2(dark > 50, qPrintable(QString::number(dark)));

        // The drag, as the compositor hands pointer events to the overlay.
        const QRect drag = text.adjusted(-12, -12, 12, 12);
        QTest::mousePress(overlay, Qt::LeftButton, {}, drag.topLeft());
        QTest::mouseMove(overlay, drag.center());
        QTest::mouseMove(overlay, drag.bottomRight());
        QTest::mouseRelease(overlay, Qt::LeftButton, {}, drag.bottomRight());

        QVERIFY(waitForPopupResult({QStringLiteral("翻译中…")}));
        QCOMPARE(popupTitle(), QStringLiteral("青笺 · 划词翻译"));
        QVERIFY2(withoutSpaces(popupSource()).contains(QStringLiteral("Hello")), qPrintable(popupSource()));
        QVERIFY(h.w<QPlainTextEdit>("sourceEdit")->toPlainText() == popupSource());
    }
};

PELORIN_TEST_MAIN(TestWindowWayland)
#include "tst_window_wayland.moc"
