#include "store/export/zipwriter.h"

#include <QIODevice>
#include <QtEndian>

#include <array>

namespace pelorin {

namespace {

constexpr quint32 LocalHeaderSignature = 0x04034b50;
constexpr quint32 CentralHeaderSignature = 0x02014b50;
constexpr quint32 EndSignature = 0x06054b50;
constexpr quint16 VersionNeeded = 20;      // deflate
constexpr quint16 Utf8Names = 0x0800;      // general purpose flag bit 11
constexpr quint16 Stored = 0;
constexpr quint16 Deflated = 8;
// Sizes, offsets and counts of this format end at these; past them the 64-bit extensions would
// be needed.
constexpr quint64 MaxSize = 0xFFFFFFFFull;
constexpr int MaxMembers = 0xFFFF;

std::array<quint32, 256> crcTable()
{
    std::array<quint32, 256> table{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

void put16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// The raw deflate stream inside the zlib stream qCompress writes after its four-byte length:
// two header bytes in front, the Adler-32 sum behind. zlib's fastest level: a collection's text
// packs nearly as small, in a third of the time of the default.
QByteArray deflated(const QByteArray &data)
{
    const QByteArray zlib = qCompress(data, 1);
    if (zlib.size() < 4 + 2 + 4)
        return {};
    return zlib.mid(6, zlib.size() - 6 - 4);
}

} // namespace

quint32 crc32Of(const QByteArray &data)
{
    static const std::array<quint32, 256> table = crcTable();
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : data)
        c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

ZipWriter::ZipWriter(QIODevice *device, const QDateTime &time)
    : device(device)
{
    // MS-DOS time: two-second steps from 1980 on.
    const QDate date = time.date();
    const QTime clock = time.time();
    const int year = qBound(1980, date.year(), 2107);
    dosDate = quint16(((year - 1980) << 9) | (date.month() << 5) | date.day());
    dosTime = quint16((clock.hour() << 11) | (clock.minute() << 5) | (clock.second() / 2));
}

bool ZipWriter::fail(const QString &why)
{
    error = why;
    return false;
}

bool ZipWriter::write(const QByteArray &bytes)
{
    if (device->write(bytes) != bytes.size())
        return fail(device->errorString());
    written += quint64(bytes.size());
    return true;
}

bool ZipWriter::add(const QString &name, const QByteArray &data)
{
    if (members.size() >= MaxMembers || quint64(data.size()) > MaxSize || written > MaxSize)
        return fail(QStringLiteral("文件过大，超出 zip 格式的上限"));

    Member m;
    m.name = name.toUtf8();
    m.crc = crc32Of(data);
    m.size = quint32(data.size());
    m.offset = quint32(written);
    QByteArray packed = deflated(data);
    if (!packed.isEmpty() && packed.size() < data.size()) {
        m.method = Deflated;
    } else {
        m.method = Stored;
        packed = data;
    }
    m.packedSize = quint32(packed.size());

    QByteArray header;
    put32(header, LocalHeaderSignature);
    put16(header, VersionNeeded);
    put16(header, Utf8Names);
    put16(header, m.method);
    put16(header, dosTime);
    put16(header, dosDate);
    put32(header, m.crc);
    put32(header, m.packedSize);
    put32(header, m.size);
    put16(header, quint16(m.name.size()));
    put16(header, 0); // no extra field
    header += m.name;
    if (!write(header) || !write(packed))
        return false;
    members.append(m);
    return true;
}

bool ZipWriter::finish()
{
    const quint64 directoryStart = written;
    QByteArray directory;
    for (const Member &m : members) {
        put32(directory, CentralHeaderSignature);
        put16(directory, VersionNeeded); // made by: MS-DOS attributes, version 2.0
        put16(directory, VersionNeeded);
        put16(directory, Utf8Names);
        put16(directory, m.method);
        put16(directory, dosTime);
        put16(directory, dosDate);
        put32(directory, m.crc);
        put32(directory, m.packedSize);
        put32(directory, m.size);
        put16(directory, quint16(m.name.size()));
        put16(directory, 0); // extra field
        put16(directory, 0); // comment
        put16(directory, 0); // disk number
        put16(directory, 0); // internal attributes
        put32(directory, 0); // external attributes
        put32(directory, m.offset);
        directory += m.name;
    }
    if (directoryStart + quint64(directory.size()) > MaxSize)
        return fail(QStringLiteral("文件过大，超出 zip 格式的上限"));

    QByteArray end;
    put32(end, EndSignature);
    put16(end, 0); // this disk
    put16(end, 0); // disk with the directory
    put16(end, quint16(members.size()));
    put16(end, quint16(members.size()));
    put32(end, quint32(directory.size()));
    put32(end, quint32(directoryStart));
    put16(end, 0); // comment length
    return write(directory) && write(end);
}

} // namespace pelorin
