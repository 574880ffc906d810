#include "store/export/ankipackage.h"
#include "store/export/wordbookexport.h"
#include "store/export/wordnote.h"
#include "store/wordbook.h"
#include "tests/store/wordbookfixture.h"
#include "tests/support/testenv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

using namespace pelorin;
using pelorin::test::execOn;
using pelorin::test::rowsOn;

namespace {

// The texts of one word as the tests give it to the word book.
struct Word
{
    QString word;
    QString phonetic;
    QString meaning;
    QString examples;
    QString context;
};

const QStringList Fields = {"Word", "Phonetic", "Meaning", "Examples", "Context", "Audio"};

// Back from Anki's HTML fields to the text: line breaks, then the entities, &amp; last.
QString htmlToText(QString html)
{
    html.replace(QLatin1String("<br>"), QLatin1String("\n"));
    html.replace(QLatin1String("&lt;"), QLatin1String("<"));
    html.replace(QLatin1String("&gt;"), QLatin1String(">"));
    html.replace(QLatin1String("&quot;"), QLatin1String("\""));
    html.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return html;
}

// Records of delimited text as RFC 4180 reads them: a quoted field may hold the separator, line
// breaks and "" for a quote; a record ends at CRLF or LF outside quotes.
QList<QStringList> parseDelimited(const QString &text, QChar separator)
{
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    bool wasQuoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"' && field.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == separator) {
            record << field;
            field.clear();
            wasQuoted = false;
        } else if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            continue;
        } else if (c == u'\n') {
            record << field;
            records << record;
            record.clear();
            field.clear();
            wasQuoted = false;
        } else {
            field += c;
        }
    }
    if (!field.isEmpty() || !record.isEmpty())
        records << (record << field);
    return records;
}

// An Anki text import file read by its header rules: "#key:value" lines up to the first other
// line, the separator they name, the columns by name, the GUID and tags columns by number.
struct AnkiText
{
    QMap<QString, QString> headers;
    QStringList columns;
    QList<QStringList> records;
};

AnkiText readAnkiText(const QString &path)
{
    AnkiText file;
    const QString text = QString::fromUtf8(pelorin::test::readFile(path));
    qsizetype at = 0;
    while (at < text.size() && text.at(at) == u'#') {
        const qsizetype end = text.indexOf(u'\n', at);
        const QString line = text.mid(at + 1, end - at - 1);
        const qsizetype colon = line.indexOf(u':');
        file.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1));
        at = end + 1;
    }
    const QChar separator = file.headers.value("separator") == "tab" ? QChar(u'\t') : QChar(u',');
    file.columns = file.headers.value("columns").split(separator);
    file.records = parseDelimited(text.mid(at), separator);
    return file;
}

// Where the export's zip members went: bsdtar (libarchive) unpacks them, none of our code.
QString unpack(const QString &archive, const QString &into)
{
    QDir().mkpath(into);
    const auto run = pelorin::test::runProgram(QStringLiteral("bsdtar"), {"-xf", archive, "-C", into});
    return run.finished && run.exitCode == 0 ? into : QString();
}

QJsonObject jsonOf(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString awkwardLong()
{
    QString text;
    while (text.size() < 200)
        text += QStringLiteral("supercalifragilistic ");
    return text.left(200);
}

} // namespace

class TestWordBookExport : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<WordBook> book;

    QString file(const QString &name) const { return dir->filePath(name); }

    void store(const Word &w, qint64 createdAgo = 3600)
    {
        WordRecord r;
        r.word = w.word;
        r.phonetic = w.phonetic;
        r.translation = w.meaning;
        r.examples = w.examples;
        QVERIFY(book->upsert(r));
        if (!w.context.isEmpty())
            QVERIFY(book->setContext(w.word, w.context));
        // Stored earlier than now, so that "since the last export" sees a clear line.
        setCreated(w.word, QDateTime::currentSecsSinceEpoch() - createdAgo);
    }

    QString connectionName() const { return QStringLiteral("pelorin_wordbook_") + QString::number(quintptr(book.get()), 16); }

    void setCreated(const QString &word, qint64 time)
    {
        QSqlQuery q(QSqlDatabase::database(connectionName(), false));
        q.prepare(QStringLiteral("UPDATE words SET created_at = ? WHERE word = ?"));
        q.addBindValue(time);
        q.addBindValue(word);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }

    WordBookExportResult exportTo(const QString &path, ExportWords words = ExportWords::All,
                                  const WordAudioMaker &audio = {})
    {
        WordBookExportOptions options;
        options.path = path;
        options.words = words;
        options.withAudio = bool(audio);
        return exportWordBook(*book, options, audio);
    }

    // The fields of every note of the package, in note order, as SQLite reads them.
    static QList<QStringList> packageFields(const QString &collection)
    {
        QList<QStringList> notes;
        for (const QString &row : rowsOn(collection, "SELECT hex(flds) FROM notes ORDER BY id")) {
            QStringList fields;
            for (const QString &html : QString::fromUtf8(QByteArray::fromHex(row.toLatin1())).split(QChar(0x1f)))
                fields << htmlToText(html);
            notes << fields;
        }
        return notes;
    }

    static QJsonObject readWithAnkiReader(const QString &package)
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        QProcess p;
        p.start(node, {QStringLiteral(PELORIN_ANKI_READER_SCRIPT), QStringLiteral(PELORIN_ANKI_READER_DIR), package});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            qWarning("%s", p.readAllStandardError().constData());
            return {};
        }
        return jsonOf(QString::fromUtf8(p.readAllStandardOutput()));
    }

