// Word book mode: the list with its due markers, the detail view, review answers, adding and
// removing words (from dictionary mode and from the popup).

#include "app/mainwindow.h"

#include "capture/floatingresult.h"
#include "dict/entryformat.h"
#include "store/historylist.h"
#include "store/wordbook.h"
#include "store/wordcontext.h"

#include <QComboBox>
#include <QDateTime>
#include <QListWidget>
#include <QPlainTextEdit>

using namespace pelorin;

namespace {

constexpr int meaningLength = 16;
const QColor dueColour(0x0B, 0x3D, 0x4A);

QString listText(const WordRecord &record, bool due)
{
    QString text = (due ? QStringLiteral("● ") : QStringLiteral("○ ")) + record.word;
    if (!record.translation.isEmpty()) {
        QString meaning = record.translation;
        meaning.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (meaning.size() > meaningLength)
            meaning = leftWithoutSplitting(meaning, meaningLength) + QStringLiteral("…");
        text += QStringLiteral("  ·  %1").arg(meaning);
    }
    if (record.interval_days > 0)
        text += QStringLiteral("  [%1d]").arg(record.interval_days);
    return text;
}

QListWidgetItem *findWordItem(QListWidget *list, const QString &word)
{
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        if (item->data(Qt::UserRole).toString().compare(word, Qt::CaseInsensitive) == 0)
            return item;
    }
    return nullptr;
}

bool sameWord(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

QString Pelorin::selectedWord() const
{
    const QListWidgetItem *item = wordBookList->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

void Pelorin::refreshWordBookList()
{
    wordBookStatusLine = wordBook->statusText();
    refreshStatus();
    if (currentMode() != Mode::WordBook)
        return;

    // Restoring the selection below shows its detail again, through the selection handler.
    const QString remembered = selectedWord();
    wordBookList->clear();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const WordRecord &record : wordBook->allWords()) {
        const bool due = record.next_review <= now;
        auto *item = new QListWidgetItem(listText(record, due), wordBookList);
        item->setData(Qt::UserRole, record.word);
        if (due)
            item->setForeground(QBrush(dueColour));
    }
    if (!remembered.isEmpty()) {
        if (QListWidgetItem *item = findWordItem(wordBookList, remembered))
            wordBookList->setCurrentItem(item);
    }
}

void Pelorin::showWordDetail(const QString &word)
{
    const WordRecord r = wordBook->find(word);
    if (r.word.isEmpty()) {
        resultEdit->setPlainText(QStringLiteral("生词本中无此词条"));
        return;
    }

    QStringList lines{r.word};
    const auto addLine = [&lines](const QString &format, const QString &value) {
        if (!value.isEmpty())
            lines << format.arg(value);
    };
    addLine(QStringLiteral("/%1/"), r.phonetic);
    addLine(QStringLiteral("词性：%1"), r.pos);
    addLine(QStringLiteral("释义：%1"), r.translation);
    addLine(QStringLiteral("英文：%1"), r.definition);
    addLine(QStringLiteral("笔记：%1"), r.note);
    addLine(QStringLiteral("例句：\n%1"), r.examples);
    lines << QStringLiteral("复习：%1 次 · 间隔 %2 天 · 简易度 %3")
                 .arg(QString::number(r.review_count), QString::number(r.interval_days),
                      QString::number(r.ease, 'f', 2));
    if (QDateTime::currentSecsSinceEpoch() < r.next_review)
        lines << QStringLiteral("下次复习：%1")
                     .arg(QDateTime::fromSecsSinceEpoch(r.next_review).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    else
        lines << QStringLiteral("状态：待复习");

    resultEdit->setPlainText(lines.join(QLatin1Char('\n')));
    sourceEdit->setPlainText(r.note);
}

void Pelorin::onWordBookSelectionChanged()
{
    if (currentMode() != Mode::WordBook)
        return;
    const QString word = selectedWord();
    if (!word.isEmpty())
        showWordDetail(word);
}

void Pelorin::showNextDueWord()
{
    const QList<WordRecord> due = wordBook->dueWords(1);
    refreshWordBookList();
    if (due.isEmpty()) {
        onWordBookSelectionChanged();
        showStatusMessage(QStringLiteral("暂无到期生词"), 3000);
        return;
    }
    if (QListWidgetItem *item = findWordItem(wordBookList, due.first().word))
        wordBookList->setCurrentItem(item);
}

void Pelorin::onAddWordBook()
{
    const DictEntry entry = entryForTypedText();
    if (entry.word.isEmpty()) {
        showStatusMessage(QStringLiteral("请先成功查词再加入生词本"), 4000);
        return;
    }
    if (!wordBook->addFromEntry(entry, QString()))
        return;
    // The entry answers the text in the input box, whatever the last lookup was made from.
    wordBook->setContext(entry.word, lookupContext(sourceEdit->toPlainText(), entry.word));
    showStatusMessage(QStringLiteral("已加入生词本：%1").arg(entry.word), 4000);
}

void Pelorin::addWordFromFloating(const QString &word)
{
    if (word.isEmpty())
        return;
    // The last lookup may belong to another word; then the popup's own text is the meaning.
    DictEntry entry = currentEntry();
    if (!sameWord(entry.word, word)) {
        entry = DictEntry();
        entry.word = word;
        entry.translation = floatingResult->resultText();
    }
    if (!wordBook->addFromEntry(entry, QString()))
        return;
    wordBook->setContext(entry.word, lookupContext(popupLookupSource, entry.word));
    showStatusMessage(QStringLiteral("已加入生词本：%1").arg(entry.word), 4000);
    floatingResult->showWord(entry.word, formatEntry(entry), true);
}

void Pelorin::onRemoveWordBook()
{
    const QString word = selectedWord();
    if (word.isEmpty() || !wordBook->remove(word))
        return;
    showStatusMessage(QStringLiteral("已移出：%1").arg(word), 3000);
    resultEdit->clear();
    // The editor still holds the removed word's note; with nothing selected it belongs to no word.
    if (selectedWord().isEmpty())
        sourceEdit->clear();
}

void Pelorin::onRemember()
{
    const QString word = selectedWord();
    if (word.isEmpty())
        return;
    const QString note = sourceEdit->toPlainText().trimmed();
    if (!note.isEmpty())
        wordBook->setNote(word, note);
    if (!wordBook->review(word, true))
        return;
    showStatusMessage(QStringLiteral("记得了 · 已安排下次复习：%1").arg(word), 4000);
    showWordDetail(word);
}

void Pelorin::onForgot()
{
    const QString word = selectedWord();
    if (word.isEmpty() || !wordBook->review(word, false))
        return;
    showStatusMessage(QStringLiteral("忘记了 · 明天再复习：%1").arg(word), 4000);
    showWordDetail(word);
}
