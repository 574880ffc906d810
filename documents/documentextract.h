#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

namespace pelorin {
class PdfPages;
}


namespace pelorin {

// How extractPdfText treats pages without a text layer and reports its progress.
struct PdfExtractOptions
{
    // Recognise pages without a text layer with ocr.
    bool ocrFallback = false;
    // At most this many pages are recognised; below 1 counts as 1.
    int maxOcrPages = 20;
    // Resolution pages are rendered at for recognition; below 72 counts as 72.
    int renderDpi = 144;
    // Recognises one page image; empty when nothing was recognised.
    std::function<QString(const QImage &image, QString *error)> ocr;
    // Called before each page (index from 0, phase "text" or "ocr"); false cancels.
    std::function<bool(int index, int total, const QString &phase)> progress;
};

// The most text a document may give; a larger one fails instead of being translated in part.
constexpr qint64 kMaxDocumentTextBytes = 20 * 1024 * 1024;

// Each clears *text first and writes *error (when not null) only on failure. They block the
// calling thread; paths are handed to programs as arguments, never through a shell.

// Plain text and Markdown: the whole file as UTF-8, CR LF read as LF.
bool readPlainTextFile(const QString &path, QString *text, QString *error);
// The text of word/document.xml, read with bsdtar (tar.exe on Windows).
bool extractDocxText(const QString &path, QString *text, QString *error);
// The text layer of every page, pages without one recognised when options.ocrFallback is set.
bool extractPdfText(const QString &path, QString *text, QString *error, const PdfExtractOptions &options);
// The trimmed text layer of every page of an open document, empty for a page without one;
// false when cancelled or when the text passes kMaxDocumentTextBytes.
bool extractPdfPages(const PdfPages &document, QStringList *pageTexts, const PdfExtractOptions &options,
                     QString *error);
// The document's text with the pages that have none in pageTexts (all of them when the list is
// empty) recognised by options.ocr: at most options.maxOcrPages of them, in page order, merged
// with the others in page order; a note at the end tells how many were left out.
bool ocrPdfPages(const PdfPages &document, const QStringList &pageTexts, QString *text,
                 const PdfExtractOptions &options, QString *error);

} // namespace pelorin
