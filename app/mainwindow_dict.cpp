// Dictionary mode: opening the dictionary, lookups, and importing a full ECDICT.

#include "app/mainwindow.h"

#include "app/core/datalocations.h"
#include "capture/floatingresult.h"
#include "dict/dictionaryimport.h"
#include "dict/entryformat.h"
#include "dict/querynormalizer.h"
#include "dict/sqlitedictionary.h"
#include "store/history.h"
#include "store/wordbook.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace pelorin;

void Pelorin::openDictionary()
{
    QDir().mkpath(QDir(modelsDir()).filePath(QStringLiteral("dict")));
    dictionary->open(dictionaryPath());
    dictStatusLine = dictionary->statusText();
    refreshStatus();
}

void Pelorin::lookupWord(const QString &text, bool toFloating)
{
    lastLookup = dictionary->lookup(text);
    (toFloating ? popupLookupSource : lookupSource) = text;
    const QString body = formatLookup(lastLookup);
    const QString headword = lastLookup.found && !lastLookup.entries.isEmpty() ? lastLookup.entries.first().word
                                                                                : normalizeQuery(text);

    // Every lookup is recorded, found or not.
    history->add(HistoryKind::Lookup, headword.isEmpty() ? text : headword, body);

    if (toFloating) {
        floatingResult->showWord(headword, body, wordBook->contains(headword));
    } else {
        resultEdit->setPlainText(body);
        modeCombo->setCurrentIndex(Mode::Dictionary);
    }
    showStatusMessage(lastLookup.found ? QStringLiteral("查词完成（本地词典）") : QStringLiteral("查词未命中"), 4000);
}

DictEntry Pelorin::currentEntry() const
{
    return lastLookup.entries.isEmpty() ? DictEntry() : lastLookup.entries.first();
}

DictEntry Pelorin::entryForTypedText(bool *lookedUp)
{
    // The last lookup may answer an earlier query, or a selection shown in the popup; what the
    // user means now is the text in the input box. Looking it up again is silent: nothing is
    // shown, recorded or reported.
    const QString typed = sourceEdit->toPlainText();
    DictEntry entry = currentEntry();
    const bool stale = entry.word.compare(normalizeQuery(typed), Qt::CaseInsensitive) != 0;
    if (lookedUp)
        *lookedUp = stale;
    if (!stale)
        return entry;
    lastLookup = dictionary->lookup(typed);
    lookupSource = typed;
    return currentEntry();
}

void Pelorin::onImportDict()
{
    if (dictImport->isRunning()) {
        showStatusMessage(QStringLiteral("正在导入，请稍候…"), 3000);
        return;
    }
    QMessageBox::information(this, QStringLiteral("导入词典"), importIntroText(), QMessageBox::Ok);
    const QString source = QFileDialog::getOpenFileName(this, QStringLiteral("选择 ECDICT 词典文件（不会上网）"),
                                                        QString(), importFileFilter());
    if (source.isEmpty())
        return;

    dictionary->close();
    dictStatusLine = QStringLiteral("词典导入中…");
    refreshStatus();

    importDictButton->setEnabled(false);
    showStatusMessage(QStringLiteral("正在导入词典（本地）…"));
    dictImport->start(source, bundledDictionaryPath());
}

void Pelorin::onDictImportFinished(bool ok, const QString &text)
{
    importDictButton->setEnabled(true);
    // Back to the new dictionary, or to the previous one when the import failed.
    openDictionary();
    if (ok)
        QMessageBox::information(this, QStringLiteral("导入完成"), text, QMessageBox::Ok);
    else
        QMessageBox::warning(this, QStringLiteral("导入失败"), text, QMessageBox::Ok);
    showStatusMessage(text, 10000);
}
