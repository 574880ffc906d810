#include "dict/cedictheadwords.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace pelorin {

namespace {

constexpr int maxHeadwordWords = 4;
constexpr int maxHeadwordLength = 40;

// The text without its notes in parentheses or brackets, nested ones included.
QString withoutNotes(const QString &text)
{
    QString out;
    out.reserve(text.size());
    int depth = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('(') || c == QLatin1Char('[')) {
            ++depth;
        } else if (c == QLatin1Char(')') || c == QLatin1Char(']')) {
            depth = std::max(0, depth - 1);
        } else if (depth == 0) {
            out += c;
        }
    }
    return out.simplified();
}

// CC-CEDICT's placeholders for an object: "to help sb", "to take sth".
bool isPlaceholder(const QString &word)
{
    return word == QLatin1String("sb") || word == QLatin1String("sth") || word == QLatin1String("sb/sth")
        || word == QLatin1String("etc");
}

// One Chinese word under a headword, with what decides its place in the list.
struct Sense
{
    QString line;
    bool firstMeaning = false;
    bool properName = false;
    qsizetype usage = 0;
    bool onlyMeaning = false;
    qsizetype length = 0;
    qsizetype order = 0;
};

bool comesBefore(const Sense &a, const Sense &b)
{
    if (a.firstMeaning != b.firstMeaning)
        return a.firstMeaning;
    if (a.properName != b.properName)
        return !a.properName;
    if (a.usage != b.usage)
        return a.usage > b.usage;
    if (a.onlyMeaning != b.onlyMeaning)
        return a.onlyMeaning;
    if (a.length != b.length)
        return a.length < b.length;
    return a.order < b.order;
}

struct Headword
{
    QString word;
    QList<Sense> senses;
};

// The usable meanings of an entry, cross-references left out.
QStringList readerMeanings(const CedictEntry &entry)
{
    QStringList meanings;
    for (const QString &gloss : entry.glosses) {
        for (const QString &meaning : glossMeanings(gloss)) {
            if (!isCrossReference(meaning))
                meanings << meaning;
        }
    }
    return meanings;
}

QString markedVowel(QChar vowel, int tone)
{
    static const QHash<QChar, QString> marks = {
        {QChar(u'a'), QStringLiteral("āáǎà")}, {QChar(u'e'), QStringLiteral("ēéěè")},
        {QChar(u'i'), QStringLiteral("īíǐì")}, {QChar(u'o'), QStringLiteral("ōóǒò")},
        {QChar(u'u'), QStringLiteral("ūúǔù")}, {QChar(u'ü'), QStringLiteral("ǖǘǚǜ")},
        {QChar(u'A'), QStringLiteral("ĀÁǍÀ")}, {QChar(u'E'), QStringLiteral("ĒÉĚÈ")},
        {QChar(u'O'), QStringLiteral("ŌÓǑÒ")},
    };
    const auto it = marks.constFind(vowel);
    return it == marks.constEnd() ? QString(vowel) : QString(it->at(tone - 1));
}

// Where the tone mark goes: on a or e, on the o of "ou", otherwise on the last vowel.
qsizetype toneMarkPosition(const QString &syllable)
{
    const QString lower = syllable.toLower();
    for (const QChar v : {QChar(u'a'), QChar(u'e')}) {
        const qsizetype at = lower.indexOf(v);
        if (at >= 0)
            return at;
    }
    const qsizetype ou = lower.indexOf(QLatin1String("ou"));
    if (ou >= 0)
        return ou;
    for (qsizetype i = lower.size() - 1; i >= 0; --i) {
        if (QStringView(u"iouü").contains(lower.at(i)))
            return i;
    }
    return -1;
}

QString markSyllable(const QString &token)
{
    if (token.size() < 2 || !token.back().isDigit())
        return token;
    const int tone = token.back().digitValue();
    QString body = token.chopped(1);
    body.replace(QLatin1String("u:"), QStringLiteral("ü")).replace(QLatin1String("U:"), QStringLiteral("Ü"));
    body.replace(QLatin1Char('v'), QChar(u'ü'));
    if (tone < 1 || tone > 4)
        return body;
    const qsizetype at = toneMarkPosition(body);
    if (at < 0)
        return body;
    return body.left(at) + markedVowel(body.at(at), tone) + body.mid(at + 1);
}

