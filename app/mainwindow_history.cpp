// History mode: the list of recent records, its preview, clearing and export; and the term base.

#include "app/mainwindow.h"

#include "app/core/datalocations.h"
#include "store/history.h"
#include "store/historylist.h"
#include "store/termbase.h"
#include "store/ui/termbasedialog.h"

#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>

using namespace pelorin;

void Pelorin::refreshHistoryList()
{
    historyStatusLine = history->statusText();
    refreshStatus();

    wordBookList->clear();
    for (const HistoryItem &item : history->recent(historyListLimit)) {
        auto *row = new QListWidgetItem(historyListLabel(item), wordBookList);
        row->setData(Qt::UserRole, item.id);
    }
}

void Pelorin::showHistoryPreview()
{
    const QListWidgetItem *current = wordBookList->currentItem();
    if (!current)
        return;
    const qint64 id = current->data(Qt::UserRole).toLongLong();
    const std::optional<HistoryItem> item = findHistoryItem(history->recent(historyPreviewLimit), id);
    if (!item)
        return;
    sourceEdit->setPlainText(item->source);
    resultEdit->setPlainText(item->result);
}

void Pelorin::onClearHistory()
{
    const auto answer = QMessageBox::question(this, QStringLiteral("清空历史"),
                                              QStringLiteral("确定清空本地翻译/查词历史？不可恢复。"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes)
        return;
    if (!history->clear())
        return;
    resultEdit->clear();
    refreshHistoryList();
    showStatusMessage(QStringLiteral("历史已清空"), 3000);
}

void Pelorin::onExportHistory()
{
    const auto answer = QMessageBox::question(this, QStringLiteral("导出历史"),
                                              QStringLiteral("是否使用口令加密导出？\n是 = AES 加密（.pelorinhist）\n否 = 明文 JSON"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    QString passphrase;
    QString filter = QStringLiteral("JSON (*.json)");
    QString proposed = QDir::home().filePath(QStringLiteral("pelorin-history.json"));
    if (answer == QMessageBox::Yes) {
        bool ok = false;
        passphrase = QInputDialog::getText(this, QStringLiteral("导出口令"),
                                           QStringLiteral("口令（仅用于本文件解密，不上网）："), QLineEdit::Password,
                                           QString(), &ok);
        if (!ok || passphrase.isEmpty())
            return;
        filter = QStringLiteral("加密历史 (*.pelorinhist)");
        proposed = QDir::home().filePath(QStringLiteral("pelorin-history.pelorinhist"));
    }

    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出历史"), proposed, filter);
    if (path.isEmpty())
        return;

    QString error;
    if (!history->exportTo(path, passphrase, &error)) {
        QMessageBox::warning(this, QStringLiteral("导出失败"), error, QMessageBox::Ok);
        return;
    }
    showStatusMessage(QStringLiteral("历史已导出：%1").arg(path), 5000);
}

void Pelorin::openTermBase()
{
    termBase->open(QDir(userDataDir()).filePath(QStringLiteral("termbase.db")));
    termBaseStatusLine = termBase->statusText();
    refreshStatus();
}

void Pelorin::onOpenTermBase()
{
    if (!termBase->isOpen())
        openTermBase();
    TermBaseDialog dialog(termBase.get(), this);
    dialog.exec();
    termBaseStatusLine = termBase->statusText();
    refreshStatus();
}
