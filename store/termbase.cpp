#include "store/termbase.h"
#include "store/glossaryindex.h"
#include "store/namedconnection.h"

#include <QFile>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QVariant>

namespace pelorin {

namespace {

const QString createTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS terms (  source TEXT NOT NULL COLLATE NOCASE,  target TEXT NOT NULL,"
    "  note TEXT,  PRIMARY KEY (source))");

QString csvField(const QString &field)
{
    return field.trimmed().remove(QLatin1Char('"'));
}

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool termOccursIn(const QString &term, const QString &text)
{
    return !term.isEmpty() && !GlossaryIndex({{term, {}, {}}}).glossaryFor(text).isEmpty();
}

TermBase::TermBase()
    : connectionName(connectionNameFor("pelorin_termbase_", this))
    , status(QStringLiteral("术语库未打开"))
{
}

TermBase::~TermBase()
{
    dropConnection(connectionName);
}

bool TermBase::open(const QString &path)
{
    opened = false;
    databasePath = path;
    glossary.reset();
    glossaryStale = true;

    bool ok = openConnection(connectionName, path, nullptr);
    if (ok) {
        QSqlQuery create(QSqlDatabase::database(connectionName, false));
        ok = create.exec(createTable);
    }
    if (!ok) {
        status = QStringLiteral("术语库打开失败");
        return false;
    }
    opened = true;
    setCountStatus();
    return true;
}

bool TermBase::storeTerm(const TermEntry &entry)
{
    const QString source = entry.source.trimmed();
    const QString target = entry.target.trimmed();
    if (source.isEmpty() || target.isEmpty())
        return false;
    glossaryStale = true;

    // The conflict is found under NOCASE and source is not updated, so the first spelling stays.
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    query.prepare(QStringLiteral(
        "INSERT INTO terms(source, target, note) VALUES(?, ?, ?) "
        "ON CONFLICT(source) DO UPDATE SET target=excluded.target, note=excluded.note"));
    query.addBindValue(source);
    query.addBindValue(target);
    query.addBindValue(entry.note.trimmed());
    return query.exec();
}

bool TermBase::upsert(const TermEntry &entry)
{
    if (!opened || !storeTerm(entry))
        return false;
    setCountStatus();
    Q_EMIT changed();
    return true;
}

bool TermBase::remove(const QString &source)
{
    if (!opened)
        return false;
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    query.prepare(QStringLiteral("DELETE FROM terms WHERE source = ? COLLATE NOCASE"));
    query.addBindValue(source.trimmed());
    glossaryStale = true;
    if (!query.exec())
        return false;
    setCountStatus();
    Q_EMIT changed();
    return true;
}

QList<TermEntry> TermBase::all() const
{
    bool ok = false;
    return readTerms(WithNotes, &ok);
}

QList<TermEntry> TermBase::readTerms(Notes notes, bool *ok) const
{
    *ok = false;
    QList<TermEntry> terms;
    if (!opened)
        return terms;
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    query.setForwardOnly(true);
    const QString columns = notes == WithNotes ? QStringLiteral("source, target, note")
                                               : QStringLiteral("source, target");
    if (!query.exec(QStringLiteral("SELECT %1 FROM terms ORDER BY length(source) DESC, source COLLATE NOCASE")
                        .arg(columns)))
        return terms;
    while (query.next()) {
        terms.append({query.value(0).toString(), query.value(1).toString(),
                      notes == WithNotes ? query.value(2).toString() : QString()});
    }
    *ok = query.lastError().type() == QSqlError::NoError;
    return terms;
}

int TermBase::count() const
{
    if (!opened)
        return 0;
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM terms")) || !query.next())
        return 0;
    return query.value(0).toInt();
}

QString TermBase::glossaryFor(const QString &text) const
{
    if (!opened || QStringView(text).trimmed().isEmpty())
        return {};
    return currentGlossary().glossaryFor(text);
}

// Changes committed by another connection to the same file move this number; -1 when unknown.
qint64 TermBase::dataVersion() const
{
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    if (!query.exec(QStringLiteral("PRAGMA data_version")) || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

const GlossaryIndex &TermBase::currentGlossary() const
{
    const qint64 version = dataVersion();
    if (glossary && !glossaryStale && version != -1 && version == glossaryVersion)
        return *glossary;

    // Read before building, so that a write in between leaves the index stale.
    bool ok = false;
    const QList<TermEntry> terms = readTerms(WithoutNotes, &ok); // a glossary has no use for them
    glossary.reset(); // the old index need not live next to the new one
    glossary = std::make_unique<GlossaryIndex>(terms);
    glossaryStale = !ok;
    glossaryVersion = version;
    return *glossary;
}

bool TermBase::importCsv(const QString &path, QString *error)
{
    if (!opened)
        return fail(error, QStringLiteral("术语库未打开"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(error, QStringLiteral("无法打开 CSV"));

    // One transaction for the whole file: a large import then costs one disk sync, not one a row.
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    const bool inTransaction = db.transaction();

    QTextStream in(&file);
    int stored = 0;
    QString line;
    while (in.readLineInto(&line)) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char(','), Qt::KeepEmptyParts);
        if (fields.size() < 2)
            continue;
        TermEntry entry{csvField(fields.at(0)), csvField(fields.at(1)), {}};
        if (entry.source.compare(QLatin1String("source"), Qt::CaseInsensitive) == 0)
            continue;
        if (fields.size() > 2)
            entry.note = csvField(fields.mid(2).join(QLatin1Char(',')));
        if (storeTerm(entry)) {
            ++stored;
            Q_EMIT changed();
        }
    }
    if (inTransaction && !db.commit()) {
        db.rollback();
        stored = 0;
    }
    setCountStatus();

    if (stored > 0)
        return true;
    return fail(error, QStringLiteral("未导入任何术语（需 source,target 列）"));
}

bool TermBase::exportCsv(const QString &path, QString *error) const
{
    if (!opened)
        return fail(error, QStringLiteral("术语库未打开"));

    QByteArray text = "source,target,note\n";
    for (const TermEntry &term : all())
        text += QStringLiteral("%1,%2,%3\n").arg(term.source, term.target, term.note).toUtf8();

    // Renamed over the target only when completely written.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return fail(error, QStringLiteral("无法写入 CSV"));
    if (file.write(text) != text.size() || !file.commit())
        return fail(error, QStringLiteral("无法写入 CSV"));
    return true;
}

void TermBase::setCountStatus()
{
    status = QStringLiteral("术语库：%1 条").arg(count());
}

} // namespace pelorin
