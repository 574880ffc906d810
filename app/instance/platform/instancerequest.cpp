#include "app/instance/platform/instancerequest.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace pelorin::platform {

QByteArray encodeInstanceRequest(const AppAction &action)
{
    const AppActionName &name = appActionName(action.kind);
    QJsonObject request{{QStringLiteral("action"), QLatin1String(name.method)}};
    if (name.takesText())
        request.insert(QStringLiteral("text"), action.text);
    return QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<AppAction> decodeInstanceRequest(const QByteArray &line, QString *error)
{
    const QJsonObject request = QJsonDocument::fromJson(line).object();
    const AppActionName *name = appActionForMethod(request.value(QStringLiteral("action")).toString());
    if (!name) {
        *error = QStringLiteral("未知的动作");
        return std::nullopt;
    }
    const QJsonValue text = request.value(QStringLiteral("text"));
    return makeAppAction(*name, text.isString() ? std::optional<QString>(text.toString()) : std::nullopt, error);
}

} // namespace pelorin::platform
