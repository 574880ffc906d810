#pragma once

#include <QMutex>
#include <QString>

namespace pelorin {

// The recent error output of llama.cpp, kept for the load-failure message. llama.cpp reports
// through one process-wide callback, so there is one process-wide log (instance()); separate
// objects exist for tests.
class LlamaErrorLog
{
public:
    // Levels as ggml numbers them: 4 is an error, 5 continues the previous line.
    static constexpr int errorLevel = 4;
    static constexpr int continuationLevel = 5;

    static LlamaErrorLog &instance();

    // Keeps errors and the continuations of errors; continuations of other lines (the progress
    // dots of a model load) are dropped. Returns whether the text was kept. Past 4000
    // characters only the last 3000 are kept.
    bool add(int level, const QString &text);
    void clear();
    QString text() const;

    // The first 180 characters of the log with every run of white space made one space.
    static QString excerpt(const QString &log);

private:
    mutable QMutex mutex;
    QString log;
    int lineLevel = 0;   // level of the line a continuation continues
};

} // namespace pelorin
