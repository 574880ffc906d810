// The names Pelorin gives the desktop's portals: shortcut triggers written as XDG
// shortcut triggers are written, and the systemd scope that tells an older portal who we are.
#include "capture/platform/portal.h"
#include "capture/platform/shortcutportal.h"
#include "tests/support/testenv.h"

#include <QTest>

using namespace pelorin::platform;

class TestPortalNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void triggers_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("trigger");
        QTest::newRow("default translate") << int(Qt::ControlModifier | Qt::ShiftModifier) << int(Qt::Key_T)
                                           << "CTRL+SHIFT+t";
        QTest::newRow("function key") << int(Qt::ControlModifier) << int(Qt::Key_F12) << "CTRL+F12";
        QTest::newRow("all modifiers, digit")
            << int(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier) << int(Qt::Key_7)
            << "CTRL+ALT+SHIFT+LOGO+7";
        QTest::newRow("space") << int(Qt::AltModifier) << int(Qt::Key_Space) << "ALT+space";
        QTest::newRow("punctuation") << int(Qt::ControlModifier) << int(Qt::Key_Period) << "CTRL+period";
        QTest::newRow("no name") << int(Qt::ControlModifier) << int(Qt::Key_unknown) << "";
    }
    void triggers()
    {
        QFETCH(int, modifiers);
        QFETCH(int, key);
        QFETCH(QString, trigger);
        QCOMPARE(portalTrigger(modifiers, key), trigger);
    }

    void appScopes_data()
    {
        QTest::addColumn<QString>("cgroup");
        QTest::addColumn<bool>("named");
        const QString base = QStringLiteral("0::/user.slice/user-1000.slice/user@1000.service/app.slice/");
        QTest::newRow("our scope") << base + "app-io.github.pelorin-4242.scope" << true;
        QTest::newRow("launched by GNOME") << base + "app-gnome-io.github.pelorin-4242.scope" << true;
        QTest::newRow("launched as service") << base + "app-io.github.pelorin@a1b2.service" << true;
        QTest::newRow("terminal's scope") << base + "app-org.gnome.Terminal-77.scope" << false;
        QTest::newRow("longer id") << base + "app-io.github.pelorin.Extra-4242.scope" << false;
        QTest::newRow("session scope") << QStringLiteral("0::/user.slice/user-1000.slice/session-2.scope") << false;
    }
    void appScopes()
    {
        QFETCH(QString, cgroup);
        QFETCH(bool, named);
        QCOMPARE(cgroupNamesApp(cgroup + '\n', QStringLiteral("io.github.pelorin")), named);
    }

    void scopeNameIsOneThePortalParses()
    {
        const QString name = scopeNameFor(QStringLiteral("io.github.pelorin"), 4242);
        QCOMPARE(name, QStringLiteral("app-io.github.pelorin-4242.scope"));
        QVERIFY(cgroupNamesApp(QStringLiteral("0::/app.slice/") + name, QStringLiteral("io.github.pelorin")));
    }
};

PELORIN_TEST_GUILESS_MAIN(TestPortalNames)
#include "tst_portalnames.moc"
