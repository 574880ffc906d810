#include "tests/support/testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace pelorin::test;

// The Debian package, made by CPack from this build tree as scripts/package makes it from a
// release build, then opened up and checked as a user's machine and Debian's tools see it.
class TestPackage : public QObject
{
    Q_OBJECT

    QTemporaryDir work;
    QString deb;
    QString tree;

    // CPack, dpkg-deb and lintian on a package of some 30 MB, on a busy machine.
    static constexpr int kToolMs = 600000;

    // Only what a fresh login has: no build tree, no library path.
    static QProcessEnvironment bareEnvironment(const QString &home)
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        env.insert(QStringLiteral("HOME"), home);
        return env;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        const ProgramRun made = runProgram(QStringLiteral("cpack"),
                             {"-G", "DEB", "--config", QStringLiteral(PELORIN_BUILD_ROOT "/CPackConfig.cmake"),
                              "-B", work.path() + "/out"},
                                             kToolMs);
        QVERIFY2(made.finished && made.exitCode == 0, qPrintable(made.out + made.err));
        const QStringList debs = QDir(work.path() + "/out").entryList({"pelorin_*.deb"}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        deb = work.path() + "/out/" + debs.first();
        QVERIFY2(QRegularExpression("^pelorin_0\\.1\\.0~mvp-1_amd64\\.deb$").match(debs.first()).hasMatch(),
                 qPrintable(debs.first()));

        tree = work.path() + "/tree";
        const ProgramRun extracted = runProgram(QStringLiteral("dpkg-deb"), {"-x", deb, tree}, kToolMs);
        QVERIFY2(extracted.finished && extracted.exitCode == 0, qPrintable(extracted.err));
        qInfo("package: %lld bytes", QFileInfo(deb).size());
    }

