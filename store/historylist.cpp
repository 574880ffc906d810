#include "store/historylist.h"

namespace pelorin {

QString historyKindLabel(int kind)
{
    switch (kind) {
    case HistoryKind::Lookup:
        return QStringLiteral("查词");
    case HistoryKind::Examples:
        return QStringLiteral("例句");
    default:
        return QStringLiteral("翻译");
    }
}

QString shortenForList(const QString &source)
{
    QString line = source;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (line.size() <= historyLabelLength)
        return line;
    return leftWithoutSplitting(line, historyLabelLength) + QChar(0x2026);
}

QString historyListLabel(const HistoryItem &item)
{
    return QStringLiteral("[%1] %2").arg(historyKindLabel(item.kind), shortenForList(item.source));
}

std::optional<HistoryItem> findHistoryItem(const QList<HistoryItem> &items, qint64 id)
{
    for (const HistoryItem &item : items) {
        if (item.id == id)
            return item;
    }
    return std::nullopt;
}

QString leftWithoutSplitting(const QString &text, int maxLength)
{
    if (text.size() <= maxLength)
        return text;
    int length = maxLength;
    if (length > 0 && text.at(length - 1).isHighSurrogate() && text.at(length).isLowSurrogate())
        --length;
    return text.left(length);
}

} // namespace pelorin
