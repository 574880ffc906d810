// Key conversion and the hotkey filter's bookkeeping, without a display server: the filter is
// fed events through a key grab backend of the test's own.
#include "capture/globalhotkey.h"
#include "capture/platform/winkeys.h"
#include "capture/platform/x11keys.h"
#include "tests/support/testenv.h"

#include <QSignalSpy>

using namespace pelorin;
using namespace pelorin::platform;

namespace {

// A test event: what the fake backend hands the filter as the native message.
struct FakeEvent
{
    bool press;
    quint32 keycode;
    quint32 modifiers;
    quint32 time;
};

// Grants every combination that converts, with the Qt key as key code.
class FakeKeyGrab : public KeyGrab
{
public:
    QList<GrabbedKey> *grabbed;
    explicit FakeKeyGrab(QList<GrabbedKey> *grabbed)
        : grabbed(grabbed)
    {
    }
    std::optional<GrabbedKey> grab(int qtModifiers, int qtKey) override
    {
        const auto modifiers = x11ModifiersForQt(qtModifiers);
        if (!modifiers || !x11KeysymForQtKey(qtKey))
            return std::nullopt;
        const GrabbedKey key{quint32(qtKey), *modifiers};
        grabbed->append(key);
        return key;
    }
    void ungrab(const GrabbedKey &key) override { grabbed->removeOne(key); }
    std::optional<NativeKeyEvent> keyEvent(const QByteArray &type, void *message) const override
    {
        if (type != "fake")
            return std::nullopt;
        const auto *e = static_cast<const FakeEvent *>(message);
        return NativeKeyEvent{e->press, e->keycode, e->modifiers, e->time};
    }
};

constexpr quint32 ctrlShift = 0x4 | 0x1;

} // namespace

class TestHotkeyKeys : public QObject
{
    Q_OBJECT

    static bool feed(GlobalHotkey &hotkey, FakeEvent event)
    {
        return hotkey.nativeEventFilter("fake", &event, nullptr);
    }

private Q_SLOTS:
    void keysyms_data()
    {
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<qlonglong>("keysym"); // -1: no keysym
        QTest::newRow("T") << int(Qt::Key_T) << 0x74LL;
        QTest::newRow("A") << int(Qt::Key_A) << 0x61LL;
        QTest::newRow("0") << int(Qt::Key_0) << 0x30LL;
        QTest::newRow("9") << int(Qt::Key_9) << 0x39LL;
        QTest::newRow("F1") << int(Qt::Key_F1) << 0xffbeLL;
        QTest::newRow("F12") << int(Qt::Key_F12) << 0xffc9LL;
        QTest::newRow("F24") << int(Qt::Key_F24) << 0xffd5LL;
        QTest::newRow("Space") << int(Qt::Key_Space) << 0x20LL;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << 0xff1bLL;
        QTest::newRow("Left") << int(Qt::Key_Left) << 0xff51LL;
        QTest::newRow("PageDown") << int(Qt::Key_PageDown) << 0xff56LL;
        QTest::newRow("Delete") << int(Qt::Key_Delete) << 0xffffLL;
        QTest::newRow("Insert") << int(Qt::Key_Insert) << 0xff63LL;
        QTest::newRow("Return") << int(Qt::Key_Return) << 0xff0dLL;
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0xff08LL;
        QTest::newRow("Print") << int(Qt::Key_Print) << 0xff61LL;
        QTest::newRow("Pause") << int(Qt::Key_Pause) << 0xff13LL;
        QTest::newRow("comma") << int(Qt::Key_Comma) << 0x2cLL;
        QTest::newRow("slash") << int(Qt::Key_Slash) << 0x2fLL;
        QTest::newRow("Latin-1 section") << int(Qt::Key_section) << 0xa7LL;
        QTest::newRow("volume up") << int(Qt::Key_VolumeUp) << 0x1008ff13LL;
        QTest::newRow("Shift alone") << int(Qt::Key_Shift) << -1LL;
        QTest::newRow("Control alone") << int(Qt::Key_Control) << -1LL;
        QTest::newRow("unknown") << int(Qt::Key_unknown) << -1LL;
        QTest::newRow("zero") << 0 << -1LL;
        QTest::newRow("CJK code point") << 0x4e2d << -1LL;
    }
    void keysyms()
    {
        QFETCH(int, qtKey);
        QFETCH(qlonglong, keysym);
        const std::optional<quint32> converted = x11KeysymForQtKey(qtKey);
        if (keysym < 0) {
            QVERIFY(!converted);
            return;
        }
        QVERIFY(converted);
        QCOMPARE(qlonglong(*converted), keysym);
    }

