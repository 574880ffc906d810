// The window's shortcuts on a Wayland desktop with a GlobalShortcuts portal: headless sway for
// the display, and for the portal the test service pelorin-test-shortcutportal, which implements
// the documented interface on the private session bus (tests/capture/testshortcutportal.cpp).
#include "app/core/appsettings.h"
#include "capture/floatingresult.h"
#include "tests/app/windowharness.h"
#include "tests/support/testenv.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QProcess>
#include <QSettings>

using namespace pelorin;
using namespace pelorin::test;

namespace {

const QString appId = QStringLiteral("io.github.pelorin.Test");

QDBusInterface testPortal()
{
    return QDBusInterface(QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
                          QStringLiteral("org.pelorin.test.Portal"));
}

QString hint(const WindowHarness &h)
{
    return h.w<QLabel>("hotkeyHintLabel")->text();
}

} // namespace

class TestWindowShortcutPortal : public QObject
{
    Q_OBJECT

    QProcess portal;

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        // The name the desktop knows the program by; main() sets it in the real program.
        QGuiApplication::setDesktopFileName(appId);
        portal.setProcessChannelMode(QProcess::ForwardedChannels);
        portal.start(QStringLiteral(PELORIN_TEST_SHORTCUT_PORTAL), {});
        QVERIFY(portal.waitForStarted());
        QTRY_VERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.portal.Desktop")));
    }
    void cleanupTestCase()
    {
        portal.kill();
        portal.waitForFinished();
    }
    void init() { QSettings().clear(); }

    void grantedTriggersInTheHintAndRegistration()
    {
        WindowHarness h;
        h.start();
        QTRY_COMPARE(hint(h), QStringLiteral("快捷键（桌面分配）：CTRL+SHIFT+t (test portal) 划词翻译 · "
                                             "CTRL+SHIFT+d (test portal) 划词查词 · CTRL+SHIFT+o (test portal) 截图 OCR · "
                                             "关窗进托盘"));
        QDBusInterface control = testPortal();
        QCOMPARE(QDBusReply<QString>(control.call(QStringLiteral("AppId"))).value(), appId);
        const QVariantMap triggers = QDBusReply<QVariantMap>(control.call(QStringLiteral("Triggers"))).value();
        QCOMPARE(triggers.value(QStringLiteral("translate-selection")).toString(), QStringLiteral("CTRL+SHIFT+t"));
        QCOMPARE(triggers.value(QStringLiteral("lookup-selection")).toString(), QStringLiteral("CTRL+SHIFT+d"));
        QCOMPARE(triggers.value(QStringLiteral("capture-region")).toString(), QStringLiteral("CTRL+SHIFT+o"));
    }

    void changedShortcutsAreBoundAgain()
    {
        WindowHarness h;
        Pelorin &window = h.start();
        QTRY_VERIFY(hint(h).startsWith(QStringLiteral("快捷键（桌面分配）：")));
        QDBusInterface control = testPortal();
        const int binds = QDBusReply<int>(control.call(QStringLiteral("Binds"))).value();

        // What the settings dialog stores, then the window's reaction to a change.
        AppSettings::instance().translateHotkey = {int(Qt::ControlModifier | Qt::AltModifier), int(Qt::Key_K)};
        AppSettings::instance().save();
        QVERIFY(QMetaObject::invokeMethod(&window, "registerHotkeys"));
        QTRY_VERIFY(hint(h).startsWith(QStringLiteral("快捷键（桌面分配）：CTRL+ALT+k (test portal) 划词翻译")));
        QCOMPARE(QDBusReply<int>(control.call(QStringLiteral("Binds"))).value(), binds + 1);
    }

    void activationRunsTheAction()
    {
        WindowHarness h;
        h.start();
        QTRY_VERIFY(hint(h).startsWith(QStringLiteral("快捷键（桌面分配）：")));

        // Nothing selected: the selection flow starts and gives up with its reason.
        testPortal().call(QStringLiteral("Activate"), QStringLiteral("translate-selection"));
        QTRY_VERIFY(popup() && popup()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(popup()->resultText(), QStringLiteral("未获取到选中文本（请先划选文字再按快捷键）"), 10000);

        // This desktop has no Screenshot portal: the region flow says what is missing.
        testPortal().call(QStringLiteral("Activate"), QStringLiteral("capture-region"));
        QTRY_COMPARE(popupTitle(), QStringLiteral("青笺 · 截图 OCR"));
        QVERIFY2(popup()->resultText().contains(QStringLiteral("org.freedesktop.portal.Screenshot")),
                 qPrintable(popup()->resultText()));
        QTRY_VERIFY(h.statusMessages.contains(QStringLiteral("截图未完成")));
    }
};

PELORIN_TEST_MAIN(TestWindowShortcutPortal)
#include "tst_window_shortcutportal.moc"
