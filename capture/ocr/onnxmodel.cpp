#include "capture/ocr/onnxmodel.h"

#include <onnxruntime_c_api.h>

#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

namespace pelorin {
namespace {

// A model path as the runtime takes it: ORTCHAR_T is wchar_t on Windows and char (UTF-8)
// elsewhere.
template<typename Char>
std::basic_string<Char> ortPath(const QString &path)
{
    if constexpr (std::is_same_v<Char, wchar_t>)
        return path.toStdWString();
    else
        return path.toStdString();
}

constexpr uint32_t kApiVersion = 17;
constexpr char kLogId[] = "PelorinPaddleOCR";

const OrtApi &api()
{
    static const OrtApi *const instance = OrtGetApiBase()->GetApi(kApiVersion);
    if (!instance)
        throw OnnxError("ONNX Runtime does not offer API version 17", ORT_FAIL);
    return *instance;
}

void check(OrtStatus *status)
{
    if (!status)
        return;
    const std::string message = api().GetErrorMessage(status);
    const int code = int(api().GetErrorCode(status));
    api().ReleaseStatus(status);
    throw OnnxError(message, code);
}

struct ValueRelease { void operator()(OrtValue *v) const { api().ReleaseValue(v); } };
struct MemoryInfoRelease { void operator()(OrtMemoryInfo *m) const { api().ReleaseMemoryInfo(m); } };
struct ShapeRelease { void operator()(OrtTensorTypeAndShapeInfo *s) const { api().ReleaseTensorTypeAndShapeInfo(s); } };
struct TypeInfoRelease { void operator()(OrtTypeInfo *t) const { api().ReleaseTypeInfo(t); } };
using ValuePtr = std::unique_ptr<OrtValue, ValueRelease>;

QString elementTypeName(ONNXTensorElementDataType type)
{
    switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: return QStringLiteral("float32");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16: return QStringLiteral("float16");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BFLOAT16: return QStringLiteral("bfloat16");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE: return QStringLiteral("float64");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8: return QStringLiteral("int8");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8: return QStringLiteral("uint8");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16: return QStringLiteral("int16");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16: return QStringLiteral("uint16");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32: return QStringLiteral("int32");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT32: return QStringLiteral("uint32");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: return QStringLiteral("int64");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT64: return QStringLiteral("uint64");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL: return QStringLiteral("bool");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_STRING: return QStringLiteral("string");
    default: return QStringLiteral("其他类型");
    }
}

} // namespace

OnnxModel::OnnxModel()
{
    check(api().CreateEnv(ORT_LOGGING_LEVEL_ERROR, kLogId, &m_env));
    check(api().CreateSessionOptions(&m_options));
}

OnnxModel::~OnnxModel()
{
    if (m_session)
        api().ReleaseSession(m_session);
    if (m_options)
        api().ReleaseSessionOptions(m_options);
    if (m_env)
        api().ReleaseEnv(m_env);
}

void OnnxModel::configure(int threads, bool fitToMachine)
{
    int intraOp = threads;
    if (fitToMachine) {
        const int hardware = int(std::thread::hardware_concurrency());
        if (hardware > 0)
            intraOp = std::min(intraOp, hardware);
        check(api().AddSessionConfigEntry(m_options, "session.intra_op.allow_spinning", "0"));
    }
    check(api().SetIntraOpNumThreads(m_options, intraOp));
    check(api().SetInterOpNumThreads(m_options, threads));
    check(api().SetSessionGraphOptimizationLevel(m_options, ORT_ENABLE_ALL));
}

void OnnxModel::open(const QString &path)
{
    OrtSession *session = nullptr;
    const std::basic_string<ORTCHAR_T> native = ortPath<ORTCHAR_T>(path);
    check(api().CreateSession(m_env, native.c_str(), m_options, &session));
    if (m_session)
        api().ReleaseSession(m_session);
    m_session = session;
    readNames();
    checkOutputs(path);
}

