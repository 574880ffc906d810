// The word book to Anki and to files: which words, the deck, the sound, then the file; the
// format follows its extension.

#include "app/mainwindow.h"

#include "app/wordbookexportcommand.h"
#include "store/export/wordbookexport.h"
#include "store/ui/wordbookexportdialog.h"
#include "store/wordbook.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>

using namespace pelorin;

namespace {

const QString packageFilter = QStringLiteral("Anki 牌组 (*.apkg)");
const QString textFilter = QStringLiteral("Anki 文本导入 (*.txt)");
const QString csvFilter = QStringLiteral("CSV 表格 (*.csv)");

// A name typed without a known extension gets the one of the filter it was typed under.
QString withExtension(const QString &path, const QString &filter)
{
    if (exportFormatFor(path))
        return path;
    if (filter == textFilter)
        return path + QStringLiteral(".txt");
    if (filter == csvFilter)
        return path + QStringLiteral(".csv");
    return path + QStringLiteral(".apkg");
}

} // namespace

void Pelorin::onExportWordBook()
{
    WordBookExportDialog::Counts counts;
    counts.all = wordBook->wordCount();
    counts.due = wordBook->dueCount();
    counts.sinceLastExport = int(wordBook->addedSince(wordBook->lastExportTime()).size());
    WordBookExportDialog dialog(counts, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    WordBookExportOptions options = dialog.options();

    const int chosen = options.words == ExportWords::Due               ? counts.due
                       : options.words == ExportWords::SinceLastExport ? counts.sinceLastExport
                                                                       : counts.all;
    if (chosen == 0) {
        QMessageBox::information(this, QStringLiteral("导出生词本"), nothingToExportMessage(options.words),
                                 QMessageBox::Ok);
        return;
    }

    QString filter = packageFilter;
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("导出生词本"), QDir::home().filePath(QStringLiteral("青笺生词本.apkg")),
        QStringList{packageFilter, textFilter, csvFilter}.join(QStringLiteral(";;")), &filter);
    if (path.isEmpty())
        return;
    options.path = withExtension(path, filter);

    // Reading every word aloud takes a while; the rest is over at once.
    std::unique_ptr<QProgressDialog> progress;
    ExportProgress tell;
    if (options.withAudio) {
        progress = std::make_unique<QProgressDialog>(QStringLiteral("正在生成发音…"), QStringLiteral("取消"), 0, chosen, this);
        progress->setWindowTitle(QStringLiteral("导出生词本"));
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(500);
        tell = [&progress](int done, int total) {
            progress->setMaximum(total);
            progress->setValue(done);
            return !progress->wasCanceled();
        };
    }
    const WordBookExportResult result = exportWordBook(*wordBook, options, speechAudioOf, tell);
    progress.reset();
    if (!result.ok) {
        QMessageBox::warning(this, QStringLiteral("导出失败"), result.error, QMessageBox::Ok);
        return;
    }
    showStatusMessage(exportSummary(options, result), 5000);
}
