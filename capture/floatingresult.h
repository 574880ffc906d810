#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace pelorin {

// The small frameless popup next to the mouse pointer that shows hotkey results, their progress
// texts and failures. It shows either a dictionary entry (with word buttons) or plain text.
class FloatingResult : public QWidget
{
    Q_OBJECT

public:
    explicit FloatingResult(QWidget *parent = nullptr);

    void showWord(const QString &word, const QString &body, bool inWordBook);
    void showMessage(const QString &title, const QString &text);
    void showTranslation(const QString &source, const QString &translation);

    QString resultText() const;
    QString currentWord() const { return word; }

Q_SIGNALS:
    void addToWordBookRequested(const QString &word, const QString &body);
    void generateExamplesRequested(const QString &word, const QString &body);
    void speakRequested(const QString &word);

private:
    void setWordButtonsVisible(bool visible);
    void positionAndShow();

    QLabel *titleLabel = nullptr;
    QPlainTextEdit *sourceBox = nullptr;
    QPlainTextEdit *resultBox = nullptr;
    QPushButton *addButton = nullptr;
    QPushButton *examplesButton = nullptr;
    QPushButton *speakButton = nullptr;
    QPushButton *copyButton = nullptr;
    QPushButton *closeButton = nullptr;
    QString word;
};

} // namespace pelorin
