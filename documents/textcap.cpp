#include "documents/textcap.h"

#include "documents/documentextract.h"

namespace pelorin {

qint64 utf8Size(QStringView text)
{
    qint64 bytes = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            // A lone surrogate is written as the replacement character, also three bytes.
            bytes += 3;
        }
    }
    return bytes;
}

bool exceedsTextCap(QStringView text)
{
    // Cheap bounds first: every UTF-16 unit is one to three bytes.
    if (text.size() > kMaxDocumentTextBytes)
        return true;
    if (text.size() * 3 <= kMaxDocumentTextBytes)
        return false;
    return utf8Size(text) > kMaxDocumentTextBytes;
}

bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

QString textTooLargeMessage()
{
    return QStringLiteral("文件过大：文本超过 %1 MB").arg(kMaxDocumentTextBytes / (1024 * 1024));
}

} // namespace pelorin
