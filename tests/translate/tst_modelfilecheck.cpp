#include "translate/hymtengine.h"
#include "translate/modelfilecheck.h"
#include "tests/support/gguf/ggufmodel.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

using namespace pelorin;

namespace {

// The byte token <0x41> as the vocabulary numbers it: <unk>, <s>, </s>, then the 256 bytes.
constexpr int tokenOfA = 3 + 0x41;

// Malformed models that make llama.cpp abort (assert, then abort()) while loading the file or at
// the first decode. Each is the tiny random model with one piece of damage.
struct Damage
{
    const char *name;
    std::vector<gguf::MetaValue> metadata;
    std::map<int, std::string> tokenTexts;
};

std::vector<Damage> damages()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return {
        {"duplicate-token.gguf", {}, {{tokenOfA, "<0x40>"}}},   // one bit flipped: 0x41 -> 0x40
        {"no-blocks.gguf", {{"llama.block_count", uint32_t(0)}}, {}},
        {"huge-blocks.gguf", {{"llama.block_count", uint32_t(1) << 20}}, {}},
        {"bert-tokenizer.gguf", {{"tokenizer.ggml.model", std::string("bert")}}, {}},
        {"alignment-1.gguf", {{"general.alignment", uint32_t(1)}}, {}},
        {"alignment-8.gguf", {{"general.alignment", uint32_t(8)}}, {}},
        {"rope-scaling.gguf", {{"llama.rope.scaling.type", std::string("pelorin")}}, {}},
        {"dense-experts.gguf", {{"llama.expert_used_count", uint32_t(2)}}, {}},
        {"eps-nan.gguf", {{"llama.attention.layer_norm_rms_epsilon", nan}}, {}},
        {"eps-negative.gguf", {{"llama.attention.layer_norm_rms_epsilon", -1.0f}}, {}},
    };
}

bool writeDamaged(const QString &path, const Damage &damage)
{
    gguf::ModelRecipe recipe;
    recipe.metadata = damage.metadata;
    recipe.tokenTexts = damage.tokenTexts;
    std::string error;
    const bool ok = gguf::writeModel(path.toStdString(), recipe, &error);
    if (!ok)
        qWarning("%s", error.c_str());
    return ok;
}

} // namespace

class ModelFileCheckTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString good() const { return dir.filePath(QStringLiteral("good.gguf")); }

