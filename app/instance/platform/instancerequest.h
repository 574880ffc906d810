#pragma once

#include "app/instance/appaction.h"

#include <QByteArray>

#include <optional>

namespace pelorin::platform {

// A request from a later start, as the local channels carry it: one line of JSON,
// {"action": method, "text": …}. The answer is one line, "ok" or the reason it was refused.
// A line longer than kMaxInstanceRequestBytes is refused unread: the longest text an action
// takes, every character escaped as JSON's \uXXXX, and the rest of the line.
constexpr qint64 kMaxInstanceRequestBytes = kMaxTranslateTextLength * 6 + 1024;

QByteArray encodeInstanceRequest(const AppAction &action);
std::optional<AppAction> decodeInstanceRequest(const QByteArray &line, QString *error);

} // namespace pelorin::platform
