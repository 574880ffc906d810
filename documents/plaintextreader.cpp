#include "documents/documentextract.h"
#include "documents/textcap.h"

#include <QFile>
#include <QStringDecoder>

namespace pelorin {

bool readPlainTextFile(const QString &path, QString *text, QString *error)
{
    text->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(error, QStringLiteral("无法读取"));
    // The size is only a first check: a pipe or a device reports none, so the read is bounded too.
    if (file.size() > kMaxDocumentTextBytes)
        return fail(error, textTooLargeMessage());
    const QByteArray bytes = file.read(kMaxDocumentTextBytes + 1);
    if (bytes.size() > kMaxDocumentTextBytes)
        return fail(error, textTooLargeMessage());
    if (bytes.isEmpty() && file.error() != QFileDevice::NoError)
        return fail(error, QStringLiteral("无法读取"));
    // Text in another encoding (GBK, say) decoded as UTF-8 would go to the model as noise and
    // come back as a translation of noise: refused instead, with what to do about it.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder(bytes);
    if (decoder.hasError())
        return fail(error, QStringLiteral("不是 UTF-8 文本，请先转存为 UTF-8"));
    *text = decoded;
    return true;
}

} // namespace pelorin
