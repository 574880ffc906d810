#include "store/export/zipwriter.h"

#include <QDataStream>
#include <QIODevice>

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
    QDataStream out(&header, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << LocalHeaderSignature << VersionNeeded << Utf8Names << m.method << dosTime << dosDate << m.crc
        << m.packedSize << m.size << quint16(m.name.size()) << quint16(0); // no extra field
    out.writeRawData(m.name.constData(), int(m.name.size()));
    if (!write(header) || !write(packed))
        return false;
    members.append(m);
    return true;
}

bool ZipWriter::finish()
{
    const quint64 directoryStart = written;
    QByteArray directory;
    QDataStream out(&directory, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    for (const Member &m : members) {
        // Made by and needed: version 2.0 with MS-DOS attributes. No extra field, no comment,
        // disk 0, no attributes.
        out << CentralHeaderSignature << VersionNeeded << VersionNeeded << Utf8Names << m.method << dosTime
            << dosDate << m.crc << m.packedSize << m.size << quint16(m.name.size()) << quint16(0) << quint16(0)
            << quint16(0) << quint16(0) << quint32(0) << m.offset;
        out.writeRawData(m.name.constData(), int(m.name.size()));
    }
    if (directoryStart + quint64(directory.size()) > MaxSize)
        return fail(QStringLiteral("文件过大，超出 zip 格式的上限"));

    QByteArray end;
    QDataStream tail(&end, QIODevice::WriteOnly);
    tail.setByteOrder(QDataStream::LittleEndian);
    // This disk, the disk with the directory, the members on it and in all, the directory's size
    // and start, no comment.
    tail << EndSignature << quint16(0) << quint16(0) << quint16(members.size()) << quint16(members.size())
         << quint32(directory.size()) << quint32(directoryStart) << quint16(0);
    return write(directory) && write(end);
}

} // namespace pelorin
