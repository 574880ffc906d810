#pragma once

#include <QString>
#include <QStringView>

namespace pelorin {

// The bound on a document's text (kMaxDocumentTextBytes), shared by every reader so a huge file
// fails the same way whichever reader saw it.

// The number of bytes the text takes as UTF-8, counted without converting it.
qint64 utf8Size(QStringView text);
bool exceedsTextCap(QStringView text);
QString textTooLargeMessage();

} // namespace pelorin
