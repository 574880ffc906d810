#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

class QIODevice;

namespace pelorin {

// Writes a zip archive (the layout of PKWARE's APPNOTE, without its 64-bit extensions) onto a
// device, one whole member at a time: members are deflated with the zlib that Qt carries, or
// stored when that does not make them smaller. Names are written as UTF-8.
class ZipWriter
{
public:
    // The device is open for writing; every member carries the given time.
    explicit ZipWriter(QIODevice *device, const QDateTime &time = QDateTime::currentDateTime());

    bool add(const QString &name, const QByteArray &data);
    // Writes the central directory; the archive is complete only after it.
    bool finish();

    // Why the last call failed.
    QString errorString() const { return error; }

private:
    struct Member
    {
        QByteArray name;
        quint32 crc = 0;
        quint32 packedSize = 0;
        quint32 size = 0;
        quint16 method = 0;
        quint32 offset = 0;
    };

    bool write(const QByteArray &bytes);
    bool fail(const QString &why);

    QIODevice *device;
    quint16 dosTime = 0;
    quint16 dosDate = 0;
    QList<Member> members;
    quint64 written = 0;
    QString error;
};

// CRC-32 as zip and PNG use it (reflected polynomial 0xEDB88320).
quint32 crc32Of(const QByteArray &data);

} // namespace pelorin
