#include "app/instance/appaction.h"

#include <algorithm>
#include <array>

namespace pelorin {

namespace {

using Kind = AppAction::Kind;

// The shortcuts named here are the defaults; the actions do what the shortcuts do, whatever
// keys the user chose.
constexpr std::array<AppActionName, 7> names{{
    {Kind::TranslateSelection, "translate-selection", "TranslateSelection", nullptr,
     "划词翻译：翻译选中的文字，结果在浮窗中（同快捷键 Ctrl+Shift+T）"},
    {Kind::LookupSelection, "lookup-selection", "LookupSelection", nullptr,
     "划词查词：在词典里查选中的词，结果在浮窗中（同快捷键 Ctrl+Shift+D）"},
    {Kind::CaptureRegion, "capture-region", "CaptureRegion", nullptr,
     "截图翻译：框选屏幕区域，识别其中的文字并翻译（同快捷键 Ctrl+Shift+O）"},
    {Kind::Show, "show", "Show", nullptr, "显示主窗口"},
    {Kind::Quit, "quit", "Quit", nullptr, "彻底退出正在运行的青笺"},
    {Kind::Translate, "translate", "Translate", "TEXT", "翻译给出的文字，结果在浮窗中"},
    {Kind::Lookup, "lookup", "Lookup", "WORD", "在词典里查给出的词，结果在浮窗中"},
}};

} // namespace

std::span<const AppActionName> appActionNames()
{
    return names;
}

const AppActionName &appActionName(AppAction::Kind kind)
{
    return *std::find_if(names.begin(), names.end(), [kind](const AppActionName &n) { return n.kind == kind; });
}

const AppActionName *appActionForMethod(QStringView method)
{
    const auto name = std::find_if(names.begin(), names.end(),
                                   [method](const AppActionName &n) { return method == QLatin1String(n.method); });
    return name == names.end() ? nullptr : &*name;
}

std::optional<AppAction> makeAppAction(const AppActionName &name, const std::optional<QString> &text, QString *error)
{
    if (!name.takesText())
        return AppAction{name.kind, {}};
    // Blank text has nothing to translate or look up; the command line refuses it the same way.
    if (!text || text->trimmed().isEmpty()) {
        *error = QStringLiteral("%1 需要一段不为空的文字").arg(QLatin1String(name.method));
        return std::nullopt;
    }
    const bool lookup = name.kind == Kind::Lookup;
    const qsizetype limit = lookup ? kMaxLookupWordLength : kMaxTranslateTextLength;
    if (text->size() > limit) {
        *error = lookup ? QStringLiteral("要查的词过长（%1 个字符，最多 %2 个）")
                        : QStringLiteral("要翻译的文字过长（%1 个字符，最多 %2 个）；整篇文档请用「批量翻译」");
        *error = error->arg(text->size()).arg(limit);
        return std::nullopt;
    }
    return AppAction{name.kind, *text};
}

void registerAppActionMetaType()
{
    qRegisterMetaType<AppAction>();
}

} // namespace pelorin
