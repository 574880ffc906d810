#include "documents/pdfpages.h"

#include <QFileInfo>

#include <poppler-qt6.h>

namespace pelorin {

namespace {

class PopplerPages : public PdfPages
{
public:
    explicit PopplerPages(std::unique_ptr<Poppler::Document> document)
        : document(std::move(document))
    {
        this->document->setRenderHint(Poppler::Document::Antialiasing);
        this->document->setRenderHint(Poppler::Document::TextAntialiasing);
    }

    int pageCount() const override { return document->numPages(); }

    QString pageText(int page) const override
    {
        const std::unique_ptr<Poppler::Page> p = document->page(page);
        if (!p)
            return {};
        QString text = p->text(QRectF());
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        return text;
    }

    QSizeF pagePointSize(int page) const override
    {
        const std::unique_ptr<Poppler::Page> p = document->page(page);
        return p ? p->pageSizeF() : QSizeF();
    }

    QImage render(int page, QSize size) const override
    {
        const std::unique_ptr<Poppler::Page> p = document->page(page);
        if (!p || size.isEmpty())
            return {};
        const QSizeF points = p->pageSizeF();
        if (points.isEmpty())
            return {};
        // Poppler draws at a resolution; the rounding of the page's pixel size is then ours.
        QImage image = p->renderToImage(72.0 * size.width() / points.width(), 72.0 * size.height() / points.height());
        if (image.isNull() || image.size() == size)
            return image;
        return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

private:
    std::unique_ptr<Poppler::Document> document;
};

} // namespace

std::unique_ptr<PdfPages> openPdfPages(const QString &path, PdfPages::OpenError *error)
{
    if (!QFileInfo(path).isFile()) {
        *error = PdfPages::OpenError::FileNotFound;
        return nullptr;
    }
    std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    if (!document) {
        *error = PdfPages::OpenError::InvalidFormat;
        return nullptr;
    }
    if (document->isLocked()) {
        *error = PdfPages::OpenError::IncorrectPassword;
        return nullptr;
    }
    *error = PdfPages::OpenError::None;
    return std::make_unique<PopplerPages>(std::move(document));
}

} // namespace pelorin
