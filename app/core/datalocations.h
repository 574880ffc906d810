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

// Folders searched after modelsDir(), for a program installed from a package: the models the
// package ships (<prefix>/share/pelorin/models) and the user's own folder
// (~/.local/share/Pelorin/models), where model and dictionary files go without root.
QString installedModelsDir();
QString userModelsDir();
// The same folder as the user sees it in a message: under the home folder it starts with "~".
QString userModelsDirForDisplay();
// modelsDir() and the two folders above, in that order, each once, keeping only folders that can
// be read: a file, an unreadable folder or a link loop in their place is skipped.
QStringList modelSearchFolders();
// The "ocr" folder of the first searched folder that holds the PP-OCRv4 detection model, else
// that of modelsDir().
QString ocrModelsDir();

// Tests stand in for the executable's folder, so the model search runs against a folder they
// built; an empty path returns to the real application folder.
void setApplicationDirForTesting(const QString &path);

} // namespace pelorin