// run() reads output 0 as float32: a model whose first output is anything else would be read past
// its buffer (half-size elements) or as noise. Such a model is refused here, when it loads.
void OnnxModel::checkOutputs(const QString &path) const
{
    const QString file = QFileInfo(path).fileName();
    if (m_outputNames.empty())
        throw OnnxModelMismatch(QStringLiteral("模型 %1 没有输出").arg(file).toStdString());
    OrtTypeInfo *rawType = nullptr;
    check(api().SessionGetOutputTypeInfo(m_session, 0, &rawType));
    const std::unique_ptr<OrtTypeInfo, TypeInfoRelease> type(rawType);
    // Null for a sequence or a map.
    const OrtTensorTypeAndShapeInfo *tensor = nullptr;
    check(api().CastTypeInfoToTensorInfo(type.get(), &tensor));
    if (!tensor)
        throw OnnxModelMismatch(
            QStringLiteral("模型 %1 的第一个输出不是张量，需要 float32 张量").arg(file).toStdString());
    ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    check(api().GetTensorElementType(tensor, &element));
    if (element != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        throw OnnxModelMismatch(QStringLiteral("模型 %1 的第一个输出是 %2 张量，需要 float32 张量")
                                    .arg(file, elementTypeName(element))
                                    .toStdString());
}

void OnnxModel::readNames()
{
    OrtAllocator *allocator = nullptr;
    check(api().GetAllocatorWithDefaultOptions(&allocator));
    const auto take = [&](char *name) {
        std::string copy(name);
        check(api().AllocatorFree(allocator, name));
        return copy;
    };
    size_t count = 0;
    m_inputNames.clear();
    check(api().SessionGetInputCount(m_session, &count));
    for (size_t i = 0; i < count; ++i) {
        char *name = nullptr;
        check(api().SessionGetInputName(m_session, i, allocator, &name));
        m_inputNames.push_back(take(name));
    }
    m_outputNames.clear();
    check(api().SessionGetOutputCount(m_session, &count));
    for (size_t i = 0; i < count; ++i) {
        char *name = nullptr;
        check(api().SessionGetOutputName(m_session, i, allocator, &name));
        m_outputNames.push_back(take(name));
    }
}

OnnxTensor OnnxModel::run(std::vector<float> &input, const std::array<int64_t, 4> &shape) const
{
    if (!m_session || m_inputNames.empty() || m_outputNames.empty())
        throw OnnxError("model not loaded", ORT_FAIL);

    OrtMemoryInfo *rawInfo = nullptr;
    check(api().CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeCPU, &rawInfo));
    const std::unique_ptr<OrtMemoryInfo, MemoryInfoRelease> info(rawInfo);

    OrtValue *rawInput = nullptr;
    check(api().CreateTensorWithDataAsOrtValue(info.get(), input.data(), input.size() * sizeof(float),
                                               shape.data(), shape.size(),
                                               ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &rawInput));
    const ValuePtr inputValue(rawInput);

    const char *inputName = m_inputNames.front().c_str();
    std::vector<const char *> outputNames;
    for (const std::string &name : m_outputNames)
        outputNames.push_back(name.c_str());
    std::vector<OrtValue *> rawOutputs(outputNames.size(), nullptr);
    const OrtValue *inputs[] = {inputValue.get()};
    OrtStatus *status = api().Run(m_session, nullptr, &inputName, inputs, 1, outputNames.data(),
                                  outputNames.size(), rawOutputs.data());
    std::vector<ValuePtr> outputs;
    for (OrtValue *value : rawOutputs)
        outputs.emplace_back(value);
    check(status);

    OrtTensorTypeAndShapeInfo *rawShape = nullptr;
    check(api().GetTensorTypeAndShape(outputs.front().get(), &rawShape));
    const std::unique_ptr<OrtTensorTypeAndShapeInfo, ShapeRelease> shapeInfo(rawShape);
    // Checked when the model loaded; the data below is read as float32 only when it is.
    ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    check(api().GetTensorElementType(shapeInfo.get(), &element));
    if (element != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        throw OnnxError("model output is not float32", ORT_INVALID_GRAPH);
    size_t dims = 0;
    check(api().GetDimensionsCount(shapeInfo.get(), &dims));
    OnnxTensor result;
    result.shape.resize(dims);
    check(api().GetDimensions(shapeInfo.get(), result.shape.data(), dims));
    size_t elements = 0;
    check(api().GetTensorShapeElementCount(shapeInfo.get(), &elements));
    float *data = nullptr;
    check(api().GetTensorMutableData(outputs.front().get(), reinterpret_cast<void **>(&data)));
    result.data.assign(data, data + elements);
    return result;
}

} // namespace pelorin