    // The Windows build's conversion to RegisterHotKey's codes, which are fixed numbers.
    void windowsVirtualKeys_data()
    {
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<qlonglong>("vk"); // -1: none of the fixed codes (punctuation goes by layout)
        QTest::newRow("T") << int(Qt::Key_T) << 0x54LL;
        QTest::newRow("0") << int(Qt::Key_0) << 0x30LL;
        QTest::newRow("F1") << int(Qt::Key_F1) << 0x70LL;
        QTest::newRow("F12") << int(Qt::Key_F12) << 0x7BLL;
        QTest::newRow("F24") << int(Qt::Key_F24) << 0x87LL;
        QTest::newRow("Space") << int(Qt::Key_Space) << 0x20LL;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << 0x1BLL;
        QTest::newRow("Left") << int(Qt::Key_Left) << 0x25LL;
        QTest::newRow("PageDown") << int(Qt::Key_PageDown) << 0x22LL;
        QTest::newRow("Delete") << int(Qt::Key_Delete) << 0x2ELL;
        QTest::newRow("Print") << int(Qt::Key_Print) << 0x2CLL;
        QTest::newRow("comma") << int(Qt::Key_Comma) << -1LL;
        QTest::newRow("Control alone") << int(Qt::Key_Control) << -1LL;
        QTest::newRow("unknown") << int(Qt::Key_unknown) << -1LL;
        QTest::newRow("CJK code point") << 0x4e2d << -1LL;
    }
    void windowsVirtualKeys()
    {
        QFETCH(int, qtKey);
        QFETCH(qlonglong, vk);
        const std::optional<quint32> converted = windowsVirtualKeyForQtKey(qtKey);
        QCOMPARE(converted ? qlonglong(*converted) : -1LL, vk);
    }

    void windowsModifiers_data()
    {
        QTest::addColumn<int>("qtModifiers");
        QTest::addColumn<qlonglong>("flags"); // -1: cannot be expressed
        QTest::newRow("Ctrl+Shift") << int(Qt::ControlModifier | Qt::ShiftModifier) << 0x6LL;
        QTest::newRow("Alt") << int(Qt::AltModifier) << 0x1LL;
        QTest::newRow("Meta") << int(Qt::MetaModifier) << 0x8LL;
        QTest::newRow("all four") << int(Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier | Qt::MetaModifier) << 0xFLL;
        QTest::newRow("none") << 0 << 0x0LL;
        QTest::newRow("keypad") << int(Qt::ControlModifier | Qt::KeypadModifier) << -1LL;
    }
    void windowsModifiers()
    {
        QFETCH(int, qtModifiers);
        QFETCH(qlonglong, flags);
        const std::optional<quint32> converted = windowsModifiersForQt(qtModifiers);
        QCOMPARE(converted ? qlonglong(*converted) : -1LL, flags);
    }

    void modifiers_data()
    {
        QTest::addColumn<int>("qtModifiers");
        QTest::addColumn<int>("mask"); // -1: refused
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("Ctrl") << int(Qt::ControlModifier) << 0x4;
        QTest::newRow("Ctrl+Shift") << int(Qt::ControlModifier | Qt::ShiftModifier) << 0x5;
        QTest::newRow("Alt") << int(Qt::AltModifier) << 0x8;
        QTest::newRow("Meta") << int(Qt::MetaModifier) << 0x40;
        QTest::newRow("all four") << int(Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier)
                                  << 0x4d;
        QTest::newRow("keypad") << int(Qt::ControlModifier | Qt::KeypadModifier) << -1;
        QTest::newRow("group switch") << int(Qt::GroupSwitchModifier) << -1;
        QTest::newRow("stray bit") << 0x00800000 << -1;
    }
    void modifiers()
    {
        QFETCH(int, qtModifiers);
        QFETCH(int, mask);
        const std::optional<quint16> converted = x11ModifiersForQt(qtModifiers);
        if (mask < 0) {
            QVERIFY(!converted);
            return;
        }
        QVERIFY(converted);
        QCOMPARE(int(*converted), mask);
    }

    // F12 with Ctrl and Ctrl+Space, as the shortcuts users pick.
    void combinationsFromSettings()
    {
        QCOMPARE(x11ModifiersForQt(int(Qt::ControlModifier)).value(), quint16(0x4));
        QCOMPARE(x11KeysymForQtKey(int(Qt::Key_F12)).value(), quint32(0xffc9));
        QCOMPARE(x11KeysymForQtKey(int(Qt::Key_Space)).value(), quint32(0x20));
    }

    void badCombinationsAreRefusedCleanly()
    {
        QList<GrabbedKey> grabbed;
        GlobalHotkey hotkey(std::make_unique<FakeKeyGrab>(&grabbed));
        QVERIFY(!hotkey.registerHotkey(1, int(Qt::ControlModifier | Qt::KeypadModifier), Qt::Key_T));
        QVERIFY(!hotkey.registerHotkey(2, int(Qt::ControlModifier), Qt::Key_unknown));
        QVERIFY(!hotkey.registerHotkey(3, int(Qt::ControlModifier), Qt::Key_Shift));
        QVERIFY(hotkey.registeredIds().isEmpty());
        QVERIFY(grabbed.isEmpty());
    }