    void layout_data()
    {
        QTest::addColumn<QString>("path");
        for (const char *path : {"usr/bin/pelorin", "usr/lib/pelorin/pelorin-modelcheck",
                                 "usr/lib/pelorin/libllama.so.0", "usr/lib/pelorin/libggml.so.0",
                                 "usr/lib/pelorin/libggml-base.so.0", "usr/lib/pelorin/libggml-cpu-x64.so",
                                 "usr/lib/pelorin/libggml-cpu-haswell.so", "usr/lib/pelorin/libggml-cpu-skylakex.so",
                                 "usr/lib/pelorin/libonnxruntime.so.1",
                                 "usr/share/pelorin/models/ocr/ch_PP-OCRv4_det_infer.onnx",
                                 "usr/share/pelorin/models/ocr/ch_PP-OCRv4_rec_infer.onnx",
                                 "usr/share/pelorin/models/ocr/ch_ppocr_mobile_v2.0_cls_infer.onnx",
                                 "usr/share/pelorin/models/ocr/ppocr_keys_v1.txt",
                                 "usr/share/applications/" PELORIN_APP_ID ".desktop",
                                 "usr/share/icons/hicolor/16x16/apps/" PELORIN_APP_ID ".png",
                                 "usr/share/icons/hicolor/48x48/apps/" PELORIN_APP_ID ".png",
                                 "usr/share/icons/hicolor/256x256/apps/" PELORIN_APP_ID ".png",
                                 "usr/share/icons/hicolor/scalable/apps/" PELORIN_APP_ID ".svg",
                                 "usr/share/dbus-1/services/" PELORIN_APP_ID ".service",
                                 "usr/share/man/man1/pelorin.1.gz", "usr/share/doc/pelorin/copyright",
                                 "usr/share/doc/pelorin/changelog.Debian.gz"})
            QTest::newRow(path) << QString::fromLatin1(path);
    }
    void layout()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo(tree + "/" + path).isFile(), qPrintable(path));
    }

    void nothingInTheSystemsLibraryFolders()
    {
        QDirIterator it(tree, QDir::Files | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next().mid(tree.size() + 1);
            QVERIFY2(path.startsWith("usr/bin/") || path.startsWith("usr/lib/pelorin/")
                         || path.startsWith("usr/share/"),
                     qPrintable(path));
        }
    }

    // What is shipped runs on any x86-64: the CPU backend is picked at run time from variants
    // (the package has no build of the development machine's own processor), and none of them
    // holds ggml's AMX kernels, which crash on processors with AMX.
    void engineRunsOnAnyProcessor()
    {
        const QStringList variants = QDir(tree + "/usr/lib/pelorin").entryList({"libggml-cpu-*.so"}, QDir::Files);
        QVERIFY2(variants.contains("libggml-cpu-x64.so") && variants.size() >= 8, qPrintable(variants.join(' ')));
        QVERIFY(!QFileInfo::exists(tree + "/usr/lib/pelorin/libggml-cpu-sapphirerapids.so"));
        QStringList libraries = QDir(tree + "/usr/lib/pelorin").entryList({"libggml*"}, QDir::Files);
        for (const QString &library : libraries) {
            const ProgramRun dump = runProgram(QStringLiteral("objdump"), {"-d", tree + "/usr/lib/pelorin/" + library}, kToolMs);
            QVERIFY2(dump.finished && dump.exitCode == 0, qPrintable(library + dump.err));
            static const QRegularExpression amx(QStringLiteral("\\s(ldtilecfg|tileloadd|tileloaddt1|tilestored|tilezero|tdpb[su][su]d|tdpbf16ps)\\s"));
            QVERIFY2(!amx.match(dump.out).hasMatch(), qPrintable(library + ": " + amx.match(dump.out).captured(0)));
        }
    }

    void starterDictionaryComesWithItsLicence()
    {
        if (QStringLiteral(PELORIN_CC_CEDICT_DATA).isEmpty())
            QSKIP("no CC-CEDICT data in this build: the package has no starter dictionary");
        QVERIFY(QFileInfo(tree + "/usr/share/pelorin/models/dict/pelorin.db").size() > 1000000);
        QFile copyright(tree + "/usr/share/doc/pelorin/copyright");
        QVERIFY(copyright.open(QIODevice::ReadOnly));
        const QByteArray text = copyright.readAll();
        for (const char *needle : {"Files: usr/share/pelorin/models/dict/*", "License: CC-BY-SA-4.0",
                                   "Copyright: 2023-2026 The ggml authors", "Copyright: Microsoft Corporation",
                                   "License: Apache-2.0"})
            QVERIFY2(text.contains(needle), needle);
    }

    // The extracted program runs from its own tree: the run path finds the libraries beside it.
    void extractedTreeRunsWithoutTheBuildTree()
    {
        QTemporaryDir home;
        const ProgramRun version = runProgram(tree + "/usr/bin/pelorin", {"--version"}, 30000, bareEnvironment(home.path()));
        QVERIFY2(version.finished && version.exitCode == 0, qPrintable(version.err));
        QCOMPARE(version.out, QStringLiteral("Pelorin 0.1.0-mvp\n"));

        const ProgramRun ldd = runProgram(QStringLiteral("ldd"), {tree + "/usr/bin/pelorin"}, 30000, bareEnvironment(home.path()));
        QVERIFY(ldd.finished && ldd.exitCode == 0);
        QVERIFY2(!ldd.out.contains("not found"), qPrintable(ldd.out));
        for (const char *lib : {"libllama.so.0", "libggml.so.0", "libonnxruntime.so.1"}) {
            const QRegularExpression line(QStringLiteral("%1 => (\\S+)").arg(QRegularExpression::escape(lib)));
            const QString resolved = QDir::cleanPath(line.match(ldd.out).captured(1));
            QVERIFY2(resolved.startsWith(tree + "/usr/lib/pelorin/"), qPrintable(QString(lib) + " => " + resolved));
        }
        QVERIFY2(!ldd.out.contains(PELORIN_BUILD_ROOT) && !ldd.out.contains("/.cache/pelorin/"), qPrintable(ldd.out));
    }

    // Started as a user starts it: the model in ~/.local/share/Pelorin/models is found, and the
    // trial program from /usr/lib/pelorin tries it (its verdict is written under ~/.config).
    void installedProgramFindsTheUsersModel()
    {
        QTemporaryDir home;
        const QString models = home.path() + "/.local/share/Pelorin/models";
        QVERIFY(QDir().mkpath(models));
        QVERIFY(QFile::copy(QStringLiteral(PELORIN_TEST_GGUF_DIR "/tiny.gguf"), models + "/tiny.gguf"));

        QProcessEnvironment env = bareEnvironment(home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(tree + "/usr/bin/pelorin", QStringList());
        QVERIFY(program.waitForStarted());

        const QString verdicts = home.path() + "/.config/Pelorin/Pelorin/model-checks.json";
        auto verdict = [&] {
            QFile f(verdicts);
            return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
        };
        const bool tried = QTest::qWaitFor([&] { return verdict().contains(models + "/tiny.gguf"); }, 60000);
        const bool running = program.state() == QProcess::Running;
        program.terminate();
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished();
        }
        QVERIFY2(running, qPrintable(program.readAllStandardError()));
        QVERIFY2(tried, qPrintable(QJsonDocument(verdict()).toJson() + program.readAllStandardError()));
        QCOMPARE(verdict().value(models + "/tiny.gguf").toObject().value("safe").toBool(), true);
        // The installed program's own folder is the user's: nothing was made beside /usr/bin.
        QVERIFY(QFileInfo(models + "/dict").isDir());
        QVERIFY(!QFileInfo::exists(tree + "/usr/bin/models"));
    }

    void controlFields()
    {
        const ProgramRun fields = runProgram(QStringLiteral("dpkg-deb"), {"-f", deb, "Package", "Version", "Architecture", "Depends",
                                                            "Recommends", "Installed-Size"},
                                             kToolMs);
        QVERIFY(fields.finished && fields.exitCode == 0);
        QVERIFY2(fields.out.contains("Package: pelorin\n"), qPrintable(fields.out));
        QVERIFY2(fields.out.contains("Architecture: amd64\n"), qPrintable(fields.out));
        // Computed from the shared libraries, plus what is run or loaded without being linked.
        for (const char *dep : {"libqt6widgets6", "libtesseract5", "libespeak-ng1", "libssl3", "libc6",
                                "qt6-qpa-plugins", "libqt6sql6-sqlite", "libarchive-tools", "tesseract-ocr-chi-sim"})
            QVERIFY2(fields.out.contains(dep), qPrintable(QString(dep) + " missing in\n" + fields.out));
        QVERIFY2(!fields.out.contains("libllama") && !fields.out.contains("onnxruntime"), qPrintable(fields.out));
        // Wayland's platform and portals, and the CJK font: all three, in the one field.
        QVERIFY2(fields.out.contains("\nRecommends: qt6-wayland, xdg-desktop-portal, fonts-noto-cjk\n"),
                 qPrintable(fields.out));
        qInfo("%s", qPrintable(fields.out.section("Installed-Size:", 1).trimmed().prepend("installed size (KiB): ")));
    }

    void desktopEntryIsValid()
    {
        const QString entry = tree + "/usr/share/applications/" PELORIN_APP_ID ".desktop";
        const ProgramRun validate = runProgram(QStringLiteral("desktop-file-validate"), {entry}, 30000);
        QVERIFY2(validate.finished && validate.exitCode == 0, qPrintable(validate.out + validate.err));
        QVERIFY2(!validate.out.contains("error"), qPrintable(validate.out));
        const QString text = QString::fromUtf8(readFile(entry));
        for (const char *line : {"Categories=Office;Dictionary;Education;", "Name=Pelorin", "Name[zh_CN]=青笺",
                                 "\nExec=pelorin\n", "Icon=" PELORIN_APP_ID "\n",
                                 "Actions=translate-selection;lookup-selection;capture-region;",
                                 "[Desktop Action translate-selection]\nName=Translate the Selection\n"
                                 "Name[zh_CN]=划词翻译\nName[zh_TW]=劃詞翻譯\n"
                                 "Exec=pelorin --translate-selection\nX-KDE-Shortcuts=Ctrl+Shift+T\n",
                                 "Exec=pelorin --lookup-selection\nX-KDE-Shortcuts=Ctrl+Shift+D\n",
                                 "Exec=pelorin --capture-region\nX-KDE-Shortcuts=Ctrl+Shift+O\n"})
            QVERIFY2(text.contains(QString::fromUtf8(line)), line);
        QVERIFY(text.contains("\nComment=") && text.contains("\nComment[zh_CN]="));
    }

    // The bus starts the installed program in the tray when an action is called for while it
    // does not run.
    void dbusActivationStartsTheProgram()
    {
        const QString service = QString::fromUtf8(readFile(tree + "/usr/share/dbus-1/services/" PELORIN_APP_ID ".service"));
        QCOMPARE(service, QStringLiteral("[D-BUS Service]\nName=" PELORIN_APP_ID "\nExec=/usr/bin/pelorin --tray\n"));
    }

    // Every command the desktop may run is one the program accepts: with --version added, an
    // option it did not know would be refused with status 2 instead.
    void installedCommandsAreAccepted()
    {
        QTemporaryDir home;
        const QString entry = QString::fromUtf8(readFile(tree + "/usr/share/applications/" PELORIN_APP_ID ".desktop"));
        const QString service = QString::fromUtf8(readFile(tree + "/usr/share/dbus-1/services/" PELORIN_APP_ID ".service"));
        QStringList commands;
        for (auto m = QRegularExpression("^Exec=(.*)$", QRegularExpression::MultilineOption).globalMatch(entry + service);
             m.hasNext();)
            commands << m.next().captured(1);
        QCOMPARE(commands.size(), 5);
        for (const QString &command : commands) {
            QStringList args = QProcess::splitCommand(command);
            QVERIFY2(QFileInfo(args.first()).fileName() == "pelorin", qPrintable(command));
            args.removeFirst();
            const ProgramRun run = runProgram(tree + "/usr/bin/pelorin", args << "--version", 30000,
                                              bareEnvironment(home.path()));
            QVERIFY2(run.finished && run.exitCode == 0 && run.out == "Pelorin 0.1.0-mvp\n",
                     qPrintable(command + ": " + run.err));
        }
    }

    void lintianFindsNoError()
    {
        const ProgramRun lintian = runProgram(QStringLiteral("lintian"), {"--tag-display-limit", "0", deb}, kToolMs);
        QVERIFY2(lintian.finished, "lintian did not finish");
        const QString report = lintian.out + lintian.err;
        if (!report.trimmed().isEmpty())
            qInfo("lintian:\n%s", qPrintable(report));
        QVERIFY2(!QRegularExpression("(^|\\n)E: ").match(report).hasMatch(), qPrintable(report));
    }
};

PELORIN_TEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
