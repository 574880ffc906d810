#include "capture/growingtext.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

namespace pelorin {

void showGrowingText(QPlainTextEdit *view, const QString &text)
{
    const QString shown = view->toPlainText();
    if (shown == text)
        return;
    QScrollBar *bar = view->verticalScrollBar();
    const bool followingEnd = bar->value() >= bar->maximum();
    if (shown.isEmpty() || !text.startsWith(shown)) {
        view->setPlainText(text);
    } else {
        // A cursor of its own: the view's cursor and selection stay where the reader left them.
        QTextCursor end(view->document());
        end.movePosition(QTextCursor::End);
        end.insertText(text.mid(shown.size()));
    }
    if (followingEnd)
        bar->setValue(bar->maximum());
}

} // namespace pelorin
