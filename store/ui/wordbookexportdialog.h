#pragma once

#include "store/export/wordbookexport.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace pelorin {

// Asks what to export from the word book: all words, the due ones or those added since the
// last export (each with its count), the deck's name and whether to add each word's sound.
// The file is asked for afterwards; the options come back without a path.
class WordBookExportDialog : public QDialog
{
    Q_OBJECT

public:
    struct Counts
    {
        int all = 0;
        int due = 0;
        int sinceLastExport = 0;
    };

    WordBookExportDialog(const Counts &counts, QWidget *parent = nullptr);

    WordBookExportOptions options() const;

private:
    QRadioButton *allWords = nullptr;
    QRadioButton *dueWords = nullptr;
    QRadioButton *newWords = nullptr;
    QLineEdit *deckName = nullptr;
    QCheckBox *withAudio = nullptr;
};

} // namespace pelorin
