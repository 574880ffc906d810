#pragma once

#include <QString>
#include <QStringView>

namespace pelorin {

// The readable text of a DOCX body (word/document.xml): the text runs in document order, a tab
// for <w:tab/>, a line feed for <w:br/> and <w:cr/>, a blank line after every paragraph,
// references decoded, longer runs of blank lines collapsed, trimmed.
QString docxXmlToText(const QString &xml);

// The five predefined XML entities and numeric character references (&#N; and &#xH;) decoded;
// anything else that starts with an ampersand, and references to invalid code points, stay as
// written.
QString decodeXmlReferences(QStringView text);

} // namespace pelorin
