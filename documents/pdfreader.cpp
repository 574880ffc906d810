#include "documents/documentextract.h"
#include "documents/pdfrendersize.h"
#include "documents/textcap.h"

#include "documents/pdfpages.h"

#include <QFileInfo>

namespace pelorin {

namespace {

const QString kPageSeparator = QStringLiteral("\n\n");

QString loadErrorMessage(PdfPages::OpenError loadError)
{
    switch (loadError) {
    case PdfPages::OpenError::FileNotFound:
        return QStringLiteral("找不到 PDF 文件");
    case PdfPages::OpenError::InvalidFormat:
        return QStringLiteral("不是有效的 PDF");
    case PdfPages::OpenError::IncorrectPassword:
        return QStringLiteral("PDF 需要密码（暂不支持加密文档）");
    default:
        return QStringLiteral("无法打开 PDF");
    }
}

bool cancelled(const PdfExtractOptions &options, int index, int total, const QString &phase)
{
    return options.progress && !options.progress(index, total, phase);
}

// The non-empty page texts in page order, a blank line between them.
QString joinPages(const QStringList &pageTexts)
{
    QStringList kept;
    for (const QString &page : pageTexts) {
        if (!page.isEmpty())
            kept.append(page);
    }
    return kept.join(kPageSeparator).trimmed();
}

// The pages whose text is missing from pageTexts (a shorter list leaves the rest missing).
QList<int> pagesWithoutText(const QStringList &pageTexts, int pageCount)
{
    QList<int> pages;
    for (int i = 0; i < pageCount; ++i) {
        if (pageTexts.value(i).isEmpty())
            pages.append(i);
    }
    return pages;
}

} // namespace

bool extractPdfPages(const PdfPages &document, QStringList *pageTexts, const PdfExtractOptions &options,
                     QString *error)
{
    pageTexts->clear();
    const int total = document.pageCount();
    qint64 bytes = 0;
    for (int i = 0; i < total; ++i) {
        if (cancelled(options, i, total, QStringLiteral("text")))
            return fail(error, QStringLiteral("已取消"));
        const QString page = document.pageText(i).trimmed();
        // Counted as the pages come (with the blank lines that will join them), so that a huge
        // document stops early.
        if (!page.isEmpty()) {
            bytes += (bytes > 0 ? kPageSeparator.size() : 0) + utf8Size(page);
            if (bytes > kMaxDocumentTextBytes)
                return fail(error, textTooLargeMessage());
        }
        pageTexts->append(page);
    }
    return true;
}

bool ocrPdfPages(const PdfPages &document, const QStringList &pageTexts, QString *text,
                 const PdfExtractOptions &options, QString *error)
{
    text->clear();
    if (!options.ocr)
        return fail(error, QStringLiteral("未提供 OCR 回调"));
    const QList<int> missing = pagesWithoutText(pageTexts, document.pageCount());
    const int n = int(qMin<qsizetype>(missing.size(), qMax(1, options.maxOcrPages)));

    QStringList pages = pageTexts;
    pages.resize(document.pageCount());
    for (int k = 0; k < n; ++k) {
        if (cancelled(options, k, n, QStringLiteral("ocr")))
            return fail(error, QStringLiteral("已取消"));
        const int page = missing[k];
        const QImage image = document.render(page, ocrRenderSize(document.pagePointSize(page), options.renderDpi));
        if (image.isNull())
            continue;
        // A page the recogniser fails on contributes nothing; its reason is not reported.
        QString ocrError;
        pages[page] = options.ocr(image, &ocrError).trimmed();
    }

    QString joined = joinPages(pages);
    if (joined.isEmpty())
        return fail(error, QStringLiteral("OCR 未能识别出文字"));
    if (exceedsTextCap(joined))
        return fail(error, textTooLargeMessage());
    if (n < missing.size())
        joined += QStringLiteral("\n\n[仅 OCR 前 %1 / %2 页]").arg(n).arg(missing.size());
    *text = std::move(joined);
    return true;
}

bool extractPdfText(const QString &path, QString *text, QString *error, const PdfExtractOptions &options)
{
    text->clear();
    if (!QFileInfo::exists(path))
        return fail(error, QStringLiteral("文件不存在"));
    PdfPages::OpenError loadError = PdfPages::OpenError::None;
    const std::unique_ptr<PdfPages> opened = openPdfPages(path, &loadError);
    if (!opened)
        return fail(error, loadErrorMessage(loadError));
    const PdfPages &document = *opened;
    if (document.pageCount() <= 0)
        return fail(error, QStringLiteral("PDF 无页面"));

    QStringList pageTexts;
    if (!extractPdfPages(document, &pageTexts, options, error))
        return false;
    // Pages without a text layer are recognised wherever they are, not only when every page
    // lacks one: a document that starts typed and goes on scanned would otherwise lose the rest.
    if (options.ocrFallback && options.ocr && pageTexts.contains(QString()))
        return ocrPdfPages(document, pageTexts, text, options, error);
    QString joined = joinPages(pageTexts);
    if (!joined.isEmpty()) {
        *text = std::move(joined);
        return true;
    }
    if (options.ocrFallback)
        return ocrPdfPages(document, pageTexts, text, options, error);
    return fail(error, QStringLiteral("未能抽出文字（可能是扫描版 PDF，可启用 OCR 回退）"));
}

} // namespace pelorin
