#include "app/core/appsettings.h"
#include "tests/support/testenv.h"

#include <QSettings>

using pelorin::AppSettings;
using pelorin::HotkeySetting;

class TestAppSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QSettings().clear(); }

    void defaultsWhenNothingStored()
    {
        AppSettings s;
        s.gpuLayers = 7;
        s.load();
        QCOMPARE(s.gpuLayers, 0);
        QCOMPARE(s.translateStyle, 0);
        QCOMPARE(s.translateHotkey, (HotkeySetting{0x06000000, 0x54}));
        QCOMPARE(s.dictHotkey, (HotkeySetting{0x06000000, 0x44}));
        QCOMPARE(s.ocrHotkey, (HotkeySetting{0x06000000, 0x4F}));
    }

    void styleIsClamped_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("loaded");
        QTest::newRow("5") << QVariant(5) << 2;
        QTest::newRow("-3") << QVariant(-3) << 0;
        QTest::newRow("1") << QVariant(1) << 1;
        QTest::newRow("2") << QVariant(2) << 2;
        QTest::newRow("garbage") << QVariant(QStringLiteral("fancy")) << 0;
    }
    void styleIsClamped()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, loaded);
        QSettings().setValue("engine/translateStyle", stored);
        AppSettings s;
        s.load();
        QCOMPARE(s.translateStyle, loaded);
    }

    void gpuLayersLoadUnclampedButGarbageIsDefault()
    {
        QSettings().setValue("engine/gpuLayers", 5000);
        AppSettings s;
        s.load();
        QCOMPARE(s.gpuLayers, 5000);
        QSettings().setValue("engine/gpuLayers", "lots");
        s.load();
        QCOMPARE(s.gpuLayers, 0);
    }

    void clampGpuLayersForTheEngine_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("given");
        QTest::newRow("-5") << -5 << 0;
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("998") << 998 << 998;
        QTest::newRow("999") << 999 << 999;
        QTest::newRow("5000") << 5000 << 999;
    }
    void clampGpuLayersForTheEngine()
    {
        QFETCH(int, stored);
        QFETCH(int, given);
        QCOMPARE(AppSettings::clampGpuLayers(stored), given);
    }

    void unknownKeyRevertsThePair()
    {
        QSettings settings;
        settings.setValue("hotkey/dict/modifiers", 0x08000000);
        settings.setValue("hotkey/dict/key", 0x01FFFFFF);
        settings.setValue("hotkey/ocr/modifiers", 0x08000000);
        settings.setValue("hotkey/ocr/key", 0x01000039); // F10
        settings.sync();
        AppSettings s;
        s.load();
        QCOMPARE(s.dictHotkey, AppSettings::defaultDictHotkey);
        QCOMPARE(s.ocrHotkey, (HotkeySetting{0x08000000, 0x01000039}));
    }

    void garbageFileLoadsDefaults()
    {
        QSettings settings;
        const QString file = settings.fileName();
        settings.clear();
        settings.sync();
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\x01\x02[engine]\ngpuLayers=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\ntranslateStyle=zz\n"
                "[hotkey]\ntranslate\\modifiers=\xff\xfe\ntranslate\\key=abc\n\0\0garbage");
        f.close();
        AppSettings s;
        s.load();
        QCOMPARE(s.gpuLayers, 0);
        QCOMPARE(s.translateStyle, 0);
        QCOMPARE(s.translateHotkey, AppSettings::defaultTranslateHotkey);
    }

    // Saved from the program's one record (the settings dialog edits it), read back by a fresh
    // one as the next start does.
    void saveWritesEveryKeyUnderPelorin()
    {
        AppSettings &s = AppSettings::instance();
        s.gpuLayers = 12;
        s.translateStyle = 1;
        s.ocrHotkey = {0x04000000, 0x01000037};
        s.save();
        QSettings settings;
        QVERIFY(settings.fileName().contains("Pelorin/Pelorin.conf"));
        QVERIFY(settings.fileName().startsWith(pelorin::test::testHome()));
        QCOMPARE(settings.value("engine/gpuLayers").toInt(), 12);
        QCOMPARE(settings.value("engine/translateStyle").toInt(), 1);
        QCOMPARE(settings.value("hotkey/translate/modifiers").toInt(), 0x06000000);
        QCOMPARE(settings.value("hotkey/translate/key").toInt(), 0x54);
        QCOMPARE(settings.value("hotkey/ocr/modifiers").toInt(), 0x04000000);
        QCOMPARE(settings.value("hotkey/ocr/key").toInt(), 0x01000037);
        AppSettings back;
        back.load();
        QCOMPARE(back.ocrHotkey, s.ocrHotkey);
    }
};

PELORIN_TEST_GUILESS_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
