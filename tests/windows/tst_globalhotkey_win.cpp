// System-wide shortcuts on Windows (RegisterHotKey, WM_HOTKEY), pressed through the system's own
// input queue with SendInput, as a keyboard would, under Wine.
#include "app/core/appsettings.h"
#include "capture/globalhotkey.h"
#include "tests/support/testenv.h"
#include "tests/windows/windowsclients.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QSignalSpy>

#include <windows.h>

using namespace pelorin;
using namespace pelorin::test;

namespace {

constexpr int ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);

void registerDefaults(GlobalHotkey &hotkey)
{
    QVERIFY(hotkey.registerHotkey(HotkeyId::Translate, AppSettings::defaultTranslateHotkey.modifiers,
                                  AppSettings::defaultTranslateHotkey.key));
    QVERIFY(hotkey.registerHotkey(HotkeyId::Dict, AppSettings::defaultDictHotkey.modifiers,
                                  AppSettings::defaultDictHotkey.key));
    QVERIFY(hotkey.registerHotkey(HotkeyId::Ocr, AppSettings::defaultOcrHotkey.modifiers,
                                  AppSettings::defaultOcrHotkey.key));
}

INPUT key(WORD vk, bool up)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

// Modifiers down, the key pressed presses times (more than once: held, repeating), all up.
bool sendKeys(const QList<WORD> &modifiers, WORD vk, int presses = 1)
{
    QList<INPUT> inputs;
    for (WORD m : modifiers)
        inputs << key(m, false);
    for (int i = 0; i < presses; ++i)
        inputs << key(vk, false);
    inputs << key(vk, true);
    for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it)
        inputs << key(*it, true);
    return SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT)) == UINT(inputs.size());
}

// Presses the keys and returns the ids that arrived. A marker combination pressed after them
// marks the end: the system delivers in order, so whatever the first press caused has arrived
// once the marker's activation has.
QList<int> press(GlobalHotkey &hotkey, const QList<WORD> &modifiers, WORD vk, int presses = 1)
{
    constexpr int markerId = 99;
    if (!hotkey.registerHotkey(markerId, int(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier), Qt::Key_F11))
        return {-1};
    const auto unregisterMarker = qScopeGuard([&] { hotkey.unregisterHotkey(markerId); });
    QSignalSpy spy(&hotkey, &GlobalHotkey::activated);
    if (!sendKeys(modifiers, vk, presses) || !sendKeys({VK_CONTROL, VK_MENU, VK_SHIFT}, VK_F11))
        return {-1};
    if (!QTest::qWaitFor([&] { return !spy.isEmpty() && spy.last().at(0).toInt() == markerId; }, 10000))
        return {-1};
    QList<int> ids;
    for (const QList<QVariant> &args : spy)
        ids << args.at(0).toInt();
    ids.removeLast();
    return ids;
}

} // namespace

