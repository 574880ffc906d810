#pragma once

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>

namespace pelorin {

// An open PDF document, as much of it as text extraction needs. Each build reads PDF files with
// one library: Qt PDF on Linux, Poppler on Windows (Qt PDF comes with the web engine, which
// MinGW cannot build).
class PdfPages
{
public:
    enum class OpenError { None, FileNotFound, InvalidFormat, IncorrectPassword, Other };

    virtual ~PdfPages() = default;
    virtual int pageCount() const = 0;
    // The page's whole text layer as the library gives it, lines ending in a line feed; empty
    // for a page without one.
    virtual QString pageText(int page) const = 0;
    virtual QSizeF pagePointSize(int page) const = 0;
    // The page drawn at exactly size pixels; a null image when it cannot be drawn.
    virtual QImage render(int page, QSize size) const = 0;
};

// Null with the reason in *error when the file cannot be read as a PDF.
std::unique_ptr<PdfPages> openPdfPages(const QString &path, PdfPages::OpenError *error);

} // namespace pelorin
