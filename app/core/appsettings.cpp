#include "app/core/appsettings.h"

#include <QSettings>

namespace pelorin {

namespace {

// A stored value that is missing or not a number reads as the default.
int readInt(const QSettings &settings, const QString &key, int fallback)
{
    bool ok = false;
    const int value = settings.value(key, fallback).toInt(&ok);
    return ok ? value : fallback;
}

HotkeySetting readHotkey(const QSettings &settings, const QString &group, HotkeySetting fallback)
{
    HotkeySetting hotkey;
    hotkey.modifiers = readInt(settings, group + QStringLiteral("/modifiers"), fallback.modifiers);
    hotkey.key = readInt(settings, group + QStringLiteral("/key"), fallback.key);
    if (hotkey.key == AppSettings::UnknownKey)
        return fallback;
    return hotkey;
}

void writeHotkey(QSettings &settings, const QString &group, HotkeySetting hotkey)
{
    settings.setValue(group + QStringLiteral("/modifiers"), hotkey.modifiers);
    settings.setValue(group + QStringLiteral("/key"), hotkey.key);
}

} // namespace

AppSettings &AppSettings::instance()
{
    static AppSettings settings;
    return settings;
}

void AppSettings::load()
{
    const QSettings settings;
    gpuLayers = readInt(settings, QStringLiteral("engine/gpuLayers"), 0);
    const int style = readInt(settings, QStringLiteral("engine/translateStyle"), 0);
    translateStyle = style < 1 ? 0 : (style == 1 ? 1 : 2);
    translateHotkey = readHotkey(settings, QStringLiteral("hotkey/translate"), defaultTranslateHotkey);
    dictHotkey = readHotkey(settings, QStringLiteral("hotkey/dict"), defaultDictHotkey);
    ocrHotkey = readHotkey(settings, QStringLiteral("hotkey/ocr"), defaultOcrHotkey);
}

void AppSettings::save() const
{
    QSettings settings;
    settings.setValue(QStringLiteral("engine/gpuLayers"), gpuLayers);
    settings.setValue(QStringLiteral("engine/translateStyle"), translateStyle);
    writeHotkey(settings, QStringLiteral("hotkey/translate"), translateHotkey);
    writeHotkey(settings, QStringLiteral("hotkey/dict"), dictHotkey);
    writeHotkey(settings, QStringLiteral("hotkey/ocr"), ocrHotkey);
}

int AppSettings::clampGpuLayers(int layers)
{
    if (layers < 1)
        return 0;
    return layers >= 999 ? 999 : layers;
}

} // namespace pelorin
