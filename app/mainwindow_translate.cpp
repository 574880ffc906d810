// The translate flow: model loading, requests, where their answers go as they are written and
// at the end, and stopping an answer.

#include "app/mainwindow.h"

#include "app/core/datalocations.h"
#include "capture/floatingresult.h"
#include "capture/growingtext.h"
#include "store/history.h"
#include "store/termbase.h"
#include "translate/hymtengine.h"

#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>

using namespace pelorin;

namespace {

const QString translationTitle = QStringLiteral("青笺 · 划词翻译");
// Said of an answer the token limit ended: the model was still writing.
const QString cutShortNote = QStringLiteral("（已达到长度上限，译文可能不完整）");

} // namespace

void Pelorin::startModelLoad()
{
    QDir().mkpath(modelsDir());
    const QString path = modelFilePath();
    modelStatusLine = QStringLiteral("正在后台加载模型…");
    refreshStatus();

    HyMtEngine *e = engine.get();
    backgroundThreads.start(
        this,
        [e, path] {
            try {
                return e->loadModel(path);
            } catch (...) {
                return false;
            }
        },
        [this](bool loaded) {
            modelStatusLine = engine->status();
            refreshStatus();
            if (loaded)
                showStatusMessage(QStringLiteral("模型已就绪 · 可翻译 / 生成例句"), 5000);
            else if (statusBar()->currentMessage() == gpuReloadMessage())
                statusBar()->clearMessage(); // the model line says why; "reloading" would stay forever
        });
}

TranslateRequest Pelorin::buildRequest(const QString &text) const
{
    TranslateRequest request;
    request.text = text;
    request.sourceLang = sourceLangCombo->currentData().toInt();
    request.targetLang = targetLangCombo->currentData().toInt();
    request.style = styleCombo->currentData().toInt();
    if (termBase->isOpen())
        request.glossary = termBase->glossaryFor(text);
    return request;
}

void Pelorin::startTranslate(const QString &text, bool toFloating)
{
    if (!toFloating)
        resultEdit->setPlainText(QStringLiteral("翻译中…"));
    TranslateRequest request = buildRequest(text);
    request.id = translateAnswers.add({text, toFloating, {}, false, floatingResult->contentSerial()});
    engine->translate(request);
    updateStopButtons();
}

void Pelorin::onTranslatePartial(RequestId id, const QString &text)
{
    const TranslateContext *context = translateAnswers.addPartial(id, text);
    if (context && stillShown(context->toFloating, context->popupContent))
        showAnswerSoFar(*context, context->shown);
}

// A popup answer gives way to what the popup has been given since it was asked for (the busy
// notice of a second press, a lookup): its next parts are not shown, its end is, as it always was.
bool Pelorin::stillShown(bool toFloating, quint64 popupContent) const
{
    return !toFloating || floatingResult->contentSerial() == popupContent;
}

void Pelorin::showAnswerSoFar(const TranslateContext &context, const QString &text)
{
    if (context.toFloating)
        floatingResult->showPartial(translationTitle, context.sourceText, text);
    else
        showGrowingText(resultEdit, text);
}

void Pelorin::onTranslateFinished(const TranslateResult &result)
{
    const std::optional<TranslateContext> context = translateAnswers.take(result.requestId);
    if (!context)
        return;
    updateStopButtons();

    // Shown as stopped when it was stopped, and never recorded, even when its answer was
    // complete before the stop reached the engine.
    if (context->stopped)
        return;
    if (!result.ok) {
        showFailure(context->toFloating, QStringLiteral("青笺 · 提示"), result.error);
        showStatusMessage(QStringLiteral("翻译未完成"), 5000);
        return;
    }

    history->add(HistoryKind::Translate, context->sourceText, result.text);
    // The answer is kept as the model wrote it; the view says when the limit ended it.
    const QString note = result.cutShort ? cutShortNote : QString();
    const QString shown = note.isEmpty() ? result.text : result.text + QStringLiteral("\n") + note;
    if (context->toFloating)
        floatingResult->showTranslation(context->sourceText, shown);
    else
        showGrowingText(resultEdit, shown);
    showStatusMessage(QStringLiteral("翻译完成（本地）") + note, note.isEmpty() ? 3000 : 5000);
}

// The engine sends nothing more of a stopped answer and is free for the next request at once.
// A popup closed to stop its answer stays closed.
void Pelorin::stopAnswers(bool toFloating)
{
    bool stoppedAny = false;
    const auto stop = [&](RequestId id, auto &context) {
        if (context.toFloating != toFloating || context.stopped)
            return;
        context.stopped = true;
        engine->stop(id);
        // A popup that shows something else since (an entry looked up meanwhile) keeps it.
        if (!toFloating || (floatingResult->isVisible() && stillShown(true, context.popupContent)))
            showAnswerSoFar(context, context.shown + QStringLiteral("（已停止）"));
        stoppedAny = true;
    };
    translateAnswers.forEach(stop);
    examplesAnswers.forEach(stop);
    updateStopButtons();
    if (stoppedAny)
        showStatusMessage(QStringLiteral("已停止生成"), 3000);
}

void Pelorin::updateStopButtons()
{
    bool inWindow = false;
    bool inPopup = false;
    const auto running = [&](RequestId, const auto &context) {
        if (!context.stopped)
            (context.toFloating ? inPopup : inWindow) = true;
    };
    translateAnswers.forEach(running);
    examplesAnswers.forEach(running);
    stopButton->setVisible(inWindow);
    floatingResult->setAnswerRunning(inPopup);
}

void Pelorin::showFailure(bool toFloating, const QString &floatingTitle, const QString &error)
{
    if (toFloating)
        floatingResult->showMessage(floatingTitle, error);
    else
        resultEdit->setPlainText(error);
}