    void reregisteringReleasesFirst()
    {
        QList<GrabbedKey> grabbed;
        GlobalHotkey hotkey(std::make_unique<FakeKeyGrab>(&grabbed));
        QVERIFY(hotkey.registerHotkey(1, int(Qt::ControlModifier | Qt::ShiftModifier), Qt::Key_T));
        QVERIFY(hotkey.registerHotkey(1, int(Qt::ControlModifier | Qt::ShiftModifier), Qt::Key_T));
        QCOMPARE(grabbed.size(), 1);
        QVERIFY(hotkey.registerHotkey(1, int(Qt::ControlModifier), Qt::Key_F12));
        QCOMPARE(grabbed, (QList<GrabbedKey>{{quint32(Qt::Key_F12), 0x4}}));
        QCOMPARE(hotkey.registeredIds(), (QHash<int, bool>{{1, true}}));
        hotkey.unregisterHotkey(7); // not registered: ignored
        hotkey.unregisterAll();
        QVERIFY(hotkey.registeredIds().isEmpty());
        QVERIFY(grabbed.isEmpty());
    }

    // A held shortcut repeats; only its first press counts. X reports repeats either as
    // presses without releases or as release/press pairs with one time stamp.
    void heldShortcutActivatesOnce()
    {
        QList<GrabbedKey> grabbed;
        GlobalHotkey hotkey(std::make_unique<FakeKeyGrab>(&grabbed));
        QVERIFY(hotkey.registerHotkey(1, int(Qt::ControlModifier | Qt::ShiftModifier), Qt::Key_T));
        QVERIFY(hotkey.registerHotkey(3, int(Qt::ControlModifier | Qt::ShiftModifier), Qt::Key_D));
        QSignalSpy spy(&hotkey, &GlobalHotkey::activated);
        const quint32 t = Qt::Key_T;

        QVERIFY(feed(hotkey, {true, t, ctrlShift, 100}));
        QVERIFY(feed(hotkey, {true, t, ctrlShift, 130})); // detectable repeat
        QVERIFY(feed(hotkey, {true, t, ctrlShift, 160}));
        QVERIFY(feed(hotkey, {false, t, ctrlShift, 190})); // classic repeat: release and press at once
        QVERIFY(feed(hotkey, {true, t, ctrlShift, 190}));
        QVERIFY(feed(hotkey, {false, t, 0, 250}));          // the real release, Ctrl+Shift let go first
        QCOMPARE(spy.size(), 1);

        QVERIFY(feed(hotkey, {true, t, ctrlShift, 400})); // pressed again: counts
        QVERIFY(feed(hotkey, {false, t, ctrlShift, 420}));
        QVERIFY(feed(hotkey, {true, quint32(Qt::Key_D), ctrlShift, 500}));
        QVERIFY(feed(hotkey, {false, quint32(Qt::Key_D), ctrlShift, 520}));
        QCOMPARE(spy.size(), 3);
        QCOMPARE(spy.at(1).at(0).toInt(), 1);
        QCOMPARE(spy.at(2).at(0).toInt(), 3);

        // Not ours: other modifiers, other keys, releases of keys we never saw pressed.
        QVERIFY(!feed(hotkey, {true, t, 0x4, 600}));
        QVERIFY(!feed(hotkey, {true, quint32(Qt::Key_X), ctrlShift, 610}));
        QVERIFY(!feed(hotkey, {false, quint32(Qt::Key_X), ctrlShift, 620}));
        QVERIFY(!hotkey.nativeEventFilter("other", nullptr, nullptr));
        QCOMPARE(spy.size(), 3);

        // A release that went to another program: the next real press still counts.
        QVERIFY(feed(hotkey, {true, t, ctrlShift, 1000}));
        QVERIFY(feed(hotkey, {true, t, ctrlShift, 1040}));
        QCOMPARE(spy.size(), 4);
        QVERIFY(feed(hotkey, {true, t, ctrlShift, 9000}));
        QCOMPARE(spy.size(), 5);

        hotkey.unregisterAll();
        QVERIFY(!feed(hotkey, {true, t, ctrlShift, 9700}));
        QCOMPARE(spy.size(), 5);
    }

    // Offscreen (and Wayland) have no key grabs: registration fails, nothing crashes.
    void withoutX11RegistrationFails()
    {
        QVERIFY(QGuiApplication::platformName() != "xcb");
        GlobalHotkey hotkey;
        QVERIFY(!hotkey.registerHotkey(1, int(Qt::ControlModifier | Qt::ShiftModifier), Qt::Key_T));
        QVERIFY(hotkey.registeredIds().isEmpty());
    }
};

PELORIN_TEST_MAIN(TestHotkeyKeys)
#include "tst_hotkeykeys.moc"
