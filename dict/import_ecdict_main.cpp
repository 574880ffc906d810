// pelorin-import-ecdict: the window's dictionary import from the command line.
//
//   pelorin-import-ecdict SOURCE [TARGET]
//
// SOURCE is ECDICT's ecdict.csv or an SQLite file with an `entries` table; TARGET defaults to the
// dictionary file Pelorin opens first (models/dict/pelorin.db beside the executable). The same
// importer writes TARGET.importing, which then replaces TARGET in one rename, so a failed import
// leaves the previous dictionary as it was. A running Pelorin picks the new file up when it next
// opens its dictionary.

#include "app/core/datalocations.h"
#include "dict/dictionaryimport.h"
#include "dict/ecdictimporter.h"
#include "dict/importfilelock.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);

    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.size() > 2 || args.first().startsWith(QLatin1Char('-'))) {
        err << "usage: pelorin-import-ecdict SOURCE [TARGET]\n"
               "  SOURCE  ECDICT's ecdict.csv (" << pelorin::ecdictDownloadAddress
            << "), or an SQLite file with an entries table\n"
               "  TARGET  the dictionary to write (default: " << pelorin::bundledDictionaryPath() << ")\n";
        return 2;
    }
    const QString source = args.at(0);
    const QString target = QFileInfo(args.size() > 1 ? args.at(1) : pelorin::bundledDictionaryPath())
                               .absoluteFilePath();
    const QString temp = pelorin::importTemporaryPath(target);
    // Held until the new file is in place, so that a Pelorin starting meanwhile leaves it alone.
    pelorin::ImportFileLock tempLock;
    QString lockError;
    if (!tempLock.acquire(temp, &lockError)) {
        err << lockError << '\n';
        return 1;
    }

    bool ok = false;
    QString message;
    pelorin::EcdictImporter importer;
    QObject::connect(&importer, &pelorin::EcdictImporter::progress, [&err](qlonglong imported) {
        err << QStringLiteral("导入中… %1 词条").arg(imported) << '\n';
        err.flush();
    });
    QObject::connect(&importer, &pelorin::EcdictImporter::finished,
                     [&ok, &message](bool success, const QString &text) {
                         ok = success;
                         message = text;
                     });
    importer.importFile(source, temp);

    const pelorin::ImportOutcome outcome = pelorin::completeImport(ok, message, temp, target);
    QTextStream(outcome.ok ? stdout : stderr) << outcome.text << '\n';
    return outcome.ok ? 0 : 1;
}
