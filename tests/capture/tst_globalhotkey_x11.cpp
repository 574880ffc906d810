// System-wide shortcuts under the test display, pressed with xdotool as a user would.
#include "app/core/appsettings.h"
#include "capture/globalhotkey.h"
#include "capture/platform/keygrab.h"
#include "tests/capture/x11clients.h"
#include "tests/support/testenv.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QSignalSpy>

#include <xcb/xcb.h>

#include <algorithm>

using namespace pelorin;
using namespace pelorin::test;

namespace {

constexpr int ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
constexpr int x11CtrlShift = 0x5;

void registerDefaults(GlobalHotkey &hotkey)
{
    QVERIFY(hotkey.registerHotkey(HotkeyId::Translate, AppSettings::defaultTranslateHotkey.modifiers,
                                  AppSettings::defaultTranslateHotkey.key));
    QVERIFY(hotkey.registerHotkey(HotkeyId::Dict, AppSettings::defaultDictHotkey.modifiers,
                                  AppSettings::defaultDictHotkey.key));
    QVERIFY(hotkey.registerHotkey(HotkeyId::Ocr, AppSettings::defaultOcrHotkey.modifiers,
                                  AppSettings::defaultOcrHotkey.key));
}

// Presses the combination and returns the ids that arrived. A second combination, held for the
// time of the press, marks the end: the server delivers in order, so whatever the first press
// caused has arrived once the marker's activation has.
QList<int> press(GlobalHotkey &hotkey, const QString &keys)
{
    constexpr int markerId = 99;
    if (!hotkey.registerHotkey(markerId, int(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier), Qt::Key_F11))
        return {-1};
    const auto unregisterMarker = qScopeGuard([&] { hotkey.unregisterHotkey(markerId); });
    QSignalSpy spy(&hotkey, &GlobalHotkey::activated);
    if (!xdotool({"key", keys}) || !xdotool({"key", "ctrl+alt+shift+F11"}))
        return {-1};
    if (!QTest::qWaitFor([&] { return !spy.isEmpty() && spy.last().at(0).toInt() == markerId; }, 10000))
        return {-1};
    QList<int> ids;
    for (const QList<QVariant> &args : spy)
        ids << args.at(0).toInt();
    ids.removeLast();
    return ids;
}

// Counts the key presses delivered to this client, before the shortcuts' filter sees them.
class KeyPressCounter : public QAbstractNativeEventFilter
{
public:
    KeyPressCounter() { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~KeyPressCounter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType == "xcb_generic_event_t"
            && (static_cast<const xcb_generic_event_t *>(message)->response_type & 0x7f) == XCB_KEY_PRESS)
            ++presses;
        return false;
    }

    int presses = 0;
};

} // namespace

