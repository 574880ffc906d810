#pragma once

#include "store/export/wordbookexport.h"

namespace pelorin {

// A word read aloud by the process-wide voice, for an export with audio.
WordAudio speechAudioOf(const QString &word);

// pelorin --export-wordbook: exports the user's word book ("wordbook.db" in the user data
// folder) as the options say, and reports on the console. Status 0 when the file was written,
// 1 when nothing was (the reason on standard error).
int runWordBookExportCommand(const WordBookExportOptions &options);

// What the user is told after an export: how many words went where, and where the audio went.
QString exportSummary(const WordBookExportOptions &options, const WordBookExportResult &result);

} // namespace pelorin
