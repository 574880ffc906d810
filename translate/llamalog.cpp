#include "translate/llamalog.h"

namespace pelorin {

namespace {
constexpr qsizetype keepLimit = 4000;
constexpr qsizetype keepAfterCut = 3000;
constexpr qsizetype excerptLength = 180;
}

LlamaErrorLog &LlamaErrorLog::instance()
{
    static LlamaErrorLog log;
    return log;
}

bool LlamaErrorLog::add(int level, const QString &text)
{
    QMutexLocker lock(&mutex);
    if (level != continuationLevel)
        lineLevel = level;
    if (lineLevel < errorLevel)
        return false;
    log += text;
    if (log.size() > keepLimit)
        log = log.right(keepAfterCut);
    return true;
}

void LlamaErrorLog::clear()
{
    QMutexLocker lock(&mutex);
    log.clear();
}

QString LlamaErrorLog::text() const
{
    QMutexLocker lock(&mutex);
    return log;
}

QString LlamaErrorLog::excerpt(const QString &log)
{
    return log.simplified().left(excerptLength).trimmed();
}

} // namespace pelorin