class TestGlobalHotkeyX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    void defaultsActivateTheirIds_data()
    {
        QTest::addColumn<bool>("numLock");
        QTest::newRow("plain") << false;
        QTest::newRow("Num Lock on") << true;
    }
    void defaultsActivateTheirIds()
    {
        QFETCH(bool, numLock);
        GlobalHotkey hotkey;
        registerDefaults(hotkey);
        if (numLock)
            QVERIFY(xdotool({"key", "Num_Lock"}));
        const auto lockBack = qScopeGuard([&] {
            if (numLock)
                xdotool({"key", "Num_Lock"});
        });
        QCOMPARE(press(hotkey, "ctrl+shift+t"), QList<int>{HotkeyId::Translate});
        QCOMPARE(press(hotkey, "ctrl+shift+d"), QList<int>{HotkeyId::Dict});
        QCOMPARE(press(hotkey, "ctrl+shift+o"), QList<int>{HotkeyId::Ocr});
        // Not the combination: other modifiers, or none.
        QCOMPARE(press(hotkey, "ctrl+t"), QList<int>{});
        QCOMPARE(press(hotkey, "shift+alt+t"), QList<int>{});
    }

    void capsLockDoesNotBreakTheShortcut()
    {
        GlobalHotkey hotkey;
        registerDefaults(hotkey);
        QVERIFY(xdotool({"key", "Caps_Lock"}));
        const auto lockBack = qScopeGuard([] { xdotool({"key", "Caps_Lock"}); });
        QCOMPARE(press(hotkey, "ctrl+shift+t"), QList<int>{HotkeyId::Translate});
    }

    void afterUnregisterAllNothingArrives()
    {
        GlobalHotkey hotkey;
        registerDefaults(hotkey);
        hotkey.unregisterAll();
        QVERIFY(hotkey.registeredIds().isEmpty());
        QCOMPARE(press(hotkey, "ctrl+shift+t"), QList<int>{});
        // The combination is free again for other programs.
        GrabbingClient other;
        QCOMPARE(other.grab(x11CtrlShift, 't'), QStringLiteral("grabbed"));
    }

    void registeringTwiceKeepsOneRegistration()
    {
        GlobalHotkey hotkey;
        registerDefaults(hotkey);
        registerDefaults(hotkey);
        QCOMPARE(hotkey.registeredIds(), (QHash<int, bool>{{1, true}, {2, true}, {3, true}}));
        QCOMPARE(press(hotkey, "ctrl+shift+t"), QList<int>{HotkeyId::Translate});
    }

    // X reports a refused grab asynchronously; registration still answers the truth at once.
    void combinationHeldByAnotherClientIsRefused()
    {
        GrabbingClient other;
        QCOMPARE(other.grab(x11CtrlShift, 'k'), QStringLiteral("grabbed"));
        GlobalHotkey hotkey;
        QVERIFY(!hotkey.registerHotkey(5, ctrlShift, Qt::Key_K));
        QVERIFY(hotkey.registeredIds().isEmpty());
        QVERIFY(hotkey.registerHotkey(HotkeyId::Translate, ctrlShift, Qt::Key_T));

        // The server drops the other client's grabs when it handles that client's exit, which can
        // come a moment after the process has ended.
        other.release();
        QVERIFY(QTest::qWaitFor([&] { return hotkey.registerHotkey(5, ctrlShift, Qt::Key_K); }, 5000));
        QCOMPARE(press(hotkey, "ctrl+shift+k"), QList<int>{5});

        GrabbingClient late;
        QCOMPARE(late.grab(x11CtrlShift, 'k'), QStringLiteral("refused"));
    }

    void functionKeyAndSpace()
    {
        GlobalHotkey hotkey;
        QVERIFY(hotkey.registerHotkey(7, int(Qt::ControlModifier), Qt::Key_F12));
        QVERIFY(hotkey.registerHotkey(8, int(Qt::ControlModifier), Qt::Key_Space));
        QCOMPARE(press(hotkey, "ctrl+F12"), QList<int>{7});
        QCOMPARE(press(hotkey, "ctrl+space"), QList<int>{8});
        QCOMPARE(press(hotkey, "F12"), QList<int>{});
    }

    void badCombinationsFailCleanly()
    {
        GlobalHotkey hotkey;
        QVERIFY(!hotkey.registerHotkey(1, int(Qt::ControlModifier | Qt::KeypadModifier), Qt::Key_T));
        QVERIFY(!hotkey.registerHotkey(1, ctrlShift, Qt::Key_unknown));
        QVERIFY(!hotkey.registerHotkey(1, ctrlShift, Qt::Key_Control));
        QVERIFY(!hotkey.registerHotkey(1, ctrlShift, 0x4e2d));
        QVERIFY(hotkey.registeredIds().isEmpty());
    }

    // Holding the shortcut down makes the server repeat its key; one activation only.
    void heldShortcutActivatesOnce()
    {
        GlobalHotkey hotkey;
        registerDefaults(hotkey);
        KeyPressCounter counter;
        QSignalSpy spy(&hotkey, &GlobalHotkey::activated);
        QVERIFY(xdotool({"keydown", "ctrl+shift+t"}));
        // Held until the server has repeated the key twice.
        QVERIFY(QTest::qWaitFor([&] { return counter.presses >= 3; }, 10000));
        QVERIFY(xdotool({"keyup", "t"}));
        QVERIFY(xdotool({"keyup", "ctrl+shift"}));
        // A press after the release counts again; everything the held key caused came before it.
        QCOMPARE(press(hotkey, "ctrl+shift+t"), QList<int>{HotkeyId::Translate});
        const auto translations = std::count_if(spy.cbegin(), spy.cend(), [](const QList<QVariant> &args) {
            return args.at(0).toInt() == HotkeyId::Translate;
        });
        QCOMPARE(translations, 2);
    }

    // X grants a client one combination twice, and a press would then serve one of the two ids
    // only: the combination stays with the id that has it.
    void combinationOfAnotherIdIsRefused()
    {
        GlobalHotkey hotkey;
        QVERIFY(hotkey.registerHotkey(HotkeyId::Translate, ctrlShift, Qt::Key_T));
        QVERIFY(!hotkey.registerHotkey(HotkeyId::Dict, ctrlShift, Qt::Key_T));
        QCOMPARE(hotkey.registeredIds(), (QHash<int, bool>{{HotkeyId::Translate, true}}));
        QCOMPARE(press(hotkey, "ctrl+shift+t"), QList<int>{HotkeyId::Translate});

        // An id's own combination again is no clash.
        QVERIFY(hotkey.registerHotkey(HotkeyId::Translate, ctrlShift, Qt::Key_T));
        // Once released, another id may have it.
        hotkey.unregisterHotkey(HotkeyId::Translate);
        QVERIFY(hotkey.registerHotkey(HotkeyId::Ocr, ctrlShift, Qt::Key_T));
        QCOMPARE(press(hotkey, "ctrl+shift+t"), QList<int>{HotkeyId::Ocr});
    }

    // The same checks against each backend of the key grab.
    void keyGrabBackends_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("x11") << "x11";
        QTest::newRow("unavailable") << "unavailable";
    }
    void keyGrabBackends()
    {
        QFETCH(QString, backend);
        std::unique_ptr<platform::KeyGrab> grab =
            backend == "x11" ? platform::createX11KeyGrab() : platform::createUnavailableKeyGrab();
        QVERIFY(grab);
        const bool available = backend == "x11";

        QVERIFY(!grab->grab(int(Qt::KeypadModifier), Qt::Key_T));
        QVERIFY(!grab->grab(ctrlShift, Qt::Key_unknown));
        QVERIFY(!grab->keyEvent("windows_generic_MSG", nullptr));

        const std::optional<platform::GrabbedKey> key = grab->grab(ctrlShift, Qt::Key_J);
        QCOMPARE(bool(key), available);
        GrabbingClient other;
        QCOMPARE(other.grab(x11CtrlShift, 'j'), available ? QStringLiteral("refused") : QStringLiteral("grabbed"));
        other.release();
        if (key)
            grab->ungrab(*key);
        GrabbingClient after;
        QCOMPARE(after.grab(x11CtrlShift, 'j'), QStringLiteral("grabbed"));
    }
};

PELORIN_TEST_MAIN(TestGlobalHotkeyX11)
#include "tst_globalhotkey_x11.moc"
