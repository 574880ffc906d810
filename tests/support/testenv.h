#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

namespace pelorin::test {

// Points HOME and the XDG folders at a fresh temporary folder, turns on QStandardPaths' test
// mode and sets the application identity, so a test never sees the real user's settings or data.
// Runs before the application object exists. Returns the temporary home.
QString isolateUserData();

// The temporary home made by isolateUserData().
QString testHome();

// Whole-file helpers: writeFile creates the folder and replaces the file; readFile gives an
// empty array when the file cannot be read.
bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

// What a child program said. finished is false when it did not start, crashed or ran out of time
// (it is then killed); exitCode is -1 unless it finished.
struct ProgramRun
{
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};
ProgramRun runProgram(const QString &program, const QStringList &args, int timeoutMs = 60000,
                      const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

} // namespace pelorin::test

// QTEST_MAIN and QTEST_GUILESS_MAIN, with the isolation above.
#define PELORIN_TEST_MAIN(TestObject)                                                              \
    QTEST_MAIN_WRAPPER(TestObject, pelorin::test::isolateUserData(); QTEST_MAIN_SETUP())
#define PELORIN_TEST_GUILESS_MAIN(TestObject)                                                      \
    QTEST_MAIN_WRAPPER(TestObject, pelorin::test::isolateUserData();                               \
                       QTEST_QAPP_SETUP(QCoreApplication))
