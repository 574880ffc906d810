// The engine on processors other than the build machine's: the CPU backend is picked at run time
// from variants built for each processor generation, so the model trial runs on an emulated
// older processor, and a quantised model answers on this one whatever it has (AVX-512, AMX).
#include "translate/llamaruntime.h"
#include "translate/modelfilecheck.h"
#include "tests/support/gguf/ggufmodel.h"
#include "tests/support/gguf/testmodels.h"
#include "tests/support/testenv.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gguf.h>
#include <llama.h>

using namespace pelorin;

namespace {

QString tinyModel()
{
    return QStringLiteral(PELORIN_TEST_GGUF_DIR "/tiny.gguf");
}

// How many tensors of the file have this type.
int tensorsOfType(const QString &path, ggml_type type)
{
    gguf_init_params params{true, nullptr};
    gguf_context *gguf = gguf_init_from_file(path.toLocal8Bit().constData(), params);
    if (!gguf)
        return -1;
    int count = 0;
    for (int64_t i = 0; i < gguf_get_n_tensors(gguf); ++i)
        count += gguf_get_tensor_type(gguf, i) == type;
    gguf_free(gguf);
    return count;
}

} // namespace

class TestCpuVariants : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The trial program as built, on emulated processors without AVX-512: one with SSE4.2 only
    // (Nehalem, 2008) and a common AVX2 one (Haswell, like most laptops). It loads the tiny
    // model and decodes a token, exactly as it tries a user's model.
    void modelTrialRunsOnOlderProcessors_data()
    {
        QTest::addColumn<QString>("cpu");
        QTest::newRow("Nehalem (SSE4.2)") << "Nehalem";
        QTest::newRow("Haswell (AVX2)") << "Haswell";
    }
    void modelTrialRunsOnOlderProcessors()
    {
        QFETCH(QString, cpu);
        const QString qemu = QStandardPaths::findExecutable(QStringLiteral("qemu-x86_64"));
        QVERIFY2(!qemu.isEmpty(), "qemu-x86_64 (Debian's qemu-user) is installed by scripts/deps");
        const test::ProgramRun trial =
            test::runProgram(qemu, {"-cpu", cpu, QStringLiteral(PELORIN_MODELCHECK), tinyModel()}, 240000);
        QVERIFY2(trial.finished, qPrintable("the trial died or ran out of time:\n" + trial.err.right(2000)));
        QVERIFY2(trial.exitCode == ModelCheckExit::Loaded, qPrintable(trial.err.right(2000)));
    }

    // A model whose weights are Q4_K_M, the quantisation users download, loads and answers here.
    // The tiny model is widened to rows of 256 so the K-quants apply to its matrices.
    void quantisedModelAnswers()
    {
        QTemporaryDir dir;
        gguf::ModelRecipe recipe = gguf::testModels().front().recipe;   // tiny.gguf: answers "你"
        recipe.shape.embedding = 256;
        recipe.shape.feedForward = 512;
        const QString f32 = dir.filePath("wide.gguf");
        const QString q4 = dir.filePath("wide-Q4_K_M.gguf");
        std::string error;
        QVERIFY2(gguf::writeModel(f32.toStdString(), recipe, &error), error.c_str());

        LlamaRuntime::initializeLibrary();   // the CPU backend the quantiser runs on
        llama_model_quantize_params params = llama_model_quantize_default_params();
        params.ftype = LLAMA_FTYPE_MOSTLY_Q4_K_M;
        params.nthread = 2;
        QCOMPARE(llama_model_quantize(f32.toLocal8Bit().constData(), q4.toLocal8Bit().constData(), &params), 0u);
        QVERIFY2(tensorsOfType(q4, GGML_TYPE_Q4_K) > 0, "no Q4_K tensor in the quantised model");

        LlamaRuntime runtime;
        runtime.setGreedy(true);
        QVERIFY(runtime.load(q4, 0));
        QString failure;
        const QString answer = runtime.generate(QStringLiteral("Hello"), &failure);
        QVERIFY2(!answer.isEmpty(), qPrintable(failure));
    }
};

PELORIN_TEST_GUILESS_MAIN(TestCpuVariants)
#include "tst_cpuvariants.moc"
