#include "documents/pdfpages.h"

#include <QPdfDocument>
#include <QPdfSelection>

namespace pelorin {

namespace {

class QtPdfPages : public PdfPages
{
public:
    QPdfDocument document;

    int pageCount() const override { return document.pageCount(); }
    QString pageText(int page) const override
    {
        const QPdfSelection selection = const_cast<QPdfDocument &>(document).getAllText(page);
        return selection.isValid() ? selection.text() : QString();
    }
    QSizeF pagePointSize(int page) const override { return document.pagePointSize(page); }
    QImage render(int page, QSize size) const override { return const_cast<QPdfDocument &>(document).render(page, size); }
};

PdfPages::OpenError openError(QPdfDocument::Error error)
{
    switch (error) {
    case QPdfDocument::Error::None:
        return PdfPages::OpenError::None;
    case QPdfDocument::Error::FileNotFound:
        return PdfPages::OpenError::FileNotFound;
    case QPdfDocument::Error::InvalidFileFormat:
        return PdfPages::OpenError::InvalidFormat;
    case QPdfDocument::Error::IncorrectPassword:
        return PdfPages::OpenError::IncorrectPassword;
    default:
        return PdfPages::OpenError::Other;
    }
}

} // namespace

std::unique_ptr<PdfPages> openPdfPages(const QString &path, PdfPages::OpenError *error)
{
    auto pages = std::make_unique<QtPdfPages>();
    *error = openError(pages->document.load(path));
    if (*error != PdfPages::OpenError::None)
        return nullptr;
    return pages;
}

} // namespace pelorin
