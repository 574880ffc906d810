#pragma once

// The real program, started as a user starts it: from a program folder of its own (hard links,
// so it finds its model check and its models beside it), with a home of its own.

#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>

#include <filesystem>
#include <system_error>

namespace pelorin::test {

// History rows of a history.db as "kind|source|result", newest first, read through a connection
// of our own.
inline QStringList historyRows(const QString &historyDb)
{
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "test_history_rows");
        db.setDatabaseName(historyDb);
        if (QFileInfo::exists(historyDb) && db.open()) {
            QSqlQuery q("SELECT kind, source, result FROM history ORDER BY id DESC", db);
            while (q.next())
                rows << QStringLiteral("%1|%2|%3").arg(q.value(0).toString(), q.value(1).toString(),
                                                       q.value(2).toString());
        }
    }
    QSqlDatabase::removeDatabase("test_history_rows");
    return rows;
}

class ProgramFolder
{
public:
    // Made under `under`, which should be on the build tree's file system, so the programs can
    // be hard links.
    explicit ProgramFolder(const QString &under)
        : root(under + "/program-XXXXXX")
    {
        QDir().mkpath(bin() + "/models/dict");
        QDir().mkpath(home() + "/runtime");
        QFile::setPermissions(home() + "/runtime",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Puts a program into bin/.
    bool addProgram(const QString &program)
    {
        const QString linked = bin() + '/' + QFileInfo(program).fileName();
        std::error_code failed;
        std::filesystem::create_hard_link(program.toStdWString(), linked.toStdWString(), failed);
        return !failed || QFile::copy(program, linked);
    }

    QString bin() const { return root.filePath("bin"); }
    QString home() const { return root.filePath("home"); }
    QString program(const QString &name = QStringLiteral("pelorin")) const { return bin() + '/' + name; }
    QString historyDb() const { return home() + "/.config/Pelorin/Pelorin/history.db"; }

    // base with this folder's home and runtime folder.
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const
    {
        base.insert("HOME", home());
        base.insert("XDG_CONFIG_HOME", home() + "/.config");
        base.insert("XDG_DATA_HOME", home() + "/.local/share");
        base.insert("XDG_CACHE_HOME", home() + "/.cache");
        base.insert("XDG_RUNTIME_DIR", home() + "/runtime");
        return base;
    }

private:
    QTemporaryDir root;
};

} // namespace pelorin::test
