#pragma once

#include <QByteArray>

#include <cstdint>

// Tiny ONNX models written by hand, for the checks the OCR engine makes when it loads a model.
namespace pelorin::test {

// Element types of ONNX tensors (onnx.proto's TensorProto.DataType).
enum class OnnxElement : int { Float = 1, Uint8 = 2, Int32 = 6, Int64 = 7, Float16 = 10 };

namespace onnxwire {

inline QByteArray varint(uint64_t value)
{
    QByteArray bytes;
    do {
        char byte = char(value & 0x7f);
        value >>= 7;
        if (value)
            byte = char(byte | 0x80);
        bytes += byte;
    } while (value);
    return bytes;
}

inline QByteArray number(int field, uint64_t value)
{
    return varint(uint64_t(field) << 3) + varint(value);
}

inline QByteArray bytes(int field, const QByteArray &value)
{
    return varint(uint64_t(field) << 3 | 2) + varint(uint64_t(value.size())) + value;
}

// A ValueInfoProto: a named tensor of the element type, shape left open.
inline QByteArray tensorValue(const QByteArray &name, OnnxElement element)
{
    const QByteArray tensorType = number(1, uint64_t(element));
    return bytes(1, name) + bytes(2, bytes(1, tensorType));
}

} // namespace onnxwire

// A model of one Cast node: a float tensor "x" of any shape in, the same values as `output` out.
// With Float it is a model the OCR pipeline can run (it reads garbage, but reads it safely).
inline QByteArray castModel(OnnxElement output)
{
    using namespace onnxwire;
    const QByteArray to = bytes(1, "to") + number(3, uint64_t(output)) + number(20, 2); // INT attribute
    const QByteArray node = bytes(1, "x") + bytes(2, "y") + bytes(4, "Cast") + bytes(5, to);
    const QByteArray graph = bytes(1, node) + bytes(2, "cast") + bytes(11, tensorValue("x", OnnxElement::Float))
        + bytes(12, tensorValue("y", output));
    const QByteArray opset = bytes(1, "") + number(2, 13);
    return number(1, 8) + bytes(8, opset) + bytes(7, graph); // IR version 8, opset 13
}

} // namespace pelorin::test
