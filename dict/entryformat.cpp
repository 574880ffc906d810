#include "dict/entryformat.h"

#include <QStringList>

namespace pelorin {

QString formatEntry(const DictEntry &e)
{
    QString head = e.word;
    if (!e.phonetic.isEmpty())
        head += QStringLiteral("  /%1/").arg(e.phonetic);

    QStringList lines{head};
    const auto addLine = [&lines](const QString &value, const QString &label) {
        if (!value.isEmpty())
            lines << label + value;
    };
    addLine(e.pos, QStringLiteral("词性："));
    addLine(e.translation, QStringLiteral("释义："));
    addLine(e.definition, QStringLiteral("英文："));
    addLine(e.exchange, QStringLiteral("变形："));
    addLine(e.examples, QStringLiteral("例句：\n"));
    return lines.join(QLatin1Char('\n'));
}

QString formatLookup(const LookupResult &r)
{
    if (!r.found)
        return r.message.isEmpty() ? QStringLiteral("未找到释义") : r.message;

    QStringList parts;
    if (r.reverse)
        parts << QStringLiteral("（中文倒查「%1」）").arg(r.query);
    for (const DictEntry &e : r.entries)
        parts << formatEntry(e);
    return parts.join(QStringLiteral("\n\n——\n\n"));
}

} // namespace pelorin
