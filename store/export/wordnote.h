#pragma once

#include "store/wordrecord.h"

#include <QString>
#include <QStringList>

namespace pelorin {

// One word of the word book as a note of the exported deck. The texts are plain text; each
// format escapes them its own way.
struct WordNote
{
    QString guid;        // the same for the same word in every export (noteGuid)
    QString word;
    QString phonetic;
    QString meaning;     // the Chinese meaning of the entry the word was added from
    QString examples;    // generated example sentences
    QString context;     // the sentence or selection it was looked up from
    QString audioFile;   // the media file's name, empty without audio
    QStringList tags;    // "pelorin" and the word's level
    qint64 created = 0;  // seconds since the epoch
    qint64 modified = 0;
};

// The note type's fields, in order.
QStringList wordNoteFieldNames();

// Derived from the word alone, with its ASCII letters folded as the word book folds them, so
// exporting again lets Anki update its copy of the note instead of adding a second one.
// Ten characters of Anki's own 91-character alphabet.
QString noteGuid(const QString &word);

// Where the word stands in its review: 新词 never reviewed, 学习中 an interval under a week,
// 复习中 under three weeks, 已掌握 from three weeks on; as a tag below "pelorin".
QString levelTag(const WordRecord &record);

WordNote wordNote(const WordRecord &record, const QString &context);

// Anki keeps fields as HTML: the text with &, <, >, " escaped and its line breaks as <br>.
QString fieldHtml(const QString &text);
// The fields in wordNoteFieldNames() order, as HTML, the audio as a [sound:…] reference.
QStringList noteFieldsHtml(const WordNote &note);

} // namespace pelorin
