#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct OrtEnv;
struct OrtSessionOptions;
struct OrtSession;

namespace pelorin {

// A failed ONNX Runtime call: the runtime's message and error code. Thrown only inside the OCR
// pipeline, which turns it into a message.
class OnnxError : public std::runtime_error
{
public:
    OnnxError(const std::string &message, int code) : std::runtime_error(message), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

// A model that loads but does not give what run() reads: no output, or a first output that is not
// a float32 tensor. Its message is the reason, in Chinese, for the user.
class OnnxModelMismatch : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The float tensor a model run gives back.
struct OnnxTensor
{
    std::vector<int64_t> shape;
    std::vector<float> data;
};

// One loaded ONNX model with its own runtime environment. run() may be called from several threads
// at once; configure() and open() only before that.
class OnnxModel
{
public:
    OnnxModel();
    ~OnnxModel();
    OnnxModel(const OnnxModel &) = delete;
    OnnxModel &operator=(const OnnxModel &) = delete;

    // Intra- and inter-op threads and full graph optimisation. With fitToMachine the intra-op
    // threads are capped at the hardware thread count and idle workers do not busy-wait: on a
    // two-core machine four spinning workers made recognition several times slower.
    void configure(int threads, bool fitToMachine = true);
    // Raises OnnxError when the runtime cannot load the file, OnnxModelMismatch when the model
    // loads but its outputs are not what run() reads.
    void open(const QString &path);
    bool isOpen() const { return m_session != nullptr; }

    const std::vector<std::string> &inputNames() const { return m_inputNames; }
    const std::vector<std::string> &outputNames() const { return m_outputNames; }

    // Runs the model on one float input of the given shape (data stays the caller's) and returns
    // output 0.
    OnnxTensor run(std::vector<float> &input, const std::array<int64_t, 4> &shape) const;

private:
    void readNames();
    void checkOutputs(const QString &path) const;

    OrtEnv *m_env = nullptr;
    OrtSessionOptions *m_options = nullptr;
    OrtSession *m_session = nullptr;
    std::vector<std::string> m_inputNames;
    std::vector<std::string> m_outputNames;
};

} // namespace pelorin
