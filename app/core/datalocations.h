#pragma once

#include <QString>

namespace pelorin {

// Where the program finds its model files and keeps its databases. Every path is local.

QString applicationDir();
QString modelsDir();              // may name a folder that does not exist yet
QString modelFilePath();          // may name a file that does not exist
QString bundledDictionaryPath();  // models/dict/pelorin.db; creates models/dict
QString dictionaryPath();         // the dictionary file to open
QString userDataDir();            // created if missing

// Tests stand in for the executable's folder, so the model search runs against a folder they
// built; an empty path returns to the real application folder.
void setApplicationDirForTesting(const QString &path);

} // namespace pelorin