// How many entries contain each short Chinese word: 好 is part of hundreds of words, 婽 of
// one. With no frequency list at hand this is how common a word is, as the data itself tells.
QHash<QString, qsizetype> usageCounts(const QList<CedictEntry> &entries)
{
    constexpr qsizetype longestCounted = 6;
    // Per part: the count, and the last entry counted, so a part twice in a word counts once.
    QHash<QString, std::pair<qsizetype, qsizetype>> seen;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString &w = entries.at(i).simplified;
        for (qsizetype from = 0; from < w.size(); ++from) {
            for (qsizetype n = 1; n <= longestCounted && from + n <= w.size(); ++n) {
                auto &[count, last] = seen[w.mid(from, n)];
                if (count == 0 || last != i)
                    ++count;
                last = i;
            }
        }
    }
    QHash<QString, qsizetype> counts;
    counts.reserve(seen.size());
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        counts.insert(it.key(), it->first);
    return counts;
}

} // namespace

QStringList glossMeanings(const QString &gloss)
{
    QStringList meanings;
    QString current;
    int depth = 0;
    for (const QChar c : gloss) {
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            depth = std::max(0, depth - 1);
        if (c == QLatin1Char(';') && depth == 0) {
            meanings << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    meanings << current.trimmed();
    meanings.removeAll(QString());
    return meanings;
}

bool isCrossReference(const QString &meaning)
{
    static const QRegularExpression pointer(
        QStringLiteral("^(see\\b|(\\S+ ){0,3}variant of\\b|used in\\b|surname\\b|cl:|also |(\\S+ )?pr\\.)"),
        QRegularExpression::CaseInsensitiveOption);
    return pointer.match(withoutNotes(meaning)).hasMatch();
}

QString englishHeadword(const QString &meaning)
{
    static const QRegularExpression plainWords(QStringLiteral("^[A-Za-z][A-Za-z0-9' .\\-]*$"));
    QString text = withoutNotes(meaning);
    for (const QLatin1String lead : {QLatin1String("to "), QLatin1String("a "), QLatin1String("an "), QLatin1String("the ")}) {
        if (text.startsWith(lead)) {
            text.remove(0, lead.size());
            break;
        }
    }
    while (!text.isEmpty() && QStringView(u".!?,:").contains(text.back()))
        text.chop(1);
    QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // "to help sb" is looked up as "help"; an object in the middle makes it a description.
    while (words.size() > 1 && isPlaceholder(words.last()))
        words.removeLast();
    if (words.isEmpty() || words.size() > maxHeadwordWords || std::any_of(words.cbegin(), words.cend(), isPlaceholder))
        return {};
    text = words.join(QLatin1Char(' '));
    if (text.size() > maxHeadwordLength || !plainWords.match(text).hasMatch())
        return {};
    return text;
}

QString pinyinWithToneMarks(const QString &numbered)
{
    QStringList syllables = numbered.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString &s : syllables)
        s = markSyllable(s);
    return syllables.join(QLatin1Char(' '));
}

QList<StarterRow> buildStarterRows(const QList<CedictEntry> &entries)
{
    const QHash<QString, qsizetype> usage = usageCounts(entries);
    QHash<QString, Headword> headwords;
    for (qsizetype order = 0; order < entries.size(); ++order) {
        const CedictEntry &entry = entries.at(order);
        const QStringList meanings = readerMeanings(entry);
        const QString line = QStringLiteral("%1 [%2]").arg(entry.simplified, pinyinWithToneMarks(entry.pinyin));
        QSet<QString> seen;
        for (qsizetype i = 0; i < meanings.size(); ++i) {
            const QString word = englishHeadword(meanings.at(i));
            const QString key = word.toLower();
            if (word.isEmpty() || seen.contains(key))
                continue;
            seen.insert(key);
            Headword &h = headwords[key];
            // The dictionary matches without case; show the lower-case spelling when there is one.
            if (h.word.isEmpty() || word == key)
                h.word = word;
            // Capitalised pinyin marks a name: 苹果 [Píng guǒ] is the company, not the fruit.
            const bool name = !entry.pinyin.isEmpty() && entry.pinyin.front().isUpper();
            h.senses.append({line, i == 0, name, usage.value(entry.simplified), meanings.size() == 1,
                             entry.simplified.size(), order});
        }
    }

    QList<StarterRow> rows;
    rows.reserve(headwords.size());
    for (Headword &h : headwords) {
        std::stable_sort(h.senses.begin(), h.senses.end(), comesBefore);
        QStringList lines;
        for (const Sense &s : std::as_const(h.senses)) {
            if (!lines.contains(s.line))
                lines << s.line;
        }
        rows.append({h.word, lines.join(QLatin1Char('\n'))});
    }
    std::sort(rows.begin(), rows.end(), [](const StarterRow &a, const StarterRow &b) {
        return a.word.compare(b.word, Qt::CaseInsensitive) < 0;
    });
    return rows;
}

} // namespace pelorin
