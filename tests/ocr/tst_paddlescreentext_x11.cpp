#include "capture/ocr/paddleocrengine.h"
#include "tests/ocr/renderedtext.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QStyleFactory>

#include <memory>

using namespace pelorin;

namespace {

const QString kModels = QStringLiteral(PELORIN_TEST_MODELS_DIR "/ocr");

// Interface text as a window draws it, photographed from the screen: small, hinted and
// anti-aliased the way the region shortcut sees it.
QImage photographLabel(const QString &text, int pixelSize, const QColor &foreground, const QColor &background)
{
    QLabel label(text);
    label.setWindowFlag(Qt::FramelessWindowHint);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    label.setFont(font);
    QPalette palette = label.palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, foreground);
    label.setPalette(palette);
    label.setAutoFillBackground(true);
    label.setContentsMargins(14, 12, 14, 12);
    label.adjustSize();
    label.move(60, 60);
    label.show();
    if (!QTest::qWaitForWindowExposed(&label))
        return {};
    // Exposed is not yet painted: wait until the screen shows text in the window.
    QImage shot;
    const bool drawn = QTest::qWaitFor([&] {
        shot = QGuiApplication::primaryScreen()->grabWindow(label.winId()).toImage();
        if (shot.size() != label.size())
            return false;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y) != background)
                    return true;
        return false;
    }, 10000);
    return drawn ? shot : QImage();
}

} // namespace

// Text photographed from windows on the X display, at the sizes interfaces use.
class TestPaddleScreenText : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PaddleOcrEngine> m_engine;

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(kModels + QStringLiteral("/ch_PP-OCRv4_det_infer.onnx")))
            QSKIP("the PP-OCRv4 models are not installed");
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        m_engine = std::make_unique<PaddleOcrEngine>();
        QVERIFY(m_engine->loadModels(kModels));
    }

    void readsWindowText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("dark");
        // Each came back in overlapping pieces, parts of its lines read twice and parts lost.
        QTest::newRow("wide paragraph, dark, 11 px")
            << QStringLiteral("The word book keeps the words you save and schedules\n"
                              "each one for review on the day you would forget it.")
            << 11 << true;
        QTest::newRow("mixed paragraph, dark, 12 px")
            << QStringLiteral("使用 git status 查看工作区状态\n共有 7 个文件被修改") << 12 << true;
    }

    void readsWindowText()
    {
        QFETCH(QString, text);
        QFETCH(int, pixelSize);
        QFETCH(bool, dark);
        const QImage shot = dark ? photographLabel(text, pixelSize, QColor(0xe6, 0xe6, 0xe6), QColor(0x2a, 0x2e, 0x32))
                                 : photographLabel(text, pixelSize, QColor(0x1f, 0x1f, 0x1f), QColor(0xef, 0xef, 0xef));
        QVERIFY(!shot.isNull());
        const OcrResult result = m_engine->recognizeSync(shot);
        QVERIFY2(result.ok, qPrintable(result.error));
        const QStringList lines = text.split(QLatin1Char('\n'));
        const QStringList read = result.text.split(QLatin1Char('\n'));
        QVERIFY2(read.size() == lines.size(), qPrintable(result.text));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const int edits = test::editDistance(test::withoutSpaces(read.at(i)), test::withoutSpaces(lines.at(i)));
            QVERIFY2(edits <= 1, qPrintable(QStringLiteral("%1 edits: %2").arg(edits).arg(read.at(i))));
        }
    }
};

PELORIN_TEST_MAIN(TestPaddleScreenText)
#include "tst_paddlescreentext_x11.moc"
