// The system OCR of the Windows build: Windows.Media.Ocr is out of MinGW's reach, so the engine
// is the unavailable one, with the text that tells the user what Windows needs; PP-OCRv4 stays
// the engine the composite uses first.
#include "capture/ocr/systemocrengine.h"
#include "tests/support/testenv.h"

#include <QImage>

using namespace pelorin;

class TestSystemOcrWin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void systemEngineIsUnavailableWithItsReason()
    {
        SystemOcrEngine engine;
        QVERIFY(!engine.isReady());
        QCOMPARE(engine.name(), QStringLiteral("Windows.Media.Ocr (unavailable)"));
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        const OcrResult result = engine.recognizeSync(image);
        QVERIFY(!result.ok);
        QCOMPARE(result.error, QStringLiteral("系统 OCR 不可用。请在「设置 → 时间和语言 → 语言和区域」安装中文/英文 OCR 语言包（离线组件）。"));
        QCOMPARE(engine.recognizeSync(QImage()).error, QStringLiteral("截图为空"));
    }
};

PELORIN_TEST_GUILESS_MAIN(TestSystemOcrWin)
#include "tst_systemocr_win.moc"
