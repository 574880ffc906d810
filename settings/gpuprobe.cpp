#include "settings/gpuprobe.h"

#include "app/core/datalocations.h"
#include "settings/gpulibraries.h"

#include <QDir>
#include <QFileInfo>

namespace pelorin {

namespace {

class Finder
{
public:
    explicit Finder(const QString &folder) : dir(folder) {}

    bool find(const QString &name, QStringList &found) const
    {
        if (!QFileInfo(dir.filePath(name)).isFile())
            return false;
        found << name;
        return true;
    }

    bool findAny(const QStringList &names, QStringList &found) const
    {
        bool any = false;
        for (const QString &name : names)
            any = find(name, found) || any;
        return any;
    }

    QDir dir;
};

} // namespace

GpuProbe detectGpuBackends(const QString &folder)
{
    const QString path = folder.isEmpty() ? applicationDir() : folder;
    const Finder finder(path);
    const GpuLibraryNames &names = gpuLibraryNames();
    GpuProbe probe;

    bool cudaBackend = finder.findAny(names.cudaBackends, probe.foundFiles);
    const bool vulkanBackend = finder.find(names.vulkanBackend, probe.foundFiles);
    const bool hipBackend = finder.find(names.hipBackend, probe.foundFiles);
    probe.cudaHint = finder.findAny(names.cudaRuntimes, probe.foundFiles) || cudaBackend;
    probe.vulkanHint = finder.find(names.vulkanRuntime, probe.foundFiles) || vulkanBackend;
    probe.hipHint = finder.find(names.hipRuntime, probe.foundFiles) || hipBackend;

    // Versioned names the fixed list does not know (libcudart.so.12.4.127, libggml-cuda-custom.so).
    const QFileInfoList extra = finder.dir.entryInfoList(names.cudaPatterns, QDir::Files, QDir::Unsorted);
    for (const QFileInfo &file : extra) {
        const QString name = file.fileName();
        if (!probe.foundFiles.contains(name))
            probe.foundFiles << name;
        if (name.startsWith(names.cudaBackendPrefix, Qt::CaseInsensitive))
            cudaBackend = true;
        probe.cudaHint = true;
    }

    probe.backendFound = cudaBackend || vulkanBackend || hipBackend;
    probe.suggestedLayers = probe.backendFound ? 99 : 0;

    if (cudaBackend) {
        probe.summary = QStringLiteral("GPU：已找到 ggml-cuda（建议层数 99）");
        probe.detail = QStringLiteral("已检测到 ggml-cuda 后端库。\n点击「应用建议层数」将 GPU 层数设为 99，确定后会重新加载模型。\n"
                                      "若加载失败，请核对 NVIDIA 驱动与 CUDA 运行时（cudart/cublas）版本。");
    } else if (vulkanBackend) {
        probe.summary = QStringLiteral("GPU：已找到 ggml-vulkan（建议层数 99）");
        probe.detail = QStringLiteral("已检测到 ggml-vulkan 后端。可将 GPU 层数设为 99 后重载模型。");
    } else if (hipBackend) {
        probe.summary = QStringLiteral("GPU：已找到 ggml-hip（建议层数 99）");
        probe.detail = QStringLiteral("已检测到 ggml-hip 后端。可将 GPU 层数设为 99 后重载模型。");
    } else if (probe.cudaHint || probe.vulkanHint || probe.hipHint) {
        probe.summary = QStringLiteral("GPU：有运行时线索，但缺少 ggml-* 后端库");
        probe.detail = names.runtimeWithoutBackendDetail;
        probe.suggestedLayers = 0;
    } else {
        probe.summary = QStringLiteral("GPU：未检测到后端（建议 CPU，层数 0）");
        probe.detail = names.noBackendDetail;
    }

    if (!probe.foundFiles.isEmpty())
        probe.detail += QStringLiteral("\n\n发现文件：\n- ") + probe.foundFiles.join(QStringLiteral("\n- "));
    probe.detail += QStringLiteral("\n\n程序目录：\n") + QDir::toNativeSeparators(path);
    return probe;
}

} // namespace pelorin
