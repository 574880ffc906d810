#pragma once

#include <QMetaType>
#include <QString>

#include <optional>
#include <span>

namespace pelorin {

// Something asked of the running Pelorin from outside: by a later start of the program or over
// D-Bus. The window runs it through the same slots as its shortcuts.
struct AppAction
{
    enum class Kind { TranslateSelection, LookupSelection, CaptureRegion, Show, Quit, Translate, Lookup };

    Kind kind = Kind::Show;
    QString text; // what Translate and Lookup work on

    friend bool operator==(const AppAction &, const AppAction &) = default;
};

// How an action is called outside: its command-line option, its D-Bus method, the name of its
// text (null for an action without one) and its line in --help.
struct AppActionName
{
    AppAction::Kind kind;
    const char *option;
    const char *method;
    const char *valueName;
    const char *description;

    bool takesText() const { return valueName != nullptr; }
};

// Every action, in the order --help lists them.
std::span<const AppActionName> appActionNames();
const AppActionName &appActionName(AppAction::Kind kind);

// The action a D-Bus method or a forwarded request names; null for an unknown method.
const AppActionName *appActionForMethod(QStringView method);

// The longest word a lookup takes: longer than any headword a dictionary holds.
inline constexpr qsizetype kMaxLookupWordLength = 256;
// The longest text a translation takes: the model's context (4096 tokens) holds no more, at
// about four characters a token even for plain English; whole documents go the batch way.
inline constexpr qsizetype kMaxTranslateTextLength = 16384;

// The action with the text it was given; nothing, with the reason in *error, when it takes a
// text and that is missing, blank or longer than the action can use (such a text would hold
// up the running Pelorin for nothing). A text given to an action without one is ignored.
std::optional<AppAction> makeAppAction(const AppActionName &name, const std::optional<QString> &text, QString *error);

void registerAppActionMetaType();

} // namespace pelorin

Q_DECLARE_METATYPE(pelorin::AppAction)
