// The translate flow: model loading, requests, and where their answers go.

#include "app/mainwindow.h"

#include "app/core/datalocations.h"
#include "capture/floatingresult.h"
#include "store/history.h"
#include "store/termbase.h"
#include "translate/hymtengine.h"

#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QStatusBar>

using namespace pelorin;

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
    translateAnswers.submit({text, toFloating}, [&] { engine->translate(buildRequest(text)); });
}

void Pelorin::onTranslateFinished(const TranslateResult &result)
{
    const std::optional<TranslateContext> context = translateAnswers.take();
    if (!context)
        return;

    if (!result.ok) {
        showFailure(context->toFloating, QStringLiteral("青笺 · 提示"), result.error);
        showStatusMessage(QStringLiteral("翻译未完成"), 5000);
        return;
    }

    history->add(HistoryKind::Translate, context->sourceText, result.text);
    if (context->toFloating)
        floatingResult->showTranslation(context->sourceText, result.text);
    else
        resultEdit->setPlainText(result.text);
    showStatusMessage(QStringLiteral("翻译完成（本地）"), 3000);
}

void Pelorin::showFailure(bool toFloating, const QString &floatingTitle, const QString &error)
{
    if (toFloating)
        floatingResult->showMessage(floatingTitle, error);
    else
        resultEdit->setPlainText(error);
}