private slots:
    void initTestCase()
    {
        setModelCheckProgramForTesting(QStringLiteral(PELORIN_MODELCHECK));
        QVERIFY(dir.isValid());
        QVERIFY(gguf::writeModel(good().toStdString(), gguf::ModelRecipe{}));
        for (const Damage &d : damages())
            QVERIFY2(writeDamaged(dir.filePath(QString::fromLatin1(d.name)), d), d.name);
    }

    // Each damaged file ends in the failure text while this process lives on, and a good model
    // loads afterwards in the same engine.
    void damagedModelsFailWithoutEndingTheProcess_data()
    {
        QTest::addColumn<QString>("file");
        for (const Damage &d : damages())
            QTest::newRow(d.name) << QString::fromLatin1(d.name);
    }
    void damagedModelsFailWithoutEndingTheProcess()
    {
        QFETCH(QString, file);
        HyMtEngine engine;
        QSignalSpy ready(&engine, &HyMtEngine::readyChanged);
        QVERIFY(!engine.loadModel(dir.filePath(file)));
        QVERIFY(!engine.isReady());
        QCOMPARE(ready.size(), 1);
        QVERIFY2(engine.status().startsWith(QStringLiteral("模型加载失败：%1（").arg(file)), qPrintable(engine.status()));
        QVERIFY(engine.status().endsWith(QStringLiteral("）")));

        QSignalSpy answered(&engine, &HyMtEngine::translateFinished);
        TranslateRequest request;
        request.text = QStringLiteral("hello");
        engine.translate(request);
        QCOMPARE(answered.size(), 1);
        QCOMPARE(answered.at(0).at(0).value<TranslateResult>().error, engine.status());

        QVERIFY(engine.loadModel(good()));
        QVERIFY(engine.isReady());
    }

    // An abort is reported with what llama.cpp said, and the verdict is kept: the next check of
    // the unchanged file needs no trial program, a changed file is tried again.
    void verdictIsRememberedByFileIdentity()
    {
        const QString bad = dir.filePath(QStringLiteral("remembered.gguf"));
        QVERIFY(writeDamaged(bad, damages().at(8)));   // NaN epsilon: aborts only when decoding

        const ModelCheckVerdict first = ModelFileCheck(QStringLiteral(PELORIN_MODELCHECK), modelCheckVerdictFile()).check(bad);
        QVERIFY(!first.safe);
        QVERIFY2(first.reason.contains(QStringLiteral("llama.cpp")), qPrintable(first.reason));
        QVERIFY(first.reason.size() <= 180);

        const ModelFileCheck noTrial(dir.filePath(QStringLiteral("no-such-program")), modelCheckVerdictFile());
        QCOMPARE(noTrial.check(bad).safe, false);
        QCOMPARE(noTrial.check(bad).reason, first.reason);

        QVERIFY(gguf::writeModel(bad.toStdString(), gguf::ModelRecipe{}));
        QFile f(bad);
        QVERIFY(f.open(QIODevice::Append));
        f.write("tail");   // another size even if the clock did not move
        f.close();
        QVERIFY(noTrial.check(bad).safe);
        QVERIFY(ModelFileCheck(QStringLiteral(PELORIN_MODELCHECK), modelCheckVerdictFile()).check(good()).safe);
    }

    // A trial killed by a fault of the engine on this processor is reported as that, with the
    // signal, and tried again next time; an abort stays the file's fault and is remembered.
    void trialEndedBySignal_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("remembered");
        QTest::newRow("illegal instruction") << "ILL" << "SIGILL" << false;
        QTest::newRow("segmentation fault") << "SEGV" << "SIGSEGV" << false;
        QTest::newRow("bus error") << "BUS" << "SIGBUS" << false;
        QTest::newRow("abort") << "ABRT" << "文件已损坏或不受支持" << true;
    }
    void trialEndedBySignal()
    {
        QFETCH(QString, signal);
        QFETCH(QString, reason);
        QFETCH(bool, remembered);
        const QString checker = dir.filePath("dies-of-" + signal);
        QVERIFY(test::writeFile(checker, ("#!/bin/sh\nkill -s " + signal + " $$\n").toUtf8()));
        QVERIFY(QFile::setPermissions(checker, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const QString model = dir.filePath("model-" + signal + ".gguf");
        QVERIFY(gguf::writeModel(model.toStdString(), gguf::ModelRecipe{}));
        const QString verdicts = dir.filePath("verdicts-" + signal + ".json");

        const ModelCheckVerdict verdict = ModelFileCheck(checker, verdicts).check(model);
        QVERIFY(!verdict.safe);
        QVERIFY2(verdict.reason.contains(reason), qPrintable(verdict.reason));
        if (!remembered)
            QVERIFY2(!verdict.reason.contains("损坏或不受支持"), qPrintable(verdict.reason));
        // The good program's answer counts next time only where nothing was remembered.
        QCOMPARE(ModelFileCheck(QStringLiteral(PELORIN_MODELCHECK), verdicts).check(model).safe, !remembered);
    }

    // Quitting while a load waits for its trial ends it at once; nothing is remembered. (The
    // tiny model's trial can end within the first poll, so the quit is already there at the start.)
    void cancelledTrialIsNotRemembered()
    {
        const QString fresh = dir.filePath(QStringLiteral("fresh.gguf"));
        QVERIFY(gguf::writeModel(fresh.toStdString(), gguf::ModelRecipe{}));
        const ModelFileCheck check(QStringLiteral(PELORIN_MODELCHECK), modelCheckVerdictFile());
        const ModelCheckVerdict cancelled = check.check(fresh, [] { return true; });
        QVERIFY(!cancelled.safe);
        QVERIFY(check.check(fresh).safe);
    }
};

PELORIN_TEST_GUILESS_MAIN(ModelFileCheckTest)
#include "tst_modelfilecheck.moc"
