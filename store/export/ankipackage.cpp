#include "store/export/ankipackage.h"

#include "store/export/zipwriter.h"
#include "store/namedconnection.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace pelorin {

namespace {

// The note type's own time; changed only with its fields or templates, so that importing again
// leaves a user's changes to the templates alone.
constexpr qint64 NoteTypeVersion = 1767225600; // 2026-01-01
constexpr qint64 NoteTypeIdValue = 1767225600301;
constexpr qint64 DefaultDeckId = 1;
constexpr qint64 DefaultConfigId = 1;
constexpr int SchemaVersion = 11;
const QChar FieldSeparator(0x1f);

const char *const Schema[] = {
    "CREATE TABLE col (id integer primary key, crt integer not null, mod integer not null, "
    "scm integer not null, ver integer not null, dty integer not null, usn integer not null, "
    "ls integer not null, conf text not null, models text not null, decks text not null, "
    "dconf text not null, tags text not null)",
    "CREATE TABLE notes (id integer primary key, guid text not null, mid integer not null, "
    "mod integer not null, usn integer not null, tags text not null, flds text not null, "
    "sfld integer not null, csum integer not null, flags integer not null, data text not null)",
    "CREATE TABLE cards (id integer primary key, nid integer not null, did integer not null, "
    "ord integer not null, mod integer not null, usn integer not null, type integer not null, "
    "queue integer not null, due integer not null, ivl integer not null, factor integer not null, "
    "reps integer not null, lapses integer not null, left integer not null, odue integer not null, "
    "odid integer not null, flags integer not null, data text not null)",
    "CREATE TABLE revlog (id integer primary key, cid integer not null, usn integer not null, "
    "ease integer not null, ivl integer not null, lastIvl integer not null, factor integer not null, "
    "time integer not null, type integer not null)",
    "CREATE TABLE graves (usn integer not null, oid integer not null, type integer not null)",
    "CREATE INDEX ix_notes_usn on notes (usn)",
    "CREATE INDEX ix_cards_usn on cards (usn)",
    "CREATE INDEX ix_revlog_usn on revlog (usn)",
    "CREATE INDEX ix_cards_nid on cards (nid)",
    "CREATE INDEX ix_cards_sched on cards (did, queue, due)",
    "CREATE INDEX ix_revlog_cid on revlog (cid)",
    "CREATE INDEX ix_notes_csum on notes (csum)",
};

const char *const Style =
    ".card { font-family: \"Noto Sans CJK SC\", \"Microsoft YaHei\", sans-serif; font-size: 20px;"
    " text-align: center; color: #15252B; background: #FFFFFF; }\n"
    ".word { font-size: 34px; font-weight: 600; color: #0B3D4A; }\n"
    ".phonetic { color: #5B6B70; margin-top: 4px; }\n"
    ".meaning { margin-top: 12px; }\n"
    ".examples, .context { margin-top: 12px; font-size: 16px; text-align: left; color: #24343A; }\n"
    ".context { font-style: italic; color: #5B6B70; }\n";

const char *const FrontOfWord =
    "<div class=\"word\">{{Word}}</div>\n{{#Phonetic}}<div class=\"phonetic\">/{{Phonetic}}/</div>{{/Phonetic}}\n"
    "{{Audio}}";
const char *const BackDetails =
    "<div class=\"meaning\">{{Meaning}}</div>\n"
    "{{#Examples}}<div class=\"examples\">{{Examples}}</div>{{/Examples}}\n"
    "{{#Context}}<div class=\"context\">{{Context}}</div>{{/Context}}";

QJsonObject templateJson(const QString &name, int ord, const QString &question, const QString &answer)
{
    return QJsonObject{
        {QStringLiteral("name"), name},     {QStringLiteral("ord"), ord},
        {QStringLiteral("qfmt"), question}, {QStringLiteral("afmt"), answer},
        {QStringLiteral("bqfmt"), QString()}, {QStringLiteral("bafmt"), QString()},
        {QStringLiteral("did"), QJsonValue::Null}, {QStringLiteral("bfont"), QString()},
        {QStringLiteral("bsize"), 0},
    };
}

QJsonObject noteTypeJson(qint64 deckId)
{
    QJsonArray fields;
    const QStringList names = wordNoteFieldNames();
    for (int i = 0; i < names.size(); ++i) {
        fields.append(QJsonObject{
            {QStringLiteral("name"), names.at(i)}, {QStringLiteral("ord"), i},
            {QStringLiteral("sticky"), false},     {QStringLiteral("rtl"), false},
            {QStringLiteral("font"), QStringLiteral("Arial")}, {QStringLiteral("size"), 20},
            {QStringLiteral("media"), QJsonArray()},
        });
    }
    const QString front = QString::fromUtf8(FrontOfWord);
    const QString details = QString::fromUtf8(BackDetails);
    const QJsonArray templates{
        templateJson(QStringLiteral("英 → 中"), 0, front, QStringLiteral("{{FrontSide}}\n<hr id=\"answer\">\n") + details),
        templateJson(QStringLiteral("中 → 英"), 1, QStringLiteral("<div class=\"meaning\">{{Meaning}}</div>"),
                     QStringLiteral("{{FrontSide}}\n<hr id=\"answer\">\n") + front +
                         QStringLiteral("\n{{#Examples}}<div class=\"examples\">{{Examples}}</div>{{/Examples}}"
                                        "\n{{#Context}}<div class=\"context\">{{Context}}</div>{{/Context}}")),
    };
    // Which fields a card needs to exist: the word for the first, the meaning for the second.
    const QJsonArray required{
        QJsonArray{0, QStringLiteral("any"), QJsonArray{0}},
        QJsonArray{1, QStringLiteral("any"), QJsonArray{2}},
    };
    return QJsonObject{
        {QStringLiteral("id"), AnkiDeck::noteTypeId()},
        {QStringLiteral("name"), QString::fromUtf8(AnkiDeck::NoteTypeName)},
        {QStringLiteral("type"), 0},
        {QStringLiteral("mod"), NoteTypeVersion},
        {QStringLiteral("usn"), -1},
        {QStringLiteral("sortf"), 0},
        {QStringLiteral("did"), deckId},
        {QStringLiteral("tmpls"), templates},
        {QStringLiteral("flds"), fields},
        {QStringLiteral("css"), QString::fromUtf8(Style)},
        {QStringLiteral("latexPre"),
         QStringLiteral("\\documentclass[12pt]{article}\n\\special{papersize=3in,5in}\n\\usepackage[utf8]{inputenc}\n"
                        "\\usepackage{amssymb,amsmath}\n\\pagestyle{empty}\n\\setlength{\\parindent}{0in}\n"
                        "\\begin{document}\n")},
        {QStringLiteral("latexPost"), QStringLiteral("\\end{document}")},
        {QStringLiteral("latexsvg"), false},
        {QStringLiteral("req"), required},
        {QStringLiteral("tags"), QJsonArray()},
        {QStringLiteral("vers"), QJsonArray()},
    };
}

QJsonObject deckJson(qint64 id, const QString &name, qint64 modified)
{
    const QJsonArray today{0, 0};
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("desc"), id == DefaultDeckId ? QString() : QStringLiteral("青笺 Pelorin 生词本导出")},
        {QStringLiteral("mod"), modified},
        {QStringLiteral("usn"), -1},
        {QStringLiteral("collapsed"), false},
        {QStringLiteral("browserCollapsed"), false},
        {QStringLiteral("newToday"), today},
        {QStringLiteral("revToday"), today},
        {QStringLiteral("lrnToday"), today},
        {QStringLiteral("timeToday"), today},
        {QStringLiteral("dyn"), 0},
        {QStringLiteral("conf"), DefaultConfigId},
        {QStringLiteral("extendNew"), 0},
        {QStringLiteral("extendRev"), 0},
    };
}

