#include "translate/prompts.h"

#include "translate/translatetypes.h"

#include <QRegularExpression>

namespace pelorin {

namespace {

QString targetName(int target)
{
    return target == Language::English ? QStringLiteral("英语") : QStringLiteral("中文");
}

QString stylePhrase(int style)
{
    switch (style) {
    case TranslateStyle::Technical:
        return QStringLiteral("使用准确的技术术语，保持专业文档风格，");
    case TranslateStyle::Business:
        return QStringLiteral("使用商务正式用语，语气得体，");
    default:
        return {};
    }
}

} // namespace

int detectLanguage(const QString &text)
{
    static const QRegularExpression ideograph(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    return ideograph.match(text).hasMatch() ? Language::Chinese : Language::English;
}

QString buildTranslatePrompt(const QString &text, int sourceLang, int targetLang, int style,
                             const QString &glossary)
{
    if (sourceLang == Language::Auto)
        sourceLang = detectLanguage(text);
    if (targetLang == Language::Auto)
        targetLang = sourceLang == Language::Chinese ? Language::English : Language::Chinese;

    // Every template is filled in one pass, so "%1" inside the user's text stays as it is.
    QString instruction = QStringLiteral("将以下文本翻译为%1，%2注意**只需要输出翻译后的结果，不要额外解释**")
                              .arg(targetName(targetLang), stylePhrase(style));

    const QString terms = glossary.trimmed();
    if (terms.isEmpty())
        return QStringLiteral("%1：\n%2").arg(instruction, text);

    instruction += QStringLiteral("。若出现术语表中的词，请优先采用给定译法");
    return QStringLiteral("%1：\n【术语表】\n%2\n【原文】\n%3").arg(instruction, terms, text);
}

QString buildExamplesPrompt(const QString &word, const QString &gloss)
{
    QString g = gloss.trimmed();
    if (g.isEmpty())
        g = QStringLiteral("（无释义）");
    return QStringLiteral(
               "你是英语学习助手。请为单词「%1」编写 3 个简短、自然的英文例句，并给出中文翻译。单词释义参考：%2\n"
               "要求：每条例句单独成段；先英文后中文；不要编号以外的解释；不要音标；不要重复释义。输出格式严格如下：\n"
               "1. <English sentence>\n   <中文翻译>\n"
               "2. <English sentence>\n   <中文翻译>\n"
               "3. <English sentence>\n   <中文翻译>")
        .arg(word.trimmed(), g);
}

} // namespace pelorin
