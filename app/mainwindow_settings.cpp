// The settings dialog and what the window does with its outcome.

#include "app/mainwindow.h"

#include "app/core/appsettings.h"
#include "capture/platform/waylandsession.h"
#include "settings/settingsdialog.h"
#include "translate/hymtengine.h"

using namespace pelorin;

QString Pelorin::gpuReloadMessage()
{
    return QStringLiteral("GPU 层数已更新，正在重新加载模型…");
}

void Pelorin::onOpenSettings()
{
    SettingsDialog dialog(this);
    // Where the program cannot bind its shortcuts itself, the user binds its commands.
    if (platform::isWaylandSession())
        dialog.showDesktopCommands();
    if (dialog.exec() != QDialog::Accepted)
        return;

    if (dialog.hotkeysWereChanged())
        registerHotkeys();
    if (!dialog.gpuLayersChanged())
        return;
    engine->setGpuLayers(AppSettings::clampGpuLayers(AppSettings::instance().gpuLayers));
    showStatusMessage(gpuReloadMessage());
    startModelLoad();
}
