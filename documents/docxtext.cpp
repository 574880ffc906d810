#include "documents/docxtext.h"

#include <QRegularExpression>

namespace pelorin {

namespace {

// What the body's text is made of, one alternative per capture group: a paragraph's end, the
// tab stops of a paragraph's properties (skipped whole: their <w:tab> elements are positions, not
// tabs; only tab elements are taken in, so a scan never runs past its own list), a tab, a line
// break (<w:br>, page breaks included, or <w:cr>), and a text run's text. Compiled once: a DOCX
// body of a long document has hundreds of thousands of runs.
enum TextPart { ParagraphEnd = 1, TabStops, Tab, LineBreak, RunText };

const QRegularExpression &textParts()
{
    static const QRegularExpression pattern(QStringLiteral("(</w:p\\s*>)"
                                                           "|(<w:tabs\\s*>(?:\\s*<w:tab\\b[^>]*/>)*\\s*</w:tabs\\s*>)"
                                                           "|(<w:tab\\b[^>]*>)"
                                                           "|(<w:(?:br|cr)\\b[^>]*>)"
                                                           "|<w:t(?:\\s[^>]*)?>([^<]*)</w:t>"));
    return pattern;
}

bool isXmlChar(uint cp)
{
    if (cp == 0x9 || cp == 0xA || cp == 0xD)
        return true;
    if (cp < 0x20 || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
        return false;
    return cp <= 0x10FFFF;
}

// The code point of "#123" or "#x7B" (the part between & and ;), or 0 when it is not one.
uint numericReference(QStringView body)
{
    if (body.size() < 2 || body[0] != u'#')
        return 0;
    const bool hex = body[1] == u'x';
    QStringView digits = body.mid(hex ? 2 : 1);
    if (digits.isEmpty())
        return 0;
    while (digits.size() > 1 && digits.front() == u'0')
        digits = digits.mid(1);
    // Eight digits already pass the last code point (and still fit the value); longer is out of
    // range anyway.
    if (digits.size() > 8)
        return 0;
    uint value = 0;
    for (const QChar ch : digits) {
        int digit = -1;
        const char16_t c = ch.unicode();
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            return 0;
        value = value * (hex ? 16 : 10) + uint(digit);
    }
    return isXmlChar(value) ? value : 0;
}

// Appends the decoded form of "&body;" to out; false when body is not a reference we decode.
bool appendReference(QStringView body, QString &out)
{
    static const struct { QStringView name; char16_t ch; } entities[] = {
        {u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"apos", u'\''},
    };
    for (const auto &e : entities) {
        if (body == e.name) {
            out += QChar(e.ch);
            return true;
        }
    }
    const uint cp = numericReference(body);
    if (cp == 0)
        return false;
    const char32_t c = cp;
    out += QString::fromUcs4(&c, 1);
    return true;
}

} // namespace

QString decodeXmlReferences(QStringView text)
{
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0)
        return text.toString();
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (amp >= 0) {
        out += text.mid(from, amp - from);
        const qsizetype semi = text.indexOf(u';', amp + 1);
        // The longest reference is "&#x10FFFF;"-like; a far semicolon belongs to something else.
        if (semi > amp && semi - amp <= 12 && appendReference(text.mid(amp + 1, semi - amp - 1), out)) {
            from = semi + 1;
        } else {
            out += u'&';
            from = amp + 1;
        }
        amp = text.indexOf(u'&', from);
    }
    out += text.mid(from);
    return out;
}

QString docxXmlToText(const QString &xml)
{
    // One pass over the body: every paragraph ends in a blank line, with or without properties;
    // tabs and line breaks inside it are kept, so words on either side stay apart; a text run
    // gives its text; everything else is dropped.
    QString text;
    auto it = textParts().globalMatch(xml);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedLength(ParagraphEnd) > 0)
            text += QStringLiteral("\n\n");
        else if (m.capturedLength(Tab) > 0)
            text += u'\t';
        else if (m.capturedLength(LineBreak) > 0)
            text += u'\n';
        else if (m.capturedLength(TabStops) == 0)
            text += decodeXmlReferences(m.capturedView(RunText));
    }
    text.remove(u'\r');
    text.replace(QRegularExpression(QStringLiteral("\n{3,}")), QStringLiteral("\n\n"));
    return text.trimmed();
}

} // namespace pelorin
