#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace pelorin {

class WordBook;

// The file formats, chosen by the file's extension.
enum class ExportFormat { AnkiPackage, AnkiText, Csv };
// ".apkg", ".txt" or ".csv" in any letter case; nothing for any other name.
std::optional<ExportFormat> exportFormatFor(const QString &path);

enum class ExportWords {
    All,
    Due,             // due for review now
    SinceLastExport, // first stored since the last export (all words before the first one)
};

struct WordBookExportOptions
{
    QString path;
    QString deckName;     // empty: "青笺生词本"
    ExportWords words = ExportWords::All;
    bool withAudio = false;
};

// One word read aloud into a WAV file's bytes; voice names the voice, so that the file's name
// changes with it.
struct WordAudio
{
    bool ok = false;
    QByteArray wav;
    QString voice;
    QString error;
};
using WordAudioMaker = std::function<WordAudio(const QString &word)>;
// Told after each word's audio (done of total); false cancels the export.
using ExportProgress = std::function<bool(int done, int total)>;

struct WordBookExportResult
{
    bool ok = false;
    int notes = 0;          // words written
    int audioFiles = 0;
    QString mediaFolder;    // beside a .txt or .csv, where its audio files went
    QString error;          // why nothing was written
};

// Writes the chosen words to the file in the format its extension names. The file appears whole
// or not at all: it is written beside the target and renamed over it when complete, and an
// earlier file of that name stays until then. With audio, each word is read aloud by
// makeAudio into "pelorin-<hash of word and voice>.wav"; the package carries the files, while
// a .txt or .csv gets them in the folder "<file name>.media" beside it (for Anki's
// collection.media). After a successful export the word book remembers its time.
WordBookExportResult exportWordBook(WordBook &book, const WordBookExportOptions &options,
                                    const WordAudioMaker &makeAudio = {}, const ExportProgress &progress = {});

// Why an export of these words writes nothing when there are none.
QString nothingToExportMessage(ExportWords words);

// "pelorin-" and the first 16 hex digits of the SHA-1 of voice and word, then ".wav".
QString audioFileName(const QString &word, const QString &voice);

// The default deck name and the name a given one is cleaned to (no control characters, trimmed).
QString exportDeckName(const QString &requested);

} // namespace pelorin
