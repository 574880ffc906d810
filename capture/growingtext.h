#pragma once

#include <QString>

class QPlainTextEdit;

namespace pelorin {

// Shows `text` in a read-only view. When the view already holds the beginning of it (an answer
// that is still being written), only what is new is added at the end, so nothing flickers and
// the reader keeps the place: the view follows the end unless the reader has scrolled up. Any
// other content is replaced.
void showGrowingText(QPlainTextEdit *view, const QString &text);

} // namespace pelorin
