#include "documents/documentextract.h"
#include "documents/pdfpages.h"
#include "documents/pdfrendersize.h"
#include "tests/documents/documentfixtures.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace pelorin;
using namespace pelorin::test;

namespace {

// A recogniser that reads nothing: it answers "scan N" for its N-th call and keeps the sizes
// it was given.
struct StubOcr
{
    QList<QSize> sizes;
    QString answerPrefix = QStringLiteral("scan ");

    std::function<QString(const QImage &, QString *)> callback()
    {
        return [this](const QImage &image, QString *) {
            sizes.append(image.size());
            return answerPrefix.isEmpty() ? QString()
                                          : QStringLiteral("  %1%2\n").arg(answerPrefix).arg(sizes.size());
        };
    }
};

QList<PdfPage> scannedPages(int count)
{
    QList<PdfPage> pages;
    for (int i = 0; i < count; ++i)
        pages.append({QStringLiteral("Scanned %1").arg(i + 1), true});
    return pages;
}

QString scanTexts(int from, int to)
{
    QStringList texts;
    for (int i = from; i <= to; ++i)
        texts.append(QStringLiteral("scan %1").arg(i));
    return texts.join(QStringLiteral("\n\n"));
}

} // namespace

class TestPdfExtract : public QObject
{
    Q_OBJECT

private slots:
    void textLayers();
    void renderSize_data();
    void renderSize();
    void ocrPageLimit();
    void mixedPages_data();
    void mixedPages();
    void scannedWithoutRecognition_data();
    void scannedWithoutRecognition();
    void cancel_data();
    void cancel();
    void unreadableFiles_data();
    void unreadableFiles();
    void encrypted();

private:
    QString pdf(const QString &name, const QList<PdfPage> &pages)
    {
        const QString path = dir.filePath(name);
        if (!QFileInfo::exists(path) && !writePdf(path, pages))
            return QString();
        return path;
    }

    QTemporaryDir dir;
};

void TestPdfExtract::textLayers()
{
    const QString path = pdf(QStringLiteral("typed.pdf"), {{QStringLiteral("First page")}, {QStringLiteral("Second page")}});
    QVERIFY(!path.isEmpty());
    QString text, error;
    QList<int> seen;
    PdfExtractOptions options;
    options.progress = [&](int index, int total, const QString &phase) {
        seen.append(index);
        return total == 2 && phase == u"text";
    };
    QVERIFY2(extractPdfText(path, &text, &error, options), qPrintable(error));
    QCOMPARE(text, QStringLiteral("First page\n\nSecond page"));
    QCOMPARE(seen, QList<int>({0, 1}));
}

void TestPdfExtract::renderSize_data()
{
    QTest::addColumn<QSizeF>("points");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QSize>("pixels");
    QTest::newRow("A4 at 144 dpi") << QSizeF(595, 842) << 144 << QSize(1190, 1684);
    QTest::newRow("A4 at 300 dpi, capped") << QSizeF(595, 842) << 300 << QSize(1555, 2200);
    QTest::newRow("below 72 dpi counts as 72") << QSizeF(595, 842) << 10 << QSize(595, 842);
    QTest::newRow("halves round up") << QSizeF(100.5, 200.25) << 72 << QSize(101, 200);
    QTest::newRow("tiny page raised to 32") << QSizeF(5, 10) << 144 << QSize(32, 32);
    QTest::newRow("strip: cap, then raised again") << QSizeF(3000, 10) << 72 << QSize(2200, 32);
    QTest::newRow("landscape capped on its width") << QSizeF(842, 595) << 300 << QSize(2200, 1555);
}

void TestPdfExtract::renderSize()
{
    QFETCH(QSizeF, points);
    QFETCH(int, dpi);
    QFETCH(QSize, pixels);
    QCOMPARE(ocrRenderSize(points, dpi), pixels);
}

