#pragma once

#include <QString>
#include <QStringList>

namespace pelorin {

// What a look at the file names of one folder tells about GPU offloading. Nothing is loaded and
// no device is queried.
struct GpuProbe
{
    bool cudaHint = false;
    bool vulkanHint = false;
    bool hipHint = false;
    bool backendFound = false;
    int suggestedLayers = 0;
    QStringList foundFiles;
    QString summary;   // one line for the status display
    QString detail;    // several lines for the settings dialog
};

// An empty folder means the application folder.
GpuProbe detectGpuBackends(const QString &folder = QString());

} // namespace pelorin
