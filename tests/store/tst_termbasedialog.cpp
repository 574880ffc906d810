#include "store/termbase.h"
#include "store/ui/termbasedialog.h"
#include "tests/support/modalanswers.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

using namespace pelorin;
using pelorin::test::readFile;
using pelorin::test::writeFile;

class TestTermBaseDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TermBase> terms;
    std::unique_ptr<TermBaseDialog> dialog;
    QString path(const char *name) const { return dir->filePath(QLatin1String(name)); }

    QTableWidget *table() const { return dialog->findChild<QTableWidget *>(); }
    QList<QLineEdit *> fields() const { return dialog->findChildren<QLineEdit *>(Qt::FindDirectChildrenOnly); }
    QPushButton *button(const QString &text) const
    {
        for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
            if (b->text() == text)
                return b;
        }
        qFatal("no button %s", qPrintable(text));
    }
    void fill(const QString &source, const QString &target, const QString &note = {})
    {
        fields().at(0)->setText(source);
        fields().at(1)->setText(target);
        fields().at(2)->setText(note);
    }
    QStringList rows() const
    {
        QStringList lines;
        for (int row = 0; row < table()->rowCount(); ++row)
            lines.append(table()->item(row, 0)->text() + '|' + table()->item(row, 1)->text() + '|'
                         + table()->item(row, 2)->text());
        return lines;
    }
    void openDialog(TermBase *store)
    {
        dialog = std::make_unique<TermBaseDialog>(store);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    }