void TestPdfExtract::ocrPageLimit()
{
    const QString path = pdf(QStringLiteral("scanned30.pdf"), scannedPages(30));
    QVERIFY(!path.isEmpty());
    StubOcr ocr;
    QList<int> totals;
    PdfExtractOptions options;
    options.ocrFallback = true;
    options.maxOcrPages = 20;
    options.renderDpi = 144;
    options.ocr = ocr.callback();
    options.progress = [&](int, int total, const QString &phase) {
        if (phase == u"ocr")
            totals.append(total);
        return true;
    };
    QString text, error;
    QVERIFY2(extractPdfText(path, &text, &error, options), qPrintable(error));
    QCOMPARE(text, scanTexts(1, 20) + QStringLiteral("\n\n[仅 OCR 前 20 / 30 页]"));
    QCOMPARE(ocr.sizes.size(), 20);
    QCOMPARE(totals, QList<int>(20, 20));

    PdfPages::OpenError openError = PdfPages::OpenError::Other;
    const std::unique_ptr<PdfPages> document = openPdfPages(path, &openError);
    QVERIFY(document);
    QCOMPARE(ocr.sizes.first(), ocrRenderSize(document->pagePointSize(0), 144));
}

// Typed pages with scanned ones after and between them.
void TestPdfExtract::mixedPages_data()
{
    QTest::addColumn<bool>("ocrFallback");
    QTest::addColumn<bool>("withRecogniser");
    QTest::addColumn<int>("maxOcrPages");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("recognised");
    QTest::newRow("OCR on: scanned pages in their places")
        << true << true << 20 << QStringLiteral("Alpha\n\nscan 1\n\nGamma\n\nscan 2") << 2;
    QTest::newRow("OCR on, limit 1: the note counts the pages that needed it")
        << true << true << 1 << QStringLiteral("Alpha\n\nscan 1\n\nGamma\n\n[仅 OCR 前 1 / 2 页]") << 1;
    QTest::newRow("OCR off: text layers only") << false << true << 20 << QStringLiteral("Alpha\n\nGamma") << 0;
    QTest::newRow("OCR on without a recogniser: text layers only")
        << true << false << 20 << QStringLiteral("Alpha\n\nGamma") << 0;
}

void TestPdfExtract::mixedPages()
{
    QFETCH(bool, ocrFallback);
    QFETCH(bool, withRecogniser);
    QFETCH(int, maxOcrPages);
    QFETCH(QString, text);
    QFETCH(int, recognised);
    const QString path = pdf(QStringLiteral("mixed.pdf"),
                             {{QStringLiteral("Alpha")}, {QStringLiteral("Beta"), true},
                              {QStringLiteral("Gamma")}, {QStringLiteral("Delta"), true}});
    QVERIFY(!path.isEmpty());
    StubOcr ocr;
    PdfExtractOptions options;
    options.ocrFallback = ocrFallback;
    options.maxOcrPages = maxOcrPages;
    if (withRecogniser)
        options.ocr = ocr.callback();
    QString got, error;
    QVERIFY2(extractPdfText(path, &got, &error, options), qPrintable(error));
    QCOMPARE(got, text);
    QCOMPARE(ocr.sizes.size(), recognised);
}

void TestPdfExtract::scannedWithoutRecognition_data()
{
    QTest::addColumn<bool>("ocrFallback");
    QTest::addColumn<bool>("withRecogniser");
    QTest::addColumn<QString>("message");
    QTest::newRow("OCR off") << false << true << QStringLiteral("未能抽出文字（可能是扫描版 PDF，可启用 OCR 回退）");
    QTest::newRow("OCR on without a recogniser") << true << false << QStringLiteral("未提供 OCR 回调");
    QTest::newRow("recogniser reads nothing") << true << true << QStringLiteral("OCR 未能识别出文字");
}

