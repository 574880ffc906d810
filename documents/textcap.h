#pragma once

#include <QString>
#include <QStringView>

namespace pelorin {

// What every reader shares: the bound on a document's text (kMaxDocumentTextBytes), so a huge
// file fails the same way whichever reader saw it, and the way a failure is reported.

// The number of bytes the text takes as UTF-8, counted without converting it.
qint64 utf8Size(QStringView text);
bool exceedsTextCap(QStringView text);
QString textTooLargeMessage();

// Writes message to *error when there is one; always false.
bool fail(QString *error, const QString &message);

} // namespace pelorin