private Q_SLOTS:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        book = std::make_unique<WordBook>();
        QVERIFY(book->open(file("wordbook.db")));
    }
    void cleanup()
    {
        book.reset();
        dir.reset();
    }

    // The package as Anki reads it: a schema 11 collection with the deck, the note type and its
    // fields in order, one note per word with a GUID of its own, two cards for a word with a
    // meaning and one without, and a media map.
    void packageHoldsDeckNoteTypeNotesAndCards()
    {
        store({"serendipity", "ˌserənˈdɪpəti", "n. 意外发现珍奇事物的本领", "1. It was pure serendipity.\n2. 纯属巧合。",
               "Meeting her was pure serendipity, she said."});
        store({"ephemeral", "ɪˈfemərəl", "adj. 短暂的", "", ""}, 1800);
        store({"zeitgeist", "", "", "", ""}, 60);
        const QString package = file("words.apkg");
        const WordBookExportResult result = exportTo(package);
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.notes, 3);

        const QString unpacked = unpack(package, file("unpacked"));
        QVERIFY(!unpacked.isEmpty());
        QCOMPARE(QDir(unpacked).entryList(QDir::Files), (QStringList{"collection.anki2", "media"}));
        QCOMPARE(pelorin::test::readFile(unpacked + "/media"), QByteArray("{}"));

        const QString collection = unpacked + "/collection.anki2";
        QCOMPARE(rowsOn(collection, "SELECT ver, id FROM col"), QStringList{"11|1"});
        const QJsonObject models = jsonOf(rowsOn(collection, "SELECT models FROM col").value(0));
        QCOMPARE(models.size(), 1);
        const QJsonObject model = models.begin()->toObject();
        QCOMPARE(model.value("name").toString(), QStringLiteral("青笺单词"));
        QCOMPARE(models.begin().key(), QString::number(model.value("id").toInteger()));
        QStringList fieldNames;
        for (const QJsonValue &f : model.value("flds").toArray())
            fieldNames << f.toObject().value("name").toString();
        QCOMPARE(fieldNames, Fields);
        const QJsonArray templates = model.value("tmpls").toArray();
        QCOMPARE(templates.size(), 2);
        QVERIFY(templates.at(0).toObject().value("qfmt").toString().contains("{{Word}}"));
        QVERIFY(templates.at(1).toObject().value("qfmt").toString().contains("{{Meaning}}"));
        QVERIFY(!model.value("css").toString().isEmpty());

        const QJsonObject decks = jsonOf(rowsOn(collection, "SELECT decks FROM col").value(0));
        QString deckId;
        for (auto it = decks.begin(); it != decks.end(); ++it) {
            if (it.value().toObject().value("name").toString() == QStringLiteral("青笺生词本"))
                deckId = it.key();
        }
        QVERIFY(!deckId.isEmpty());

        // Notes in the order they were stored, each with its fields, tags and Anki's checksum.
        const QList<QStringList> fields = packageFields(collection);
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields.at(0), (QStringList{"serendipity", "ˌserənˈdɪpəti", "n. 意外发现珍奇事物的本领",
                                            "1. It was pure serendipity.\n2. 纯属巧合。",
                                            "Meeting her was pure serendipity, she said.", ""}));
        QCOMPARE(fields.at(2), (QStringList{"zeitgeist", "", "", "", "", ""}));
        QCOMPARE(rowsOn(collection, "SELECT guid, sfld, csum, tags FROM notes ORDER BY id").value(0),
                 noteGuid("serendipity") + "|serendipity|" + QString::number(ankiChecksum("serendipity")) +
                     "| pelorin pelorin::新词 ");
        QCOMPARE(rowsOn(collection, "SELECT n.guid, count(c.id) FROM notes n JOIN cards c ON c.nid = n.id "
                                    "WHERE c.did = " + deckId + " GROUP BY n.id ORDER BY n.id"),
                 (QStringList{noteGuid("serendipity") + "|2", noteGuid("ephemeral") + "|2", noteGuid("zeitgeist") + "|1"}));
        QCOMPARE(rowsOn(collection, "SELECT DISTINCT type, queue FROM cards"), QStringList{"0|0"}); // new cards
        QCOMPARE(rowsOn(collection, "SELECT DISTINCT mid FROM notes"), QStringList{model.value("id").toVariant().toString()});
    }

    // An independent reader (the npm package anki-reader) finds the same.
    void packageReadsWithAnIndependentReader()
    {
        if (QStringLiteral(PELORIN_ANKI_READER_DIR).isEmpty())
            QSKIP("anki-reader is not installed (scripts/deps installs it)");
        QVERIFY2(QFile::exists(QStringLiteral(PELORIN_ANKI_READER_DIR "/node_modules/anki-reader/package.json")),
                 PELORIN_ANKI_READER_DIR);
        store({"apple", "ˈæpl", "n. 苹果", "An apple a day.", "I ate an apple."});
        store({"<b>bold</b> & \"quoted\"", "", "粗体", "", ""}, 1800);
        const QString package = file("reader.apkg");
        int calls = 0;
        const WordAudioMaker audio = [&calls](const QString &word) {
            ++calls;
            return WordAudio{true, QByteArray("RIFF-of-") + word.toUtf8(), QStringLiteral("test/en"), {}};
        };
        QVERIFY(exportTo(package, ExportWords::All, audio).ok);
        QCOMPARE(calls, 2);

        const QJsonObject read = readWithAnkiReader(package);
        QCOMPARE(read.value("version").toInt(), 11);
        QJsonObject model;
        for (const QJsonValue &m : read.value("models").toArray())
            model = m.toObject();
        QCOMPARE(model.value("name").toString(), QStringLiteral("青笺单词"));
        QCOMPARE(model.value("fields").toVariant().toStringList(), Fields);
        QCOMPARE(model.value("templates").toVariant().toStringList(), (QStringList{"英 → 中", "中 → 英"}));

        QJsonArray cards;
        for (const QJsonValue &d : read.value("decks").toArray()) {
            if (d.toObject().value("name").toString() == QStringLiteral("青笺生词本"))
                cards = d.toObject().value("cards").toArray();
        }
        QCOMPARE(cards.size(), 4);
        QStringList words;
        for (const QJsonValue &c : cards) {
            const QJsonObject fields = c.toObject().value("fields").toObject();
            if (c.toObject().value("ord").toInt() == 0)
                words << htmlToText(fields.value("Word").toString());
            QVERIFY(fields.value("Audio").toString().startsWith("[sound:pelorin-"));
        }
        words.sort();
        QCOMPARE(words, (QStringList{"<b>bold</b> & \"quoted\"", "apple"}));

        QStringList guids;
        for (const QJsonValue &n : read.value("notes").toArray())
            guids << n.toObject().value("guid").toString();
        QCOMPARE(guids, (QStringList{noteGuid("apple"), noteGuid("<b>bold</b> & \"quoted\"")}));

        const QJsonObject media = read.value("media").toObject();
        QCOMPARE(media.size(), 2);
        const QString appleSound = audioFileName("apple", "test/en");
        QCOMPARE(media.value(appleSound).toInt(), int(QByteArray("RIFF-of-apple").size()));
    }

    // Exporting again gives every word the same GUID (Anki then updates its notes), also when
    // the word's letter case differs; another word gets another one.
    void guidsAreStableAcrossExports()
    {
        store({"Apple", "", "苹果", "", ""});
        store({"pear", "", "梨", "", ""});
        QVERIFY(exportTo(file("first.apkg")).ok);
        book->remove("Apple");
        store({"apple", "", "苹果（新）", "", ""});
        QVERIFY(exportTo(file("second.apkg")).ok);

        const QString select = QStringLiteral("SELECT guid FROM notes ORDER BY guid");
        const QStringList first = rowsOn(unpack(file("first.apkg"), file("a")) + "/collection.anki2", select);
        const QStringList second = rowsOn(unpack(file("second.apkg"), file("b")) + "/collection.anki2", select);
        QCOMPARE(first.size(), 2);
        QCOMPARE(first, second);
        QCOMPARE(noteGuid("Apple"), noteGuid("apple"));
        QVERIFY(noteGuid("apple") != noteGuid("pear"));
        QVERIFY(noteGuid("café") != noteGuid("cafe"));
    }

    // Awkward texts come back unchanged from all three formats.
    void awkwardWordsSurviveEveryFormat_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("meaning");
        QTest::newRow("tab") << "tab\there" << "含\t制表符";
        QTest::newRow("newline") << "two\nlines" << "第一行\n第二行";
        QTest::newRow("quotes") << "say \"cheese\"" << "\"引号\"";
        QTest::newRow("markup") << "<b>bold</b>" << "<i>不是</i>标记";
        QTest::newRow("ampersand") << "R&D &amp;" << "研发 & 开发";
        QTest::newRow("emoji") << "🍎 apple" << "苹果 🍏";
        QTest::newRow("200 characters") << awkwardLong() << awkwardLong();
        QTest::newRow("comment sign") << "#hashtag" << "#标签";
        QTest::newRow("comma") << "well, well" << "好, 好";
    }
    void awkwardWordsSurviveEveryFormat()
    {
        QFETCH(QString, word);
        QFETCH(QString, meaning);
        const Word w{word, "ˈtest", meaning, "Example with " + word + ".\n第二句。", "Context: " + word};
        store(w);

        QVERIFY(exportTo(file("awkward.apkg")).ok);
        const QList<QStringList> notes = packageFields(unpack(file("awkward.apkg"), file("apkg")) + "/collection.anki2");
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes.first(), (QStringList{w.word, w.phonetic, w.meaning, w.examples, w.context, ""}));

        QVERIFY(exportTo(file("awkward.txt")).ok);
        const AnkiText text = readAnkiText(file("awkward.txt"));
        QCOMPARE(text.headers.value("separator"), QStringLiteral("tab"));
        QCOMPARE(text.headers.value("html"), QStringLiteral("true"));
        QCOMPARE(text.headers.value("notetype"), QStringLiteral("青笺单词"));
        QCOMPARE(text.headers.value("deck"), QStringLiteral("青笺生词本"));
        QCOMPARE(text.records.size(), 1);
        const QStringList record = text.records.first();
        QCOMPARE(record.size(), text.columns.size());
        QStringList fields;
        for (const QString &name : Fields)
            fields << htmlToText(record.at(text.columns.indexOf(name)));
        QCOMPARE(fields, (QStringList{w.word, w.phonetic, w.meaning, w.examples, w.context, ""}));
        QCOMPARE(record.at(text.headers.value("guid column").toInt() - 1), noteGuid(w.word));
        QCOMPARE(record.at(text.headers.value("tags column").toInt() - 1), QStringLiteral("pelorin pelorin::新词"));

        QVERIFY(exportTo(file("awkward.csv")).ok);
        const QList<QStringList> rows = parseDelimited(QString::fromUtf8(pelorin::test::readFile(file("awkward.csv"))), u',');
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0), (QStringList{"Word", "Phonetic", "Meaning", "Examples", "Context", "Audio", "Tags", "GUID"}));
        QCOMPARE(rows.at(1), (QStringList{w.word, w.phonetic, w.meaning, w.examples, w.context, "",
                                          "pelorin pelorin::新词", noteGuid(w.word)}));
    }

    // Which words: all of them, the due ones, or those stored since the last export, which is
    // remembered by the word book.
    void chosenWordsAndTheRememberedExport()
    {
        store({"old", "", "旧", "", ""}, 7200);
        store({"later", "", "后来", "", ""}, 3600);
        // "later" is not due until tomorrow.
        QVERIFY(execOn(file("wordbook.db"), {QStringLiteral("UPDATE words SET next_review = %1 WHERE word = 'later'")
                                                 .arg(QDateTime::currentSecsSinceEpoch() + 86400)}));
        QCOMPARE(book->lastExportTime(), 0);

        const auto exportedWords = [this](const QString &path) {
            QStringList words;
            for (const QStringList &row : parseDelimited(QString::fromUtf8(pelorin::test::readFile(path)), u',').mid(1))
                words << row.first();
            return words;
        };
        // Before any export, every word is new.
        QVERIFY(exportTo(file("new.csv"), ExportWords::SinceLastExport).ok);
        QCOMPARE(exportedWords(file("new.csv")), (QStringList{"old", "later"}));
        QVERIFY(book->lastExportTime() >= QDateTime::currentSecsSinceEpoch() - 5);
        QVERIFY(exportTo(file("due.csv"), ExportWords::Due).ok);
        QCOMPARE(exportedWords(file("due.csv")), QStringList{"old"});

        const WordBookExportResult none = exportTo(file("none.csv"), ExportWords::SinceLastExport);
        QVERIFY(!none.ok);
        QCOMPARE(none.error, QStringLiteral("没有可导出的生词：上次导出后没有新加入的生词"));
        QVERIFY(!QFile::exists(file("none.csv")));

        store({"fresh", "", "新", "", ""}, 0);
        QVERIFY(exportTo(file("fresh.csv"), ExportWords::SinceLastExport).ok);
        QCOMPARE(exportedWords(file("fresh.csv")), QStringList{"fresh"});
        QVERIFY(exportTo(file("all.txt"), ExportWords::All).ok);
        QCOMPARE(readAnkiText(file("all.txt")).records.size(), 3);
    }

    // Nothing to export, a format we do not write, a folder that is not there, and an export
    // that fails half-way: each says why, and no file (or no changed file) is left behind.
    void failuresWriteNothing()
    {
        const WordBookExportResult empty = exportTo(file("empty.apkg"));
        QCOMPARE(empty.error, QStringLiteral("没有可导出的生词：生词本是空的"));
        QVERIFY(!QFile::exists(file("empty.apkg")));

        store({"word", "", "词", "", ""});
        store({"second", "", "第二", "", ""}, 60);
        const WordBookExportResult unknown = exportTo(file("words.json"));
        QCOMPARE(unknown.error, QStringLiteral("不支持的导出格式：words.json（可用 .apkg、.txt 或 .csv）"));

        const QString missing = file("no-such-folder/words.apkg");
        const WordBookExportResult unwritable = exportTo(missing);
        QVERIFY(!unwritable.ok);
        QVERIFY2(unwritable.error.startsWith(QStringLiteral("无法写入 %1：").arg(QDir::toNativeSeparators(missing))) &&
                     unwritable.error.size() > QStringLiteral("无法写入 %1：").arg(missing).size(),
                 qPrintable(unwritable.error));
        QVERIFY(!QFileInfo::exists(file("no-such-folder")));

        // The audio of the second word fails: the earlier export stays as it was.
        QVERIFY(exportTo(file("kept.txt")).ok);
        const QByteArray before = pelorin::test::readFile(file("kept.txt"));
        const WordBookExportResult halfWay = exportTo(file("kept.txt"), ExportWords::All, [](const QString &word) {
            return word == "second" ? WordAudio{false, {}, {}, QStringLiteral("合成失败")}
                                    : WordAudio{true, QByteArray("RIFF"), QStringLiteral("v"), {}};
        });
        QCOMPARE(halfWay.error, QStringLiteral("「second」的发音生成失败：合成失败"));
        QCOMPARE(pelorin::test::readFile(file("kept.txt")), before);
        QVERIFY(!QFileInfo::exists(file("kept.txt.media")));
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files),
                 (QStringList{"kept.txt", "wordbook.db"}));
    }

    // A .txt or .csv with audio: the files go beside it for Anki's media folder, named by word and voice.
    void audioBesideATextFile()
    {
        store({"hello", "", "你好", "", ""});
        const WordBookExportResult result = exportTo(file("hello.csv"), ExportWords::All, [](const QString &) {
            return WordAudio{true, QByteArray("RIFF....WAVE"), QStringLiteral("espeak-ng/en"), {}};
        });
        QVERIFY(result.ok);
        QCOMPARE(result.mediaFolder, file("hello.csv.media"));
        const QString name = audioFileName("hello", "espeak-ng/en");
        QVERIFY(name.startsWith("pelorin-") && name.endsWith(".wav"));
        QVERIFY(name != audioFileName("hello", "espeak-ng/cmn"));
        QCOMPARE(pelorin::test::readFile(result.mediaFolder + "/" + name), QByteArray("RIFF....WAVE"));
        const QList<QStringList> rows = parseDelimited(QString::fromUtf8(pelorin::test::readFile(file("hello.csv"))), u',');
        QCOMPARE(rows.at(1).at(5), QStringLiteral("[sound:%1]").arg(name));
    }
};

PELORIN_TEST_GUILESS_MAIN(TestWordBookExport)

#include "tst_wordbookexport.moc"
