#pragma once

#include "dict/dicttypes.h"
#include "store/wordrecord.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

namespace pelorin {

// The words the user is learning, with note, example sentences and review state, in the SQLite
// file "wordbook.db". Each instance has its own named connection, used on the GUI thread only.
// While the store is closed every query returns its empty value and every write returns false.
class WordBook : public QObject
{
    Q_OBJECT

public:
    explicit WordBook(QObject *parent = nullptr);
    ~WordBook() override;

    // Opens or creates the database and brings an older table up to the current columns.
    bool open(const QString &path);
    QString statusText() const { return status; }

    int wordCount() const;
    int dueCount() const;
    // Words are trimmed and matched without regard to (ASCII) letter case.
    bool contains(const QString &word) const;
    WordRecord find(const QString &word) const;       // a default record when not stored
    QList<WordRecord> allWords() const;               // earliest next_review first
    QList<WordRecord> dueWords(int limit) const;      // due rows, earliest first

    // Adds the entry, or refreshes its dictionary data keeping review progress, examples and,
    // when `note` is empty, the stored note. A new word is due at once.
    bool addFromEntry(const DictEntry &entry, const QString &note);
    // Inserts or updates one row; an existing row keeps its word form and created_at.
    bool upsert(const WordRecord &record);
    bool remove(const QString &word);                 // true also when nothing matched
    bool setExamples(const QString &word, const QString &examples);  // true only if a row changed
    bool setNote(const QString &word, const QString &note);          // true also when nothing matched
    // Applies one review answer ("记得了" when remembered, else "忘记了").
    bool review(const QString &word, bool remembered);

    // Words first stored at or after the time (seconds since the epoch), earliest first.
    QList<WordRecord> addedSince(qint64 time) const;

    // The sentence or selection a word was looked up from, kept beside the word (not in its
    // row) and dropped with it. Setting an empty context keeps the stored one.
    bool setContext(const QString &word, const QString &context);
    QString contextOf(const QString &word) const;
    // Every stored context, by the word's key (wordKey).
    QHash<QString, QString> contexts() const;

    // When the word book was last exported, 0 when never.
    qint64 lastExportTime() const;
    bool setLastExportTime(qint64 time);

    // Words are one row whatever their ASCII letter case, as the table's NOCASE collation has it.
    static QString wordKey(const QString &word);

Q_SIGNALS:
    // After every successful write; the store has already refreshed its status line.
    void changed();

private:
    bool ensureSchema(QString *error);
    void ensureColumn(const QString &name, const QString &declaration);
    void updateStatus();
    // Sets one text column of a stored word; with onlyChangedRows, a word that is not stored
    // counts as a failure and sends no signal.
    bool updateText(const QString &column, const QString &word, const QString &value, bool onlyChangedRows);

    const QString connectionName;
    QString dbPath;
    QString status;
    bool isOpen = false;
};

} // namespace pelorin
