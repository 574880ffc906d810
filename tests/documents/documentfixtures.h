#pragma once

#include "documents/archivetool.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>

namespace pelorin::test {

// A ZIP archive of the given members of dir, written by the program that reads them (bsdtar).
inline bool zipMembers(const QString &archivePath, const QString &dir, const QStringList &members)
{
    QProcess zip;
    zip.start(archiveProgram(),
              QStringList{QStringLiteral("--format"), QStringLiteral("zip"), QStringLiteral("-cf"),
                          QFileInfo(archivePath).absoluteFilePath(), QStringLiteral("-C"), dir}
                  + members);
    return zip.waitForFinished(120000) && zip.exitStatus() == QProcess::NormalExit && zip.exitCode() == 0;
}

// word/document.xml around the given body XML, with Word's namespace.
inline QByteArray documentXml(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
           "<w:body>" + body + "<w:sectPr/></w:body></w:document>";
}

// A DOCX holding only word/document.xml with the given content; staged in a folder beside it.
inline bool makeDocx(const QString &docxPath, const QByteArray &xml)
{
    const QString stage = docxPath + QStringLiteral(".stage");
    if (!writeFile(stage + QStringLiteral("/word/document.xml"), xml))
        return false;
    const bool ok = zipMembers(docxPath, stage, {QStringLiteral("word/document.xml")});
    QDir(stage).removeRecursively();
    return ok;
}

// One paragraph with paragraph properties, as Word writes them.
inline QByteArray paragraph(const QByteArray &runText)
{
    return "<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>" + runText
           + "</w:t></w:r></w:p>";
}

// A PDF page: typed text has a text layer, scanned text is only a picture of it.
struct PdfPage
{
    QString text;
    bool scanned = false;
};

inline QImage pictureOfText(const QString &text)
{
    QImage image(600, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(32);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(10, 50, text);
    return image;
}

// An A4 document with one page per entry.
inline bool writePdf(const QString &path, const QList<PdfPage> &pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSize(14);
    painter.setFont(font);
    for (int i = 0; i < pages.size(); ++i) {
        if (i > 0)
            writer.newPage();
        if (pages[i].scanned)
            painter.drawImage(QRect(40, 40, 450, 60), pictureOfText(pages[i].text));
        else
            painter.drawText(60, 80, pages[i].text);
    }
    return painter.end();
}

} // namespace pelorin::test
