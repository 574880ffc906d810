#include "store/ui/termbasedialog.h"
#include "store/termbase.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace pelorin {

TermBaseDialog::TermBaseDialog(TermBase *store, QWidget *parent)
    : QDialog(parent)
    , store(store)
{
    setWindowTitle(QStringLiteral("术语库 · 青笺 Pelorin"));
    setMinimumSize(560, 420);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral(
        "翻译时若原文命中术语，将优先采用下列译法（本地、不上网）。\nCSV 格式：source,target[,note]")));

    table = new QTableWidget(0, 3);
    table->setHorizontalHeaderLabels({QStringLiteral("原文术语"), QStringLiteral("译法"), QStringLiteral("备注")});
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(table, 1);

    sourceField = new QLineEdit;
    sourceField->setPlaceholderText(QStringLiteral("原文术语"));
    targetField = new QLineEdit;
    targetField->setPlaceholderText(QStringLiteral("译法"));
    noteField = new QLineEdit;
    noteField->setPlaceholderText(QStringLiteral("备注（可选）"));
    auto *fields = new QHBoxLayout;
    fields->addWidget(sourceField, 2);
    fields->addWidget(targetField, 2);
    fields->addWidget(noteField, 2);
    layout->addLayout(fields);

    auto *addButton = new QPushButton(QStringLiteral("添加/更新"));
    auto *removeButton = new QPushButton(QStringLiteral("删除所选"));
    auto *importButton = new QPushButton(QStringLiteral("导入 CSV…"));
    auto *exportButton = new QPushButton(QStringLiteral("导出 CSV…"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(addButton);
    buttons->addWidget(removeButton);
    buttons->addStretch();
    buttons->addWidget(importButton);
    buttons->addWidget(exportButton);
    layout->addLayout(buttons);

    auto *box = new QDialogButtonBox(QDialogButtonBox::Close);
    layout->addWidget(box);

    connect(addButton, &QPushButton::clicked, this, &TermBaseDialog::onAdd);
    connect(removeButton, &QPushButton::clicked, this, &TermBaseDialog::onRemove);
    connect(importButton, &QPushButton::clicked, this, &TermBaseDialog::onImport);
    connect(exportButton, &QPushButton::clicked, this, &TermBaseDialog::onExport);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);

    refresh();
}

void TermBaseDialog::refresh()
{
    table->setRowCount(0);
    if (!store || !store->isOpen())
        return;
    const QList<TermEntry> terms = store->all();
    table->setRowCount(int(terms.size()));
    for (int row = 0; row < terms.size(); ++row) {
        const TermEntry &term = terms.at(row);
        table->setItem(row, 0, new QTableWidgetItem(term.source));
        table->setItem(row, 1, new QTableWidgetItem(term.target));
        table->setItem(row, 2, new QTableWidgetItem(term.note));
    }
}

void TermBaseDialog::onAdd()
{
    if (!store)
        return;
    if (!store->upsert({sourceField->text(), targetField->text(), noteField->text()})) {
        QMessageBox::warning(this, QStringLiteral("术语库"), QStringLiteral("请填写原文术语与译法。"),
                             QMessageBox::Ok);
        return;
    }
    sourceField->clear();
    targetField->clear();
    noteField->clear();
    refresh();
}

void TermBaseDialog::onRemove()
{
    if (!store)
        return;
    // Only a row the user selected: the view makes its first row current, unselected, as soon
    // as it takes the focus, and that row is not the user's choice.
    const int row = table->currentRow();
    if (row < 0 || !table->selectionModel()->isRowSelected(row, QModelIndex()))
        return;
    const QTableWidgetItem *sourceItem = table->item(row, 0);
    if (!sourceItem)
        return;
    store->remove(sourceItem->text());
    refresh();
}

void TermBaseDialog::onImport()
{
    if (!store)
        return;
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("导入术语 CSV"), QString(),
                                                      QStringLiteral("CSV (*.csv);;所有文件 (*.*)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!store->importCsv(path, &error)) {
        QMessageBox::warning(this, QStringLiteral("导入失败"), error, QMessageBox::Ok);
        return;
    }
    refresh();
    QMessageBox::information(this, QStringLiteral("导入完成"),
                             QStringLiteral("术语已导入。当前共 %1 条。").arg(store->count()),
                             QMessageBox::Ok);
}

void TermBaseDialog::onExport()
{
    if (!store)
        return;
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出术语 CSV"),
                                                      QStringLiteral("pelorin_terms.csv"),
                                                      QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!store->exportCsv(path, &error)) {
        QMessageBox::warning(this, QStringLiteral("导出失败"), error, QMessageBox::Ok);
        return;
    }
    QMessageBox::information(this, QStringLiteral("导出完成"), path, QMessageBox::Ok);
}

} // namespace pelorin