void TestPdfExtract::scannedWithoutRecognition()
{
    QFETCH(bool, ocrFallback);
    QFETCH(bool, withRecogniser);
    QFETCH(QString, message);
    const QString path = pdf(QStringLiteral("scanned2.pdf"), scannedPages(2));
    QVERIFY(!path.isEmpty());
    StubOcr ocr;
    ocr.answerPrefix.clear();
    PdfExtractOptions options;
    options.ocrFallback = ocrFallback;
    if (withRecogniser)
        options.ocr = ocr.callback();
    QString text = QStringLiteral("stale"), error;
    QVERIFY(!extractPdfText(path, &text, &error, options));
    QCOMPARE(error, message);
    QVERIFY(text.isEmpty());
}

void TestPdfExtract::cancel_data()
{
    QTest::addColumn<QString>("cancelPhase");
    QTest::newRow("first call") << QStringLiteral("text");
    QTest::newRow("first recognition") << QStringLiteral("ocr");
}

void TestPdfExtract::cancel()
{
    QFETCH(QString, cancelPhase);
    const QString path = pdf(QStringLiteral("scanned2.pdf"), scannedPages(2));
    QVERIFY(!path.isEmpty());
    StubOcr ocr;
    int calls = 0;
    PdfExtractOptions options;
    options.ocrFallback = true;
    options.ocr = ocr.callback();
    options.progress = [&](int index, int, const QString &phase) {
        ++calls;
        return !(phase == cancelPhase && index == 0);
    };
    QString text, error;
    QVERIFY(!extractPdfText(path, &text, &error, options));
    QCOMPARE(error, QStringLiteral("已取消"));
    QCOMPARE(calls, cancelPhase == u"text" ? 1 : 3);
    QVERIFY(ocr.sizes.isEmpty());
}

void TestPdfExtract::unreadableFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << QStringLiteral("missing.pdf") << QStringLiteral("文件不存在");
    QTest::newRow("0 bytes") << QStringLiteral("empty.pdf") << QStringLiteral("不是有效的 PDF");
    QTest::newRow("not a PDF") << QStringLiteral("text.pdf") << QStringLiteral("不是有效的 PDF");
    QTest::newRow("cut after the header") << QStringLiteral("cut.pdf") << QStringLiteral("不是有效的 PDF");
    QTest::newRow("cut in half") << QStringLiteral("half.pdf") << QStringLiteral("不是有效的 PDF");
}

void TestPdfExtract::unreadableFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    const QString path = dir.filePath(name);
    if (name == u"empty.pdf")
        QVERIFY(writeFile(path, QByteArray()));
    if (name == u"text.pdf")
        QVERIFY(writeFile(path, "just some words\n"));
    if (name == u"cut.pdf") {
        const QString whole = pdf(QStringLiteral("typed.pdf"), {{QStringLiteral("First page")}, {QStringLiteral("Second page")}});
        QVERIFY(writeFile(path, readFile(whole).left(64)));
    }
    if (name == u"half.pdf") {
        const QByteArray whole = readFile(pdf(QStringLiteral("scanned30.pdf"), scannedPages(30)));
        QVERIFY(writeFile(path, whole.left(whole.size() / 2)));
    }
    QString text, error;
    QVERIFY(!extractPdfText(path, &text, &error, PdfExtractOptions()));
    QCOMPARE(error, message);
}

void TestPdfExtract::encrypted()
{
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    if (qpdf.isEmpty())
        QSKIP("qpdf is not installed (scripts/deps installs it)");
    const QString plain = pdf(QStringLiteral("typed.pdf"), {{QStringLiteral("First page")}, {QStringLiteral("Second page")}});
    const QString locked = dir.filePath(QStringLiteral("locked.pdf"));
    QProcess encrypt;
    encrypt.start(qpdf, {QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"),
                         QStringLiteral("256"), QStringLiteral("--"), plain, locked});
    QVERIFY(encrypt.waitForFinished(60000));
    QCOMPARE(encrypt.exitCode(), 0);
    QString text, error;
    QVERIFY(!extractPdfText(locked, &text, &error, PdfExtractOptions()));
    QCOMPARE(error, QStringLiteral("PDF 需要密码（暂不支持加密文档）"));
}

PELORIN_TEST_MAIN(TestPdfExtract)
#include "tst_pdfextract.moc"
