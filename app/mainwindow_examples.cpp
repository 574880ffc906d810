// Example sentences from the model, for a looked-up word or a word book entry.

#include "app/mainwindow.h"

#include "capture/floatingresult.h"
#include "capture/growingtext.h"
#include "dict/entryformat.h"
#include "dict/querynormalizer.h"
#include "store/history.h"
#include "store/wordbook.h"
#include "translate/hymtengine.h"

#include <QListWidget>
#include <QPlainTextEdit>

using namespace pelorin;

namespace {

// The answer as the user sees it, under its header line; text may be the answer so far.
QString examplesBlock(const QString &word, const QString &text)
{
    return QStringLiteral("【本地生成例句 · %1】\n%2").arg(word, text);
}

} // namespace

void Pelorin::onGenerateExamples()
{
    QString word;
    QString gloss;
    bool save = false;
    if (currentMode() == Mode::WordBook) {
        word = selectedWord();
        gloss = wordBook->find(word).translation;
        save = true;
    } else {
        bool lookedUp = false;
        const DictEntry entry = entryForTypedText(&lookedUp);
        word = entry.word.isEmpty() ? normalizeQuery(sourceEdit->toPlainText()) : entry.word;
        gloss = entry.translation;
        save = wordBook->contains(word);
        // The view still shows what answered an earlier text: the examples go under the entry
        // of their own word, as a lookup of it shows it.
        if (lookedUp && !word.trimmed().isEmpty())
            resultEdit->setPlainText(formatLookup(lastLookup));
    }
    generateExamplesFor(word, gloss, save, false);
}

void Pelorin::onFloatingExamplesRequested(const QString &word, const QString &body)
{
    generateExamplesFor(word, body, true, true);
}

void Pelorin::generateExamplesFor(const QString &word, QString gloss, bool saveToWordBook, bool toFloating)
{
    QString w = word.trimmed();
    // In word book mode the editor holds a note, never a query.
    if (w.isEmpty() && currentMode() != Mode::WordBook)
        w = normalizeQuery(sourceEdit->toPlainText());
    if (w.isEmpty()) {
        showStatusMessage(QStringLiteral("请先查词或选择生词"), 4000);
        return;
    }

    if (gloss.isEmpty()) {
        const DictEntry entry = currentEntry();
        gloss = entry.word.compare(w, Qt::CaseInsensitive) == 0 ? entry.translation : wordBook->find(w).translation;
    }

    // What the view shows now: the answer is appended to it, not to the progress text.
    ExamplesContext context{w, saveToWordBook, toFloating,
                            toFloating ? floatingResult->resultText() : resultEdit->toPlainText(), {}, false, 0};

    showStatusMessage(QStringLiteral("正在本地生成例句：%1 …").arg(w));
    if (toFloating)
        floatingResult->showMessage(QStringLiteral("青笺 · 生成例句"), QStringLiteral("生成中…"));
    else
        resultEdit->setPlainText(QStringLiteral("正在生成例句（本地模型）…"));
    context.popupContent = floatingResult->contentSerial();
    engine->generateExamples(w, gloss, examplesAnswers.add(context));
    updateStopButtons();
}

void Pelorin::onExamplesPartial(RequestId id, const QString &text)
{
    const ExamplesContext *context = examplesAnswers.addPartial(id, text);
    if (context && stillShown(context->toFloating, context->popupContent))
        showAnswerSoFar(*context, context->shown);
}

// Below what the view held, as the finished answer will be shown (in word book mode too, where
// the finished answer is shown in the word's details).
void Pelorin::showAnswerSoFar(const ExamplesContext &context, const QString &text)
{
    const QString shown = context.shownBefore + QStringLiteral("\n\n") + examplesBlock(context.word, text);
    if (context.toFloating)
        floatingResult->showPartial(QStringLiteral("青笺 · 生成例句"), context.word, shown);
    else
        showGrowingText(resultEdit, shown);
}

void Pelorin::onExamplesFinished(const TranslateResult &result)
{
    const std::optional<ExamplesContext> context = examplesAnswers.take(result.requestId);
    if (!context)
        return;
    updateStopButtons();

    if (context->stopped)
        return;   // shown as stopped when it was stopped; nothing is recorded or stored
    if (!result.ok) {
        showFailure(context->toFloating, QStringLiteral("青笺 · 例句"), result.error);
        showStatusMessage(QStringLiteral("例句生成失败"), 5000);
        return;
    }

    const QString &word = context->word;
    // Stored as the model wrote them; the view says when the token limit ended them.
    const QString note = result.cutShort ? QStringLiteral("（已达到长度上限，例句可能不完整）") : QString();
    const QString block = examplesBlock(word, note.isEmpty() ? result.text : result.text + QStringLiteral("\n") + note);
    history->add(HistoryKind::Examples, word, result.text);

    if (context->saveToWordBook) {
        if (!wordBook->contains(word)) {
            DictEntry entry = currentEntry();
            if (entry.word.compare(word, Qt::CaseInsensitive) != 0) {
                entry = DictEntry();
                entry.word = word;
            }
            wordBook->addFromEntry(entry, QString());
        }
        wordBook->setExamples(word, result.text);
    }

    if (context->toFloating)
        floatingResult->showWord(word, context->shownBefore + QStringLiteral("\n\n") + block, wordBook->contains(word));
    else if (currentMode() == Mode::WordBook)
        showWordDetail(word);
    else
        showGrowingText(resultEdit, context->shownBefore + QStringLiteral("\n\n") + block);
    showStatusMessage(QStringLiteral("例句已生成（本地模型）") + note, note.isEmpty() ? 4000 : 5000);
}