class TestGlobalHotkeyWin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("windows")); }

    void defaultsActivateTheirIds()
    {
        GlobalHotkey hotkey;
        registerDefaults(hotkey);
        QCOMPARE(press(hotkey, {VK_CONTROL, VK_SHIFT}, 'T'), QList<int>{HotkeyId::Translate});
        QCOMPARE(press(hotkey, {VK_CONTROL, VK_SHIFT}, 'D'), QList<int>{HotkeyId::Dict});
        QCOMPARE(press(hotkey, {VK_CONTROL, VK_SHIFT}, 'O'), QList<int>{HotkeyId::Ocr});
        // Other modifiers are other combinations.
        QCOMPARE(press(hotkey, {VK_CONTROL}, 'T'), QList<int>{});
        QCOMPARE(press(hotkey, {VK_SHIFT, VK_MENU}, 'T'), QList<int>{});
    }

    void functionKeyAndSpace()
    {
        GlobalHotkey hotkey;
        QVERIFY(hotkey.registerHotkey(7, int(Qt::ControlModifier), Qt::Key_F12));
        QVERIFY(hotkey.registerHotkey(8, int(Qt::ControlModifier), Qt::Key_Space));
        QCOMPARE(press(hotkey, {VK_CONTROL}, VK_F12), QList<int>{7});
        QCOMPARE(press(hotkey, {VK_CONTROL}, VK_SPACE), QList<int>{8});
        QCOMPARE(press(hotkey, {}, VK_F12), QList<int>{});
    }

    void heldShortcutActivatesOnce()
    {
        // Windows drops a held key's repeats for a hot key registered with MOD_NOREPEAT; Wine
        // (8.0) ignores the flag and delivers each repeat.
        if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
            QSKIP("Wine delivers the repeats of a MOD_NOREPEAT hot key");
        GlobalHotkey hotkey;
        registerDefaults(hotkey);
        // Key repeats are more presses without a release in between.
        QCOMPARE(press(hotkey, {VK_CONTROL, VK_SHIFT}, 'T', 5), QList<int>{HotkeyId::Translate});
        // A second real press is a new activation, however soon it comes.
        QCOMPARE(press(hotkey, {VK_CONTROL, VK_SHIFT}, 'T'), QList<int>{HotkeyId::Translate});
    }

    void afterUnregisterAllNothingArrives()
    {
        GlobalHotkey hotkey;
        registerDefaults(hotkey);
        hotkey.unregisterAll();
        QVERIFY(hotkey.registeredIds().isEmpty());
        QCOMPARE(press(hotkey, {VK_CONTROL, VK_SHIFT}, 'T'), QList<int>{});
        // Released for good: another program can take it now.
        HelperProgram other(QStringLiteral(PELORIN_HOLDKEY), {QString::number(MOD_CONTROL | MOD_SHIFT), QString::number('T')});
        QCOMPARE(other.firstLine, QStringLiteral("held"));
    }

    void registeringTwiceKeepsOneRegistration()
    {
        GlobalHotkey hotkey;
        registerDefaults(hotkey);
        registerDefaults(hotkey);
        QCOMPARE(hotkey.registeredIds(), (QHash<int, bool>{{1, true}, {2, true}, {3, true}}));
        QCOMPARE(press(hotkey, {VK_CONTROL, VK_SHIFT}, 'T'), QList<int>{HotkeyId::Translate});
    }

    void combinationHeldByAnotherProgramIsRefused()
    {
        GlobalHotkey hotkey;
        {
            HelperProgram other(QStringLiteral(PELORIN_HOLDKEY), {QString::number(MOD_CONTROL | MOD_SHIFT), QString::number('K')});
            QCOMPARE(other.firstLine, QStringLiteral("held"));
            QVERIFY(!hotkey.registerHotkey(5, ctrlShift, Qt::Key_K));
            QVERIFY(hotkey.registeredIds().isEmpty());
            // The others are still granted.
            QVERIFY(hotkey.registerHotkey(HotkeyId::Translate, ctrlShift, Qt::Key_T));
        }
        // Once the other program has let go, it is ours.
        QVERIFY(QTest::qWaitFor([&] { return hotkey.registerHotkey(5, ctrlShift, Qt::Key_K); }, 5000));
        QCOMPARE(press(hotkey, {VK_CONTROL, VK_SHIFT}, 'K'), QList<int>{5});
        HelperProgram late(QStringLiteral(PELORIN_HOLDKEY), {QString::number(MOD_CONTROL | MOD_SHIFT), QString::number('K')});
        QCOMPARE(late.firstLine, QStringLiteral("refused"));
    }

    void combinationOfAnotherIdIsRefused()
    {
        GlobalHotkey hotkey;
        QVERIFY(hotkey.registerHotkey(HotkeyId::Translate, ctrlShift, Qt::Key_T));
        QVERIFY(!hotkey.registerHotkey(HotkeyId::Dict, ctrlShift, Qt::Key_T));
        QCOMPARE(hotkey.registeredIds(), (QHash<int, bool>{{HotkeyId::Translate, true}}));
        QCOMPARE(press(hotkey, {VK_CONTROL, VK_SHIFT}, 'T'), QList<int>{HotkeyId::Translate});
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
};

PELORIN_TEST_MAIN(TestGlobalHotkeyWin)
#include "tst_globalhotkey_win.moc"
