#include "store/export/wordnote.h"

#include "store/wordbook.h"

#include <QCryptographicHash>

namespace pelorin {

namespace {

// Anki's guid alphabet: letters, digits and the printable punctuation a note id can carry.
const char GuidAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                            "!#$%&()*+,-./:;<=>?@[]^_`{|}~";
constexpr int GuidBase = sizeof(GuidAlphabet) - 1;
static_assert(GuidBase == 91);

// Namespaces the hash, so another program's guid made from the bare word cannot collide.
constexpr char GuidSeed[] = "pelorin-wordbook:";

} // namespace

QStringList wordNoteFieldNames()
{
    return {QStringLiteral("Word"),     QStringLiteral("Phonetic"), QStringLiteral("Meaning"),
            QStringLiteral("Examples"), QStringLiteral("Context"),  QStringLiteral("Audio")};
}

QString noteGuid(const QString &word)
{
    const QByteArray digest = QCryptographicHash::hash(QByteArray(GuidSeed) + WordBook::wordKey(word).toUtf8(),
                                                       QCryptographicHash::Sha1);
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | quint8(digest.at(i));
    QString guid;
    do {
        guid.prepend(QLatin1Char(GuidAlphabet[value % GuidBase]));
        value /= GuidBase;
    } while (value != 0);
    return guid;
}

QString levelTag(const WordRecord &record)
{
    QString level;
    if (record.review_count == 0)
        level = QStringLiteral("新词");
    else if (record.interval_days < 7)
        level = QStringLiteral("学习中");
    else if (record.interval_days < 21)
        level = QStringLiteral("复习中");
    else
        level = QStringLiteral("已掌握");
    return QStringLiteral("pelorin::") + level;
}

WordNote wordNote(const WordRecord &record, const QString &context)
{
    WordNote note;
    note.guid = noteGuid(record.word);
    note.word = record.word.trimmed();
    note.phonetic = record.phonetic.trimmed();
    note.meaning = record.translation.trimmed();
    note.examples = record.examples.trimmed();
    note.context = context.trimmed();
    note.tags = QStringList{QStringLiteral("pelorin"), levelTag(record)};
    note.created = record.created_at;
    note.modified = record.updated_at > 0 ? record.updated_at : record.created_at;
    return note;
}

QString fieldHtml(const QString &text)
{
    QString html;
    html.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case '&':
            html += QLatin1String("&amp;");
            break;
        case '<':
            html += QLatin1String("&lt;");
            break;
        case '>':
            html += QLatin1String("&gt;");
            break;
        case '"':
            html += QLatin1String("&quot;");
            break;
        case '\r':
            // \r\n is one break.
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                break;
            html += QLatin1String("<br>");
            break;
        case '\n':
            html += QLatin1String("<br>");
            break;
        default:
            html += c;
        }
    }
    return html;
}

QStringList noteFieldsHtml(const WordNote &note)
{
    return {fieldHtml(note.word),     fieldHtml(note.phonetic), fieldHtml(note.meaning),
            fieldHtml(note.examples), fieldHtml(note.context),
            note.audioFile.isEmpty() ? QString() : QStringLiteral("[sound:%1]").arg(note.audioFile)};
}

} // namespace pelorin
