#include "store/history.h"
#include "store/crypto/historycipher.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace pelorin {

namespace {

QByteArray historyJson(const QList<HistoryItem> &items)
{
    QJsonArray array;
    for (const HistoryItem &item : items) {
        array.append(QJsonObject{
            {QStringLiteral("id"), item.id},
            {QStringLiteral("kind"), item.kind},
            {QStringLiteral("source"), item.source},
            {QStringLiteral("result"), item.result},
            {QStringLiteral("created_at"), item.created_at},
        });
    }
    const QJsonObject root{
        {QStringLiteral("app"), QStringLiteral("Pelorin")},
        {QStringLiteral("version"), 1},
        {QStringLiteral("exported_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {QStringLiteral("items"), array},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool LocalHistory::exportTo(const QString &path, const QString &passphrase, QString *error) const
{
    if (!opened)
        return fail(error, QStringLiteral("历史未就绪"));

    const QByteArray json = historyJson(recent(maxRows));
    QByteArray payload = json;
    if (!passphrase.isEmpty()) {
        QString cipherError;
        payload = encryptHistory(json, passphrase, &cipherError);
        if (payload.isEmpty())
            return fail(error, cipherError.isEmpty() ? QStringLiteral("加密失败") : cipherError);
    }

    // Written beside the target and renamed over it only when complete, so a failure never
    // leaves a truncated file in place of an earlier export.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(error, QStringLiteral("无法写入：%1").arg(path));
    if (file.write(payload) != payload.size() || !file.commit())
        return fail(error, QStringLiteral("写入不完整"));
    return true;
}

} // namespace pelorin
