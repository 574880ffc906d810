#pragma once

#include <QString>
#include <QStringList>

namespace pelorin {

// How ggml's GPU backends and the GPU runtimes are named on this platform (libggml-cuda.so on
// Linux, ggml-cuda.dll on Windows), and how the user is told to get them.
struct GpuLibraryNames
{
    QStringList cudaBackends;
    QString vulkanBackend;
    QString hipBackend;
    QStringList cudaRuntimes;
    QString vulkanRuntime;
    QString hipRuntime;
    // Versioned names the fixed lists do not know; those starting with cudaBackendPrefix are
    // CUDA backends, the others CUDA runtimes.
    QStringList cudaPatterns;
    QString cudaBackendPrefix;
    QString runtimeWithoutBackendDetail; // runtimes found, no backend
    QString noBackendDetail;             // nothing found
};

const GpuLibraryNames &gpuLibraryNames();

} // namespace pelorin
