#include "dict/cedictsource.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

namespace pelorin {

namespace {

const QByteArray moduleExport = QByteArrayLiteral("export default");

CedictReadResult failure(const QString &error)
{
    CedictReadResult result;
    result.error = error;
    return result;
}

bool decodeUtf8(const QByteArray &bytes, QString &text)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    text = decoder.decode(bytes);
    return !decoder.hasError();
}

// One entry from the package's array form; false when the item is not of that shape.
bool readPackageItem(const QJsonValue &item, CedictEntry &entry)
{
    const QJsonArray fields = item.toArray();
    if (fields.size() < 4 || !fields.at(0).isString() || !fields.at(1).isString() || !fields.at(2).isString())
        return false;
    entry.traditional = fields.at(0).toString();
    entry.simplified = fields.at(1).toString();
    entry.pinyin = fields.at(2).toString();
    entry.glosses.clear();
    const QJsonValue english = fields.at(3);
    if (english.isString()) {
        entry.glosses << english.toString();
        return true;
    }
    if (!english.isArray())
        return false;
    for (const QJsonValue &gloss : english.toArray()) {
        if (!gloss.isString())
            return false;
        entry.glosses << gloss.toString();
    }
    return true;
}

} // namespace

CedictReadResult parseCedictText(const QByteArray &bytes)
{
    QString text;
    if (!decodeUtf8(bytes, text))
        return failure(QStringLiteral("CC-CEDICT 数据不是 UTF-8 文本"));

    static const QRegularExpression line(QStringLiteral("^(\\S+) (\\S+) \\[([^\\]]*)\\] /(.*)/$"));
    CedictReadResult result;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString l = lines.at(i).trimmed();
        if (l.isEmpty() || l.startsWith(QLatin1Char('#')))
            continue;
        const QRegularExpressionMatch m = line.match(l);
        if (!m.hasMatch())
            return failure(QStringLiteral("CC-CEDICT 数据第 %1 行无法解析").arg(i + 1));
        result.entries.append({m.captured(1), m.captured(2), m.captured(3),
                               m.captured(4).split(QLatin1Char('/'), Qt::SkipEmptyParts)});
    }
    if (result.entries.isEmpty())
        return failure(QStringLiteral("CC-CEDICT 数据中没有词条"));
    result.ok = true;
    return result;
}

CedictReadResult parseCedictPackageData(const QByteArray &bytes)
{
    QByteArray json = bytes.trimmed();
    if (!json.startsWith(moduleExport))
        return failure(QStringLiteral("cc-cedict 数据不是预期的 JS 模块"));
    json = json.mid(moduleExport.size()).trimmed();
    if (json.endsWith(';'))
        json.chop(1);

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return failure(QStringLiteral("cc-cedict 数据无法解析：%1（偏移 %2）").arg(error.errorString()).arg(error.offset));
    const QJsonValue all = doc.object().value(QLatin1String("all"));
    if (!all.isArray() || all.toArray().isEmpty())
        return failure(QStringLiteral("cc-cedict 数据中没有词条"));

    CedictReadResult result;
    const QJsonArray items = all.toArray();
    result.entries.reserve(items.size());
    CedictEntry entry;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!readPackageItem(items.at(i), entry))
            return failure(QStringLiteral("cc-cedict 数据第 %1 个词条格式不对").arg(i + 1));
        result.entries.append(entry);
    }
    result.ok = true;
    return result;
}

CedictReadResult readCedictFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("无法读取 CC-CEDICT 数据：%1").arg(path));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return failure(QStringLiteral("无法读取 CC-CEDICT 数据：%1").arg(path));
    if (bytes.trimmed().startsWith(moduleExport))
        return parseCedictPackageData(bytes);
    return parseCedictText(bytes);
}

} // namespace pelorin
