#include "settings/gpuprobe.h"

#include "app/core/datalocations.h"

#include <QDir>
#include <QFileInfo>

namespace pelorin {

namespace {

// The ggml backends and GPU runtimes as they are named on Linux.
const QStringList cudaBackendNames = {QStringLiteral("libggml-cuda.so"), QStringLiteral("libggml-cuda12.so"),
                                      QStringLiteral("libggml-cuda11.so")};
const QString vulkanBackendName = QStringLiteral("libggml-vulkan.so");
const QString hipBackendName = QStringLiteral("libggml-hip.so");
const QStringList cudaRuntimeNames = {QStringLiteral("libcublas.so.12"), QStringLiteral("libcublas.so.11"),
                                      QStringLiteral("libcudart.so.12"), QStringLiteral("libcudart.so.11.0")};
const QString vulkanRuntimeName = QStringLiteral("libvulkan.so.1");
const QString hipRuntimeName = QStringLiteral("libamdhip64.so");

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
    GpuProbe probe;

    bool cudaBackend = finder.findAny(cudaBackendNames, probe.foundFiles);
    const bool vulkanBackend = finder.find(vulkanBackendName, probe.foundFiles);
    const bool hipBackend = finder.find(hipBackendName, probe.foundFiles);
    probe.cudaHint = finder.findAny(cudaRuntimeNames, probe.foundFiles) || cudaBackend;
    probe.vulkanHint = finder.find(vulkanRuntimeName, probe.foundFiles) || vulkanBackend;
    probe.hipHint = finder.find(hipRuntimeName, probe.foundFiles) || hipBackend;

    // Versioned names the fixed list does not know (libcudart.so.12.4.127, libggml-cuda-custom.so).
    const QFileInfoList extra = finder.dir.entryInfoList(
        {QStringLiteral("libggml-cuda*.so*"), QStringLiteral("libcublas.so*"), QStringLiteral("libcudart.so*")},
        QDir::Files, QDir::Unsorted);
    for (const QFileInfo &file : extra) {
        const QString name = file.fileName();
        if (!probe.foundFiles.contains(name))
            probe.foundFiles << name;
        if (name.startsWith(QStringLiteral("libggml-cuda"), Qt::CaseInsensitive))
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
        probe.detail = QStringLiteral("目录里可能有 CUDA/Vulkan 运行时，但未找到 libggml-cuda.so / libggml-vulkan.so。\n"
                                      "请用 CUDA/Vulkan 版重新编译 llama.cpp，并把对应 libggml-*.so 与 libllama.so\n"
                                      "一并放到 pelorin 同目录（见 scripts/build_llama_cuda）。\n当前请保持 GPU 层数为 0。");
        probe.suggestedLayers = 0;
    } else {
        probe.summary = QStringLiteral("GPU：未检测到后端（建议 CPU，层数 0）");
        probe.detail = QStringLiteral("程序目录未找到 ggml-cuda / ggml-vulkan。\n当前为 CPU 推理；GPU 层数请保持 0。\n\n"
                                      "启用 CUDA 的简要步骤：\n1. 安装 CUDA Toolkit（与驱动匹配）\n"
                                      "2. 运行 scripts/build_llama_cuda 编译带 CUDA 的 llama.cpp\n"
                                      "3. 将 build/bin 下的 libllama/libggml*.so 复制到 pelorin 旁\n"
                                      "4. 在本页点「应用建议层数」→ 确定");
    }

    if (!probe.foundFiles.isEmpty())
        probe.detail += QStringLiteral("\n\n发现文件：\n- ") + probe.foundFiles.join(QStringLiteral("\n- "));
    probe.detail += QStringLiteral("\n\n程序目录：\n") + QDir::toNativeSeparators(path);
    return probe;
}

} // namespace pelorin
