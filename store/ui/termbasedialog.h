#pragma once

#include <QDialog>

class QLineEdit;
class QTableWidget;

namespace pelorin {

class TermBase;

// The modal editor of the term base: the terms in a table (longest source first), fields to
// add or update one term, deletion of the selected term, CSV import and export. Every change
// goes straight to the store and the table is read back from it.
class TermBaseDialog : public QDialog
{
    Q_OBJECT

public:
    // store is not owned and may be null, in which case every action does nothing.
    explicit TermBaseDialog(TermBase *store, QWidget *parent = nullptr);

private Q_SLOTS:
    void onAdd();
    void onRemove();
    void onImport();
    void onExport();
    void refresh();

private:
    TermBase *store = nullptr;
    QTableWidget *table = nullptr;
    QLineEdit *sourceField = nullptr;
    QLineEdit *targetField = nullptr;
    QLineEdit *noteField = nullptr;
};

} // namespace pelorin
