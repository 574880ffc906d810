// Batch translation of documents chosen by the user into *.zh.txt files beside them. Everything
// runs on the GUI thread; the window answers clicks (the cancel button) at file, page and piece
// boundaries, and about every 100 ms while a piece is being translated.

#include "app/mainwindow.h"

#include "capture/ocr/compositeocrengine.h"
#include "documents/documentextract.h"
#include "store/history.h"
#include "translate/hymtengine.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSaveFile>

using namespace pelorin;

namespace {

constexpr int kListedFailures = 8;
constexpr int kHistoryResultChars = 2000;

QString fileFilter()
{
    return QStringLiteral("文档 (*.txt *.md *.markdown *.docx *.pdf);;文本 (*.txt *.md *.markdown);;Word (*.docx);;"
                          "PDF (*.pdf);;所有文件 (*.*)");
}

// Lets a click on the cancel button that waited while the run was busy arrive; false once
// cancelled.
bool stillWanted(QProgressDialog &progress)
{
    QCoreApplication::processEvents();
    return !progress.wasCanceled();
}

// Shows where the run is and lets a click on the cancel button arrive; false once cancelled.
bool report(QProgressDialog &progress, const QString &label)
{
    if (progress.wasCanceled())
        return false;
    progress.setLabelText(label);
    return stillWanted(progress);
}

// The translation goes to a new file that replaces the old one only once it is complete. A
// symbolic link in its place is not followed: the file it names is not ours to overwrite.
bool writeTranslation(const QString &path, const QString &text, QString *error)
{
    if (QFileInfo(path).isSymLink()) {
        *error = QStringLiteral("无法写入译文（%1 是符号链接）").arg(QFileInfo(path).fileName());
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = QStringLiteral("无法写入译文");
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("无法写入译文");
        return false;
    }
    return true;
}

} // namespace

void Pelorin::onBatchTranslate()
{
    if (!engine->isReady()) {
        QMessageBox::information(this, QStringLiteral("批量翻译"), QStringLiteral("请等待翻译模型加载完成。"),
                                 QMessageBox::Ok);
        return;
    }
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QStringLiteral("选择 TXT / Markdown / Word / PDF（本地翻译）"), QString(), fileFilter());
    if (files.isEmpty())
        return;

    const int total = int(files.size());
    QProgressDialog progress(QStringLiteral("批量翻译中…"), QStringLiteral("取消"), 0, total, this);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    progress.setValue(0);

    int succeeded = 0;
    QStringList failures;
    for (int i = 0; i < total; ++i) {
        if (progress.wasCanceled())
            break;
        const QString name = QFileInfo(files.at(i)).fileName();
        progress.setValue(i);
        if (!report(progress, QStringLiteral("正在翻译：%1").arg(name)))
            break;
        QString reason;
        if (translateDocumentFile(files.at(i), progress, &reason))
            ++succeeded;
        else
            failures << QStringLiteral("%1：%2").arg(name, reason);
    }
    progress.setValue(total);

    QString summary = QStringLiteral("成功 %1 / %2 个文件。\n译文写入原文件旁的 *.zh.txt").arg(succeeded).arg(total);
    if (!failures.isEmpty())
        summary += QStringLiteral("\n\n未成功：\n") + failures.mid(0, kListedFailures).join(QLatin1Char('\n'));
    QMessageBox::information(this, QStringLiteral("批量翻译完成"), summary, QMessageBox::Ok);
}

bool Pelorin::extractDocumentText(const QString &path, QProgressDialog &progress, QString *text, QString *error)
{
    const QString name = QFileInfo(path).fileName();
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("docx"))
        return extractDocxText(path, text, error);
    if (suffix != QLatin1String("pdf"))
        return readPlainTextFile(path, text, error);

    // Scanned pages are recognised only when OCR can serve at this moment.
    PdfExtractOptions options;
    options.ocrFallback = ocrEngine && ocrEngine->isReady();
    options.maxOcrPages = 20;
    options.renderDpi = 144;
    if (options.ocrFallback) {
        CompositeOcrEngine *ocr = ocrEngine.get();
        options.ocr = [ocr](const QImage &image, QString *pageError) { return ocr->recognizeSync(image, pageError); };
    }
    options.progress = [&progress, name](int index, int pages, const QString &phase) {
        const QString step = phase == QLatin1String("ocr") ? QStringLiteral("OCR") : QStringLiteral("抽文本");
        return report(progress, QStringLiteral("%1 · %2 %3/%4").arg(name, step).arg(index + 1).arg(pages));
    };
    return extractPdfText(path, text, error, options);
}

bool Pelorin::translateDocumentFile(const QString &path, QProgressDialog &progress, QString *error)
{
    const QString name = QFileInfo(path).fileName();
    QString text;
    if (!extractDocumentText(path, progress, &text, error))
        return false;
    if (text.trimmed().isEmpty()) {
        *error = QStringLiteral("文本为空");
        return false;
    }

    // Each piece is asked as typed text would be, with the term base's entries for its own text.
    // The engine also asks while a piece is being translated, so 「取消」 stops that piece.
    const TranslateResult result = engine->translateDocument(
        text, [this](const QString &piece) { return buildRequest(piece); },
        [&progress, name](int piece, int pieces) {
            if (pieces == 1)
                return stillWanted(progress);
            return report(progress, QStringLiteral("%1 · 翻译 %2/%3").arg(name).arg(piece + 1).arg(pieces));
        });
    if (!result.ok) {
        *error = result.error.isEmpty() ? QStringLiteral("翻译失败") : result.error;
        return false;
    }
    // A cancel clicked while the model was writing counts for this file: nothing is written.
    if (!stillWanted(progress)) {
        *error = QStringLiteral("已取消");
        return false;
    }
    if (!writeTranslation(path + QStringLiteral(".zh.txt"), result.text, error))
        return false;
    history->add(HistoryKind::Translate, QStringLiteral("[批量] %1").arg(name), result.text.left(kHistoryResultChars));
    return true;
}