private Q_SLOTS:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        terms = std::make_unique<TermBase>();
        QVERIFY(terms->open(path("termbase.db")));
        QVERIFY(terms->upsert({QStringLiteral("API"), QStringLiteral("应用程序接口"), QStringLiteral("编程")}));
        QVERIFY(terms->upsert({QStringLiteral("api key"), QStringLiteral("API 密钥"), {}}));
        openDialog(terms.get());
    }
    void cleanup()
    {
        dialog.reset();
        terms.reset();
    }

    void layout()
    {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("术语库 · 青笺 Pelorin"));
        QCOMPARE(dialog->minimumSize(), QSize(560, 420));
        QCOMPARE(dialog->findChild<QLabel *>()->text(),
                 QStringLiteral("翻译时若原文命中术语，将优先采用下列译法（本地、不上网）。\nCSV 格式：source,target[,note]"));

        QTableWidget *t = table();
        QCOMPARE(t->columnCount(), 3);
        QStringList headers;
        for (int c = 0; c < 3; ++c)
            headers.append(t->horizontalHeaderItem(c)->text());
        QCOMPARE(headers, (QStringList{"原文术语", "译法", "备注"}));
        QVERIFY(t->horizontalHeader()->stretchLastSection());
        QCOMPARE(t->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(t->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(t->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(rows(), (QStringList{"api key|API 密钥|", "API|应用程序接口|编程"}));

        QStringList placeholders;
        for (QLineEdit *field : fields())
            placeholders.append(field->placeholderText());
        QCOMPARE(placeholders, (QStringList{"原文术语", "译法", "备注（可选）"}));

        // Buttons left to right, the import pair pushed to the right by the stretch.
        QStringList order;
        QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
        buttons.removeIf([](QPushButton *b) { return qobject_cast<QDialogButtonBox *>(b->parentWidget()); });
        std::sort(buttons.begin(), buttons.end(), [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
        for (QPushButton *b : buttons)
            order.append(b->text());
        QCOMPARE(order, (QStringList{"添加/更新", "删除所选", "导入 CSV…", "导出 CSV…"}));
        QVERIFY(buttons.at(2)->x() - buttons.at(1)->geometry().right() > 50);

        auto *box = dialog->findChild<QDialogButtonBox *>();
        QCOMPARE(box->buttons().size(), 1);
        QVERIFY(box->button(QDialogButtonBox::Close));
        box->button(QDialogButtonBox::Close)->click();
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QVERIFY(!dialog->isVisible());
    }

    void addRefusedKeepsFields_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::newRow("empty translation") << "Node.js" << "";
        QTest::newRow("blank source") << "   " << "译法";
    }
    void addRefusedKeepsFields()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        ModalAnswers answers;
        answers.confirmBox();
        fill(source, target, QStringLiteral("note"));
        button(QStringLiteral("添加/更新"))->click();
        QVERIFY(answers.allAnswered());
        QCOMPARE(answers.boxes.size(), 1);
        QCOMPARE(answers.boxes.first().title, QStringLiteral("术语库"));
        QCOMPARE(answers.boxes.first().text, QStringLiteral("请填写原文术语与译法。"));
        QCOMPARE(answers.boxes.first().icon, QMessageBox::Warning);
        QCOMPARE(fields().at(0)->text(), source);
        QCOMPARE(fields().at(2)->text(), QStringLiteral("note"));
        QCOMPARE(terms->count(), 2);
    }

    void addUpdatesAndOrders()
    {
        fill(QStringLiteral("Api"), QStringLiteral("接口"), QStringLiteral("改"));
        button(QStringLiteral("添加/更新"))->click();
        QCOMPARE(rows(), (QStringList{"api key|API 密钥|", "API|接口|改"}));
        for (QLineEdit *field : fields())
            QVERIFY(field->text().isEmpty());

        fill(QStringLiteral(" application programming interface "), QStringLiteral("应用编程接口"));
        button(QStringLiteral("添加/更新"))->click();
        QCOMPARE(rows().first(), QStringLiteral("application programming interface|应用编程接口|"));
        QCOMPARE(table()->rowCount(), 3);
    }

    void removeSelectedOnly()
    {
        // Focus makes a row current without selecting it; that is not a choice to delete it.
        table()->setFocus();
        QVERIFY(table()->selectionModel()->selectedRows().isEmpty());
        button(QStringLiteral("删除所选"))->click();
        QCOMPARE(terms->count(), 2);
        QCOMPARE(table()->rowCount(), 2);

        table()->selectRow(1);
        button(QStringLiteral("删除所选"))->click();
        QCOMPARE(rows(), QStringList{"api key|API 密钥|"});
        QCOMPARE(terms->count(), 1);
    }

    void importOrdersAndCounts()
    {
        QVERIFY(writeFile(path("terms.csv"), "source,target,note\nx,1\nlongest term,2\nmid,3\n"));
        ModalAnswers answers;
        answers.chooseFile(path("terms.csv"));
        answers.confirmBox();
        button(QStringLiteral("导入 CSV…"))->click();
        QVERIFY(answers.allAnswered());
        QCOMPARE(answers.fileDialogTitle, QStringLiteral("导入术语 CSV"));
        QCOMPARE(answers.fileDialogFilters, (QStringList{"CSV (*.csv)", "所有文件 (*.*)"}));
        QCOMPARE(answers.boxes.size(), 1);
        QCOMPARE(answers.boxes.first().title, QStringLiteral("导入完成"));
        QCOMPARE(answers.boxes.first().text, QStringLiteral("术语已导入。当前共 5 条。"));
        QCOMPARE(answers.boxes.first().icon, QMessageBox::Information);
        QCOMPARE(rows(), (QStringList{"longest term|2|", "api key|API 密钥|", "API|应用程序接口|编程", "mid|3|", "x|1|"}));
    }

    void importFailureShowsReason_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::newRow("no usable row") << QByteArray("source,target\n#a,b\nonly\n");
        QTest::newRow("invalid utf-8 without commas") << QByteArray("\xff\xfe\xfd\n\xc3\n");
    }
    void importFailureShowsReason()
    {
        QFETCH(QByteArray, csv);
        QVERIFY(writeFile(path("bad.csv"), csv));
        ModalAnswers answers;
        answers.chooseFile(path("bad.csv"));
        answers.confirmBox();
        button(QStringLiteral("导入 CSV…"))->click();
        QVERIFY(answers.allAnswered());
        QCOMPARE(answers.boxes.size(), 1);
        QCOMPARE(answers.boxes.first().title, QStringLiteral("导入失败"));
        QCOMPARE(answers.boxes.first().text, QStringLiteral("未导入任何术语（需 source,target 列）"));
        QCOMPARE(answers.boxes.first().icon, QMessageBox::Warning);
        QCOMPARE(table()->rowCount(), 2);
    }

    void cancelledFileDialogsDoNothing()
    {
        ModalAnswers answers;
        answers.cancelFileDialog();
        answers.cancelFileDialog();
        button(QStringLiteral("导入 CSV…"))->click();
        button(QStringLiteral("导出 CSV…"))->click();
        QVERIFY(answers.allAnswered());
        QVERIFY(answers.boxes.isEmpty());
        QCOMPARE(terms->count(), 2);
    }

    void exportReportsPathOrFailure()
    {
        ModalAnswers answers;
        answers.chooseFile(path("out.csv"));
        answers.confirmBox();
        button(QStringLiteral("导出 CSV…"))->click();
        QVERIFY(answers.allAnswered());
        QCOMPARE(answers.fileDialogTitle, QStringLiteral("导出术语 CSV"));
        QCOMPARE(answers.fileDialogFilters, QStringList{"CSV (*.csv)"});
        QCOMPARE(answers.proposedFiles.size(), 1);
        QCOMPARE(QFileInfo(answers.proposedFiles.first()).fileName(), QStringLiteral("pelorin_terms.csv"));
        QCOMPARE(answers.boxes.size(), 1);
        QCOMPARE(answers.boxes.first().title, QStringLiteral("导出完成"));
        QCOMPARE(answers.boxes.first().text, path("out.csv"));
        QVERIFY(QFile::exists(path("out.csv")));

        ModalAnswers failing;
        failing.chooseFile(path("missing/out.csv"));
        failing.confirmBox();
        button(QStringLiteral("导出 CSV…"))->click();
        QVERIFY(failing.allAnswered());
        QCOMPARE(failing.boxes.size(), 1);
        QCOMPARE(failing.boxes.first().title, QStringLiteral("导出失败"));
        QCOMPARE(failing.boxes.first().text, QStringLiteral("无法写入 CSV"));
        QCOMPARE(failing.boxes.first().icon, QMessageBox::Warning);
    }

    void closedAndMissingStore()
    {
        TermBase closed;
        openDialog(&closed);
        QCOMPARE(table()->rowCount(), 0);
        ModalAnswers answers;
        answers.confirmBox();
        fill(QStringLiteral("a"), QStringLiteral("b"));
        button(QStringLiteral("添加/更新"))->click();
        QVERIFY(answers.allAnswered());
        QCOMPARE(answers.boxes.first().text, QStringLiteral("请填写原文术语与译法。"));

        openDialog(nullptr);
        QCOMPARE(table()->rowCount(), 0);
        ModalAnswers none;
        fill(QStringLiteral("a"), QStringLiteral("b"));
        for (const char *text : {"添加/更新", "删除所选", "导入 CSV…", "导出 CSV…"})
            button(QString::fromUtf8(text))->click();
        QTest::qWait(50);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // A 100,000-row import through the dialog: it finishes, shows its count, and the dialog
    // still closes.
    void largeImportStaysUsable()
    {
        QByteArray csv;
        for (int i = 0; i < 100000; ++i)
            csv += "term" + QByteArray::number(i) + ",译" + QByteArray::number(i) + ",n\n";
        QVERIFY(writeFile(path("many.csv"), csv));

        ModalAnswers answers;
        answers.chooseFile(path("many.csv"));
        answers.confirmBox();
        QElapsedTimer timer;
        timer.start();
        button(QStringLiteral("导入 CSV…"))->click();
        qInfo("100000-row import through the dialog: %lld ms", timer.elapsed());
        QVERIFY(answers.allAnswered());
        QCOMPARE(answers.boxes.first().text, QStringLiteral("术语已导入。当前共 100002 条。"));
        QCOMPARE(table()->rowCount(), 100002);

        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Close)->click();
        QVERIFY(!dialog->isVisible());
    }
};

PELORIN_TEST_MAIN(TestTermBaseDialog)
#include "tst_termbasedialog.moc"
