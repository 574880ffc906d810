#pragma once

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace pelorin::test {

// A message box as the user saw it.
struct Shown
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers the modal windows a widget opens, in turn, from a short poll: each step gets the
// next modal widget that appears. Steps left over mean a window never appeared.
class ModalAnswers : public QObject
{
public:
    using Step = std::function<void(QWidget *)>;

    ModalAnswers()
    {
        connect(&poll, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            // A progress dialog is not a question: the run it shows goes on by itself.
            if (!modal || modal == handled || steps.isEmpty() || qobject_cast<QProgressDialog *>(modal))
                return;
            handled = modal;
            steps.takeFirst()(modal);
        });
        poll.start(5);
    }

    // Picks path in the file dialog, after noting its title, filters and proposed file.
    void chooseFile(const QString &path)
    {
        steps.append([this, path](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (!dialog)
                return dismiss(modal);
            fileDialogTitle = dialog->windowTitle();
            fileDialogFilters = dialog->nameFilters();
            proposedFiles = dialog->selectedFiles();
            dialog->selectFile(path);
            static_cast<QDialog *>(dialog)->accept();
        });
    }
    // Picks several files of one folder in a multi-file dialog, under the given name filter.
    void chooseFiles(const QStringList &paths, const QString &nameFilter = QString())
    {
        steps.append([this, paths, nameFilter](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (!dialog || paths.isEmpty())
                return dismiss(modal);
            fileDialogTitle = dialog->windowTitle();
            fileDialogFilters = dialog->nameFilters();
            dialog->setDirectory(QFileInfo(paths.first()).absolutePath());
            // Chosen as a user would pick it from the list; set on its own, so the dialog does
            // not drop the typed names the filter it remembers would hide.
            if (!nameFilter.isEmpty())
                dialog->setNameFilter(nameFilter);
            QStringList quoted;
            for (const QString &path : paths)
                quoted << QLatin1Char('"') + QFileInfo(path).fileName() + QLatin1Char('"');
            dialog->selectFile(quoted.join(QLatin1Char(' ')));
            static_cast<QDialog *>(dialog)->accept();
        });
    }
    void cancelFileDialog()
    {
        steps.append([this](QWidget *modal) {
            if (!qobject_cast<QFileDialog *>(modal))
                unexpected.append(modal->windowTitle());
            modal->close();
        });
    }
    // Notes the box and presses its OK button.
    void confirmBox() { answerBox(QMessageBox::Ok); }
    // Notes the box and presses the given button (Yes, No, Ok, ...).
    void answerBox(QMessageBox::StandardButton answer)
    {
        steps.append([this, answer](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box || !box->button(answer))
                return dismiss(modal);
            boxes.append({box->windowTitle(), box->text(), box->icon()});
            defaultButtons.append(box->defaultButton() ? box->standardButton(box->defaultButton())
                                                       : QMessageBox::NoButton);
            box->button(answer)->click();
        });
    }
    // Types text into an input dialog and confirms it, or cancels it when text is null.
    void enterText(const QString &text)
    {
        steps.append([this, text](QWidget *modal) {
            auto *input = qobject_cast<QInputDialog *>(modal);
            if (!input)
                return dismiss(modal);
            inputs.append({input->windowTitle(), input->labelText(), input->textEchoMode()});
            if (text.isNull())
                return input->reject();
            input->setTextValue(text);
            input->accept();
        });
    }
    // Any other window: step gets it as it appeared. A step that opens a further modal window
    // queues that action, so this poll is free to answer it.
    void handle(const Step &step) { steps.append(step); }
    // Every step found the window it expected, and no step is left over.
    bool allAnswered() const { return steps.isEmpty() && unexpected.isEmpty(); }

    struct Input
    {
        QString title;
        QString label;
        QLineEdit::EchoMode echo = QLineEdit::Normal;
    };

    QList<Shown> boxes;
    QList<QMessageBox::StandardButton> defaultButtons;
    QList<Input> inputs;
    QString fileDialogTitle;
    QStringList fileDialogFilters;
    QStringList proposedFiles;
    QStringList unexpected;

private:
    // A window the step did not expect: noted and closed, so the test fails instead of hanging.
    void dismiss(QWidget *modal)
    {
        unexpected.append(modal->windowTitle());
        modal->close();
    }

    QTimer poll;
    QList<Step> steps;
    QPointer<QWidget> handled;
};

} // namespace pelorin::test

using pelorin::test::ModalAnswers;
