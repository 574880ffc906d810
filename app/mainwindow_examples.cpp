// Example sentences from the model, for a looked-up word or a word book entry.

#include "app/mainwindow.h"

#include "capture/floatingresult.h"
#include "dict/entryformat.h"
#include "dict/querynormalizer.h"
#include "store/history.h"
#include "store/wordbook.h"
#include "translate/hymtengine.h"

#include <QListWidget>
#include <QPlainTextEdit>

using namespace pelorin;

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
                            toFloating ? floatingResult->resultText() : resultEdit->toPlainText()};

    showStatusMessage(QStringLiteral("正在本地生成例句：%1 …").arg(w));
    if (toFloating)
        floatingResult->showMessage(QStringLiteral("青笺 · 生成例句"), QStringLiteral("生成中…"));
    else
        resultEdit->setPlainText(QStringLiteral("正在生成例句（本地模型）…"));
    examplesAnswers.submit(context, [&] { engine->generateExamples(w, gloss); });
}

void Pelorin::onExamplesFinished(const TranslateResult &result)
{
    const std::optional<ExamplesContext> context = examplesAnswers.take();
    if (!context)
        return;

    if (!result.ok) {
        showFailure(context->toFloating, QStringLiteral("青笺 · 例句"), result.error);
        showStatusMessage(QStringLiteral("例句生成失败"), 5000);
        return;
    }

    const QString &word = context->word;
    const QString block = QStringLiteral("【本地生成例句 · %1】\n%2").arg(word, result.text);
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
        resultEdit->setPlainText(context->shownBefore + QStringLiteral("\n\n") + block);
    showStatusMessage(QStringLiteral("例句已生成（本地模型）"), 4000);
}
