#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace pelorin {

// The small frameless popup next to the mouse pointer that shows hotkey results, their progress
// texts and failures. It shows either a dictionary entry (with word buttons) or plain text. An
// answer that is still being written grows in it where it stands, with a stop button.
class FloatingResult : public QWidget
{
    Q_OBJECT

public:
    explicit FloatingResult(QWidget *parent = nullptr);

    void showWord(const QString &word, const QString &body, bool inWordBook);
    void showMessage(const QString &title, const QString &text);
    void showTranslation(const QString &source, const QString &translation);

    // An answer while it is being written: like showMessage with a source, but the result box
    // grows in place (showGrowingText) and a popup already open stays where it is. The show
    // that completes the answer (same source, text that goes on from what is shown) also stays.
    void showPartial(const QString &title, const QString &source, const QString &text);

    // While an answer for the popup runs, "停止" is shown, and closing the popup stops it too.
    void setAnswerRunning(bool running);

    // Changes whenever the popup is given other content than the next part of the answer it
    // shows: an answer still being written is shown only while this stays what it was when the
    // answer was asked for, so it never covers a notice or an entry shown since.
    quint64 contentSerial() const { return serial; }

    QString resultText() const;
    QString currentWord() const { return word; }

Q_SIGNALS:
    void addToWordBookRequested(const QString &word, const QString &body);
    void generateExamplesRequested(const QString &word, const QString &body);
    void speakRequested(const QString &word);
    void stopRequested();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void setWordButtonsVisible(bool visible);
    void setContent(const QString &source, const QString &result);
    void positionAndShow();

    QLabel *titleLabel = nullptr;
    QPlainTextEdit *sourceBox = nullptr;
    QPlainTextEdit *resultBox = nullptr;
    QPushButton *addButton = nullptr;
    QPushButton *examplesButton = nullptr;
    QPushButton *speakButton = nullptr;
    QPushButton *stopButton = nullptr;
    QPushButton *copyButton = nullptr;
    QPushButton *closeButton = nullptr;
    QString word;
    bool growing = false;        // the content is an answer still being written
    bool answerRunning = false;
    bool remapping = false;      // hidden only to be shown again: not a close
    quint64 serial = 0;
};

} // namespace pelorin