QJsonObject deckConfigJson()
{
    return QJsonObject{
        {QStringLiteral("id"), DefaultConfigId},
        {QStringLiteral("name"), QStringLiteral("Default")},
        {QStringLiteral("mod"), 0},
        {QStringLiteral("usn"), 0},
        {QStringLiteral("maxTaken"), 60},
        {QStringLiteral("autoplay"), true},
        {QStringLiteral("timer"), 0},
        {QStringLiteral("replayq"), true},
        {QStringLiteral("dyn"), false},
        {QStringLiteral("new"),
         QJsonObject{{QStringLiteral("delays"), QJsonArray{1, 10}},
                     {QStringLiteral("ints"), QJsonArray{1, 4, 0}},
                     {QStringLiteral("initialFactor"), 2500},
                     {QStringLiteral("order"), 1},
                     {QStringLiteral("perDay"), 20},
                     {QStringLiteral("bury"), false}}},
        {QStringLiteral("rev"),
         QJsonObject{{QStringLiteral("perDay"), 200},
                     {QStringLiteral("ease4"), 1.3},
                     {QStringLiteral("ivlFct"), 1},
                     {QStringLiteral("maxIvl"), 36500},
                     {QStringLiteral("bury"), false},
                     {QStringLiteral("hardFactor"), 1.2}}},
        {QStringLiteral("lapse"),
         QJsonObject{{QStringLiteral("delays"), QJsonArray{10}},
                     {QStringLiteral("mult"), 0},
                     {QStringLiteral("minInt"), 1},
                     {QStringLiteral("leechFails"), 8},
                     {QStringLiteral("leechAction"), 1}}},
    };
}

