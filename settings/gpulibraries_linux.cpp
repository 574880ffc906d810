#include "settings/gpulibraries.h"

namespace pelorin {

const GpuLibraryNames &gpuLibraryNames()
{
    static const GpuLibraryNames names{
        {QStringLiteral("libggml-cuda.so"), QStringLiteral("libggml-cuda12.so"), QStringLiteral("libggml-cuda11.so")},
        QStringLiteral("libggml-vulkan.so"),
        QStringLiteral("libggml-hip.so"),
        {QStringLiteral("libcublas.so.12"), QStringLiteral("libcublas.so.11"), QStringLiteral("libcudart.so.12"),
         QStringLiteral("libcudart.so.11.0")},
        QStringLiteral("libvulkan.so.1"),
        QStringLiteral("libamdhip64.so"),
        {QStringLiteral("libggml-cuda*.so*"), QStringLiteral("libcublas.so*"), QStringLiteral("libcudart.so*")},
        QStringLiteral("libggml-cuda"),
        QStringLiteral("目录里可能有 CUDA/Vulkan 运行时，但未找到 libggml-cuda.so / libggml-vulkan.so。\n"
                       "请用 CUDA/Vulkan 版重新编译 llama.cpp，并把对应 libggml-*.so 与 libllama.so\n"
                       "一并放到 pelorin 同目录（见 scripts/build_llama_cuda）。\n当前请保持 GPU 层数为 0。"),
        QStringLiteral("程序目录未找到 ggml-cuda / ggml-vulkan。\n当前为 CPU 推理；GPU 层数请保持 0。\n\n"
                       "启用 CUDA 的简要步骤：\n1. 安装 CUDA Toolkit（与驱动匹配）\n"
                       "2. 运行 scripts/build_llama_cuda 编译带 CUDA 的 llama.cpp\n"
                       "3. 将 build/bin 下的 libllama/libggml*.so 复制到 pelorin 旁\n"
                       "4. 在本页点「应用建议层数」→ 确定"),
    };
    return names;
}

} // namespace pelorin
