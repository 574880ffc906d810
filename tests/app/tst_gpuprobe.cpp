#include "settings/gpuprobe.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using pelorin::detectGpuBackends;

class TestGpuProbe : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void probe_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<int>("suggested");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("nothing") << QStringList{} << "GPU：未检测到后端（建议 CPU，层数 0）" << 0 << QStringList{};
        QTest::newRow("runtime only")
            << QStringList{"libcudart.so.12"} << "GPU：有运行时线索，但缺少 ggml-* 后端库" << 0
            << QStringList{"libcudart.so.12"};
        QTest::newRow("cuda backend and runtime listed once")
            << QStringList{"libggml-cuda12.so", "libcublas.so.12"} << "GPU：已找到 ggml-cuda（建议层数 99）" << 99
            << QStringList{"libggml-cuda12.so", "libcublas.so.12"};
        QTest::newRow("custom cuda backend name, any case")
            << QStringList{"LIBGGML-CUDA-custom.so"} << "GPU：已找到 ggml-cuda（建议层数 99）" << 99
            << QStringList{"LIBGGML-CUDA-custom.so"};
        QTest::newRow("vulkan") << QStringList{"libggml-vulkan.so", "libvulkan.so.1"}
                                << "GPU：已找到 ggml-vulkan（建议层数 99）" << 99
                                << QStringList{"libggml-vulkan.so", "libvulkan.so.1"};
        QTest::newRow("hip") << QStringList{"libggml-hip.so"} << "GPU：已找到 ggml-hip（建议层数 99）" << 99
                             << QStringList{"libggml-hip.so"};
    }
    void probe()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, summary);
        QFETCH(int, suggested);
        QFETCH(QStringList, found);
        QTemporaryDir dir;
        for (const QString &f : files) {
            QFile file(dir.filePath(f));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const auto probe = detectGpuBackends(dir.path());
        QCOMPARE(probe.summary, summary);
        QCOMPARE(probe.suggestedLayers, suggested);
        QCOMPARE(probe.backendFound, suggested == 99);
        QCOMPARE(probe.foundFiles, found);
        QVERIFY(probe.detail.endsWith("\n\n程序目录：\n" + QDir::toNativeSeparators(dir.path())));
        if (!found.isEmpty())
            QVERIFY(probe.detail.contains("\n\n发现文件：\n- " + found.join("\n- ") + "\n\n程序目录："));
    }

    void runtimeHintsSetTheirFlags()
    {
        QTemporaryDir dir;
        QFile(dir.filePath("libcudart.so.12")).open(QIODevice::WriteOnly);
        QFile(dir.filePath("libamdhip64.so")).open(QIODevice::WriteOnly);
        const auto probe = detectGpuBackends(dir.path());
        QVERIFY(probe.cudaHint);
        QVERIFY(probe.hipHint);
        QVERIFY(!probe.vulkanHint);
        QVERIFY(!probe.backendFound);
    }
};

PELORIN_TEST_GUILESS_MAIN(TestGpuProbe)
#include "tst_gpuprobe.moc"
