#include "store/export/textfiles.h"

#include "store/export/ankipackage.h"

namespace pelorin {

namespace {

QString quoted(const QString &field)
{
    QString text = field;
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString ankiTextField(const QString &html)
{
    // Anki's reader takes a line starting with '#' for a comment and trims the fields.
    const bool needsQuotes = html.contains(QLatin1Char('\t')) || html.contains(QLatin1Char('"')) ||
                             html.startsWith(QLatin1Char('#')) || html != html.trimmed();
    return needsQuotes ? quoted(html) : html;
}

QString csvField(const QString &text)
{
    const bool needsQuotes = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                             text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
                             text != text.trimmed();
    return needsQuotes ? quoted(text) : text;
}

// A header line's value ends at the line's end, and Anki takes it as it stands.
QString headerValue(const QString &value)
{
    QString text = value;
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return text.trimmed();
}

} // namespace

QStringList exportColumnNames()
{
    return wordNoteFieldNames() << QStringLiteral("Tags") << QStringLiteral("GUID");
}

QByteArray ankiTextFile(const QString &deckName, const QList<WordNote> &notes)
{
    const QStringList columns = exportColumnNames();
    QString text;
    text += QLatin1String("#separator:tab\n#html:true\n");
    text += QStringLiteral("#notetype:%1\n").arg(QString::fromUtf8(AnkiDeck::NoteTypeName));
    text += QStringLiteral("#deck:%1\n").arg(headerValue(deckName));
    text += QStringLiteral("#columns:%1\n").arg(columns.join(QLatin1Char('\t')));
    text += QStringLiteral("#guid column:%1\n").arg(columns.indexOf(QStringLiteral("GUID")) + 1);
    text += QStringLiteral("#tags column:%1\n").arg(columns.indexOf(QStringLiteral("Tags")) + 1);
    for (const WordNote &note : notes) {
        QStringList fields;
        for (const QString &html : noteFieldsHtml(note))
            fields << ankiTextField(html);
        fields << ankiTextField(note.tags.join(QLatin1Char(' '))) << ankiTextField(note.guid);
        text += fields.join(QLatin1Char('\t'));
        text += QLatin1Char('\n');
    }
    return text.toUtf8();
}

QByteArray csvFile(const QList<WordNote> &notes)
{
    QString text = exportColumnNames().join(QLatin1Char(',')) + QLatin1String("\r\n");
    for (const WordNote &note : notes) {
        const QStringList values{
            note.word,    note.phonetic, note.meaning, note.examples, note.context,
            note.audioFile.isEmpty() ? QString() : QStringLiteral("[sound:%1]").arg(note.audioFile),
            note.tags.join(QLatin1Char(' ')), note.guid,
        };
        QStringList fields;
        for (const QString &value : values)
            fields << csvField(value);
        text += fields.join(QLatin1Char(','));
        text += QLatin1String("\r\n");
    }
    return text.toUtf8();
}

} // namespace pelorin
