// Reading a word aloud, from the window's speak button and from the popup's.

#include "app/mainwindow.h"

#include "capture/floatingresult.h"
#include "capture/speech.h"
#include "dict/querynormalizer.h"

#include <QPlainTextEdit>

using namespace pelorin;

void Pelorin::onSpeak()
{
    QString word = currentMode() == Mode::WordBook ? selectedWord() : currentEntry().word;
    if (word.isEmpty())
        word = normalizeQuery(sourceEdit->toPlainText());

    QString error;
    if (speak(word, &error))
        showStatusMessage(QStringLiteral("正在朗读：%1").arg(word), 2500);
    else
        showStatusMessage(error, 4000);
}

void Pelorin::onFloatingSpeakRequested(const QString &word)
{
    QString error;
    if (!speak(word, &error))
        showStatusMessage(error, 4000);
}
