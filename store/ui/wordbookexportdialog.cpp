#include "store/ui/wordbookexportdialog.h"

#include "store/export/ankipackage.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace pelorin {

WordBookExportDialog::WordBookExportDialog(const Counts &counts, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("wordBookExportDialog"));
    setWindowTitle(QStringLiteral("导出生词本"));

    allWords = new QRadioButton(QStringLiteral("全部生词（%1）").arg(counts.all));
    dueWords = new QRadioButton(QStringLiteral("待复习的生词（%1）").arg(counts.due));
    newWords = new QRadioButton(QStringLiteral("上次导出后新加入的（%1）").arg(counts.sinceLastExport));
    allWords->setObjectName(QStringLiteral("exportAllWords"));
    dueWords->setObjectName(QStringLiteral("exportDueWords"));
    newWords->setObjectName(QStringLiteral("exportNewWords"));
    allWords->setChecked(true);

    deckName = new QLineEdit(QString::fromUtf8(AnkiDeck::DefaultDeckName));
    deckName->setObjectName(QStringLiteral("exportDeckName"));
    withAudio = new QCheckBox(QStringLiteral("附带发音"));
    withAudio->setObjectName(QStringLiteral("exportWithAudio"));
    withAudio->setToolTip(QStringLiteral("每个词由本机语音引擎朗读成 WAV 文件，随牌组导出"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("牌组名："), deckName);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("选择文件…"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("导出哪些生词：")));
    layout->addWidget(allWords);
    layout->addWidget(dueWords);
    layout->addWidget(newWords);
    layout->addLayout(form);
    layout->addWidget(withAudio);
    layout->addWidget(new QLabel(QStringLiteral("格式按文件扩展名：.apkg 为 Anki 牌组，.txt 为 Anki 文本导入，.csv 为表格。"
                                                "再次导出到 Anki 会更新已有的卡片，不会重复。")));
    layout->addWidget(buttons);
}

WordBookExportOptions WordBookExportDialog::options() const
{
    WordBookExportOptions options;
    options.words = dueWords->isChecked()   ? ExportWords::Due
                    : newWords->isChecked() ? ExportWords::SinceLastExport
                                            : ExportWords::All;
    options.deckName = exportDeckName(deckName->text());
    options.withAudio = withAudio->isChecked();
    return options;
}

} // namespace pelorin
