#pragma once

#include "store/export/wordnote.h"

#include <QList>
#include <QString>

class QIODevice;

namespace pelorin {

// A file that goes into the package's media: its name in the notes, and where it lies now.
struct MediaFile
{
    QString name;
    QString path;
};

// The note type and deck every package carries: their ids stay the same from one export to
// the next, so that Anki finds its earlier copies again.
namespace AnkiDeck {
inline constexpr char NoteTypeName[] = "青笺单词";
inline constexpr char DefaultDeckName[] = "青笺生词本";
qint64 noteTypeId();
qint64 deckId(const QString &deckName);
}

// Writes an Anki package (.apkg) onto the device: "collection.anki2", an SQLite collection of
// schema 11 with one deck of the given name, the note type "青笺单词" with its two card types
// (English → Chinese for every note, Chinese → English for notes with a meaning), one note per
// word; then the "media" map ({} without media) and the media files, numbered from 0.
// The collection is built in a temporary folder of the system's. False with the reason in *error.
bool writeAnkiPackage(QIODevice *device, const QString &deckName, const QList<WordNote> &notes,
                      const QList<MediaFile> &media, QString *error);

// Anki's sort-field text and checksum of a field: the field without HTML, and the first
// 32 bits of its SHA-1 as a number.
QString ankiSortText(const QString &fieldHtml);
qint64 ankiChecksum(const QString &fieldHtml);

} // namespace pelorin