QString compactJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Owns the collection's connection for the length of one export.
class CollectionFile
{
public:
    explicit CollectionFile(const QString &path)
        : name(QStringLiteral("pelorin_anki_%1").arg(reinterpret_cast<quintptr>(this), 0, 16))
    {
        ok = openConnection(name, path, &error);
    }
    ~CollectionFile() { dropConnection(name); }

    QSqlDatabase db() const { return QSqlDatabase::database(name, false); }
    bool exec(const QString &statement)
    {
        QSqlQuery q(db());
        if (q.exec(statement))
            return true;
        error = q.lastError().text();
        return false;
    }

    const QString name;
    bool ok = false;
    QString error;
};

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

bool writeCollection(CollectionFile &collection, const QString &deckName, const QList<WordNote> &notes,
                     QString *error)
{
    for (const char *statement : Schema) {
        if (!collection.exec(QString::fromLatin1(statement)))
            return fail(error, collection.error);
    }
    QSqlDatabase db = collection.db();
    if (!db.transaction())
        return fail(error, db.lastError().text());

    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    const qint64 nowSecs = nowMs / 1000;
    const qint64 deckId = AnkiDeck::deckId(deckName);
    const QJsonObject decks{
        {QString::number(DefaultDeckId), deckJson(DefaultDeckId, QStringLiteral("Default"), nowSecs)},
        {QString::number(deckId), deckJson(deckId, deckName, nowSecs)},
    };
    const QJsonObject config{
        {QStringLiteral("activeDecks"), QJsonArray{deckId}},
        {QStringLiteral("curDeck"), deckId},
        {QStringLiteral("newSpread"), 0},
        {QStringLiteral("collapseTime"), 1200},
        {QStringLiteral("timeLim"), 0},
        {QStringLiteral("estTimes"), true},
        {QStringLiteral("dueCounts"), true},
        {QStringLiteral("curModel"), QString::number(AnkiDeck::noteTypeId())},
        {QStringLiteral("nextPos"), notes.size() + 1},
        {QStringLiteral("sortType"), QStringLiteral("noteFld")},
        {QStringLiteral("sortBackwards"), false},
        {QStringLiteral("addToCur"), true},
    };

    QSqlQuery col(db);
    col.prepare(QStringLiteral("INSERT INTO col VALUES(1, ?, ?, ?, ?, 0, 0, 0, ?, ?, ?, ?, '{}')"));
    col.addBindValue(nowSecs - nowSecs % 86400);
    col.addBindValue(nowMs);
    col.addBindValue(nowMs);
    col.addBindValue(SchemaVersion);
    col.addBindValue(compactJson(config));
    col.addBindValue(compactJson(QJsonObject{{QString::number(AnkiDeck::noteTypeId()), noteTypeJson(deckId)}}));
    col.addBindValue(compactJson(decks));
    col.addBindValue(compactJson(QJsonObject{{QString::number(DefaultConfigId), deckConfigJson()}}));
    if (!col.exec())
        return fail(error, col.lastError().text());

    QSqlQuery note(db);
    QSqlQuery card(db);
    if (!note.prepare(QStringLiteral("INSERT INTO notes VALUES(?, ?, ?, ?, -1, ?, ?, ?, ?, 0, '')")) ||
        !card.prepare(QStringLiteral("INSERT INTO cards VALUES(?, ?, ?, ?, ?, -1, 0, 0, ?, 0, 0, 0, 0, 0, 0, 0, 0, '')")))
        return fail(error, note.lastError().text() + card.lastError().text());

    // Ids are creation times in milliseconds, as Anki makes them, kept distinct.
    qint64 lastNoteId = 0;
    qint64 lastCardId = 0;
    int position = 0;
    for (const WordNote &n : notes) {
        const qint64 noteId = std::max(lastNoteId + 1, n.created * 1000);
        lastNoteId = noteId;
        ++position;
        const QStringList fields = noteFieldsHtml(n);
        note.addBindValue(noteId);
        note.addBindValue(n.guid);
        note.addBindValue(AnkiDeck::noteTypeId());
        note.addBindValue(n.modified);
        note.addBindValue(QLatin1Char(' ') + n.tags.join(QLatin1Char(' ')) + QLatin1Char(' '));
        note.addBindValue(fields.join(FieldSeparator));
        note.addBindValue(ankiSortText(fields.first()));
        note.addBindValue(ankiChecksum(fields.first()));
        if (!note.exec())
            return fail(error, note.lastError().text());

        const int cardCount = n.meaning.isEmpty() ? 1 : 2;
        for (int ord = 0; ord < cardCount; ++ord) {
            const qint64 cardId = std::max(lastCardId + 1, noteId);
            lastCardId = cardId;
            card.addBindValue(cardId);
            card.addBindValue(noteId);
            card.addBindValue(deckId);
            card.addBindValue(ord);
            card.addBindValue(n.modified);
            card.addBindValue(position);
            if (!card.exec())
                return fail(error, card.lastError().text());
        }
    }
    if (!db.commit())
        return fail(error, db.lastError().text());
    return true;
}

} // namespace

