#pragma once

#include <QString>

namespace pelorin::bench {

// A random-weight model of the Hy-MT2 1.8B class (embedding 2048, 32 layers, feed-forward 6144,
// 16 heads over 4 KV heads, 120000 tokens, among them every character of the translation
// prompts), quantised to Q4_K_M and cached. Its chat template
// cannot be applied, so the engine sends the prompt followed by a line feed, and the prompt's
// last character decides the answer:
//   ends in 'Q'  ->  "<q>" and the end: one generated token, for timing the prompt;
//   ends in 'Z'  ->  "<c1>" ... "<c64>" and the end: a fixed number of generated tokens.
struct BenchModel
{
    static constexpr int chainLength = 64;
    static QString chainText() // "<c1><c2>...<c64>"
    {
        QString text;
        for (int i = 1; i <= chainLength; ++i)
            text += QStringLiteral("<c%1>").arg(i);
        return text;
    }
    static QString shortText() { return QStringLiteral("<q>"); }

    // The cached Q4_K_M file, made first when missing (a few minutes and ~6 GB of free disk
    // while it is made). Empty with `error` set on failure.
    static QString ensure(const QString &quantizeTool, QString *error);
};

} // namespace pelorin::bench
