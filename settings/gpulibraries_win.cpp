#include "settings/gpulibraries.h"

namespace pelorin {

const GpuLibraryNames &gpuLibraryNames()
{
    static const GpuLibraryNames names{
        {QStringLiteral("ggml-cuda.dll")},
        QStringLiteral("ggml-vulkan.dll"),
        QStringLiteral("ggml-hip.dll"),
        {QStringLiteral("cublas64_12.dll"), QStringLiteral("cublas64_11.dll"), QStringLiteral("cudart64_12.dll"),
         QStringLiteral("cudart64_110.dll")},
        QStringLiteral("vulkan-1.dll"),
        QStringLiteral("amdhip64.dll"),
        {QStringLiteral("ggml-cuda*.dll"), QStringLiteral("cublas64_*.dll"), QStringLiteral("cudart64_*.dll")},
        QStringLiteral("ggml-cuda"),
        QStringLiteral("目录里可能有 CUDA/Vulkan 运行时，但未找到 ggml-cuda.dll / ggml-vulkan.dll。\n"
                       "请把 CUDA/Vulkan 版 llama.cpp（与本程序同一版本）的 ggml-*.dll 与 llama.dll\n"
                       "一并放到 pelorin.exe 同目录。\n当前请保持 GPU 层数为 0。"),
        QStringLiteral("程序目录未找到 ggml-cuda / ggml-vulkan。\n当前为 CPU 推理；GPU 层数请保持 0。\n\n"
                       "启用 CUDA 的简要步骤：\n1. 安装与显卡驱动匹配的 CUDA 运行时\n"
                       "2. 取得同一版本 llama.cpp 的 CUDA 版 ggml-cuda.dll\n"
                       "3. 将它复制到 pelorin.exe 旁\n"
                       "4. 在本页点「应用建议层数」→ 确定"),
    };
    return names;
}

} // namespace pelorin