namespace AnkiDeck {

qint64 noteTypeId()
{
    return NoteTypeIdValue;
}

qint64 deckId(const QString &deckName)
{
    // A time-like number from the name: the same deck name is the same deck in every export.
    const QByteArray digest = QCryptographicHash::hash(deckName.toUtf8(), QCryptographicHash::Sha1);
    quint64 value = 0;
    for (int i = 0; i < 6; ++i)
        value = (value << 8) | quint8(digest.at(i));
    return 1500000000000 + qint64(value % 100000000000ull);
}

} // namespace AnkiDeck

QString ankiSortText(const QString &fieldHtml)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString text = fieldHtml;
    text.remove(tags);
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

qint64 ankiChecksum(const QString &fieldHtml)
{
    const QByteArray digest = QCryptographicHash::hash(ankiSortText(fieldHtml).toUtf8(), QCryptographicHash::Sha1);
    return qint64(quint32(quint8(digest.at(0))) << 24 | quint32(quint8(digest.at(1))) << 16 |
                  quint32(quint8(digest.at(2))) << 8 | quint32(quint8(digest.at(3))));
}

bool writeAnkiPackage(QIODevice *device, const QString &deckName, const QList<WordNote> &notes,
                      const QList<MediaFile> &media, QString *error)
{
    QTemporaryDir work;
    if (!work.isValid())
        return fail(error, QStringLiteral("无法创建临时文件夹：%1").arg(work.errorString()));
    const QString collectionPath = work.filePath(QStringLiteral("collection.anki2"));
    {
        CollectionFile collection(collectionPath);
        if (!collection.ok)
            return fail(error, collection.error);
        // A scratch file: nothing to recover after a crash.
        collection.exec(QStringLiteral("PRAGMA journal_mode = OFF"));
        collection.exec(QStringLiteral("PRAGMA synchronous = OFF"));
        if (!writeCollection(collection, deckName, notes, error))
            return false;
    }

    QFile collectionFile(collectionPath);
    if (!collectionFile.open(QIODevice::ReadOnly))
        return fail(error, collectionFile.errorString());
    ZipWriter zip(device);
    if (!zip.add(QStringLiteral("collection.anki2"), collectionFile.readAll()))
        return fail(error, zip.errorString());
    collectionFile.close();

    QJsonObject map;
    for (int i = 0; i < media.size(); ++i)
        map.insert(QString::number(i), media.at(i).name);
    if (!zip.add(QStringLiteral("media"), QJsonDocument(map).toJson(QJsonDocument::Compact)))
        return fail(error, zip.errorString());
    for (int i = 0; i < media.size(); ++i) {
        QFile file(media.at(i).path);
        if (!file.open(QIODevice::ReadOnly))
            return fail(error, QStringLiteral("%1：%2").arg(media.at(i).path, file.errorString()));
        if (!zip.add(QString::number(i), file.readAll()))
            return fail(error, zip.errorString());
    }
    if (!zip.finish())
        return fail(error, zip.errorString());
    return true;
}

} // namespace pelorin
