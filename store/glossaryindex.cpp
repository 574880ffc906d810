#include "store/glossaryindex.h"

#include <QChar>
#include <QStringView>

#include <algorithm>
#include <bitset>
#include <limits>
#include <numeric>
#include <utility>

namespace pelorin {

namespace {

constexpr quint32 none = std::numeric_limits<quint32>::max();

// Which edges of an occurrence must not continue a word of the text.
enum Edge : quint8 { CheckBefore = 1, CheckAfter = 2 };

// Past this many children the root gets a direct table: nearly every step of a scan that is
// not inside a term falls back to the root.
constexpr size_t rootTableThreshold = 64;

bool isCjkIdeograph(QChar c)
{
    return c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff;
}

// A character of a regular expression's \w without Unicode properties.
bool isWordCharacter(char16_t u)
{
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// Terms written with a CJK ideograph or made of several words are found anywhere in the text;
// word boundaries mean nothing inside Chinese text.
bool isCjkOrPhrase(const QString &term)
{
    return term.contains(QLatin1Char(' ')) || std::any_of(term.begin(), term.end(), isCjkIdeograph);
}

quint8 edgesOf(const QString &term)
{
    if (isCjkOrPhrase(term))
        return 0;
    return (isWordCharacter(term.front().unicode()) ? CheckBefore : 0)
           | (isWordCharacter(term.back().unicode()) ? CheckAfter : 0);
}

// The key of the code unit at i, one per unit so that positions in the text stay positions in
// the original and no fold can change a length. It is what Qt's case-insensitive search
// compares unit by unit: the unit's simple case folding, except that the low half of a
// surrogate pair stands for the whole code point, folded (the high half is left as it is).
char32_t foldedAt(const char16_t *s, qsizetype i)
{
    char32_t u = s[i];
    if (u < 0x80) // most of any text, and folded without a table look-up
        return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
    if (QChar::isLowSurrogate(u) && i > 0 && QChar::isHighSurrogate(s[i - 1]))
        u = QChar::surrogateToUcs4(s[i - 1], s[i]);
    return QChar::toCaseFolded(u);
}

// An occurrence [start, end) of a term with these edge checks stands as a whole word.
bool standsAlone(quint8 edges, const char16_t *s, qsizetype size, qsizetype start, qsizetype end)
{
    if ((edges & CheckBefore) && start > 0 && isWordCharacter(s[start - 1]))
        return false;
    if ((edges & CheckAfter) && end < size && isWordCharacter(s[end]))
        return false;
    return true;
}

// The first terminal from r on that still has unmatched terms. Terminals whose terms have all
// been found point past themselves in skip (path halving keeps the chains short), so a run of
// already listed terms is not walked again at every position.
quint32 firstLive(std::vector<quint32> &skip, quint32 r)
{
    while (r != none && skip[r] != r) {
        const quint32 up = skip[r];
        if (up != none)
            skip[r] = skip[up];
        r = skip[r];
    }
    return r;
}

// The folded sources in lexicographic order of their keys, laid out again in that order so
// that the trie's levels read them front to back.
struct SortedKeys
{
    std::vector<quint32> order; // source index by rank
    std::vector<char32_t> keys;
    std::vector<size_t> start;  // of rank r, up to start[r + 1]
};

SortedKeys sortByKeys(std::vector<char32_t> keys, const std::vector<size_t> &keyStart)
{
    const size_t count = keyStart.size() - 1;
    const auto keysOf = [&](quint32 t) {
        return std::pair(keys.begin() + keyStart[t], keys.begin() + keyStart[t + 1]);
    };

    // The first three keys packed into one number (21 bits each, 0 where the source has ended)
    // decide most comparisons without going to the keys themselves.
    std::vector<std::pair<quint64, quint32>> byPrefix(count);
    for (quint32 t = 0; t < count; ++t) {
        const auto [k, end] = keysOf(t);
        quint64 prefix = 0;
        for (int i = 0; i < 3; ++i)
            prefix = prefix << 21 | (k + i < end ? quint64(k[i]) + 1 : 0);
        byPrefix[t] = {prefix, t};
    }
    std::sort(byPrefix.begin(), byPrefix.end(), [&](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first < b.first;
        const auto [a0, a1] = keysOf(a.second);
        const auto [b0, b1] = keysOf(b.second);
        return std::lexicographical_compare(a0, a1, b0, b1);
    });
    SortedKeys sorted;
    sorted.order.reserve(count);
    for (const auto &entry : byPrefix)
        sorted.order.push_back(entry.second);
    std::vector<std::pair<quint64, quint32>>().swap(byPrefix);

    sorted.keys.reserve(keys.size());
    sorted.start.reserve(count + 1);
    sorted.start.push_back(0);
    for (quint32 t : sorted.order) {
        const auto [k0, k1] = keysOf(t);
        sorted.keys.insert(sorted.keys.end(), k0, k1);
        sorted.start.push_back(sorted.keys.size());
    }
    return sorted;
}

} // namespace

GlossaryIndex::GlossaryIndex(const QList<TermEntry> &terms)
{
    std::vector<char32_t> keys;
    std::vector<size_t> keyStart;
    std::vector<quint8> edges;
    addTerms(terms, keys, keyStart, edges);

    std::vector<quint32> parent;
    std::vector<quint32> endNode;
    layOutTrie(std::move(keys), keyStart, parent, endNode);
    linkChildren(parent);
    linkFailures(parent);
    collectTerminals(endNode, keyStart, edges);
}

// Numbers the terms in list order, writes their lines and folds their sources into keys.
void GlossaryIndex::addTerms(const QList<TermEntry> &terms, std::vector<char32_t> &keys,
                             std::vector<size_t> &keyStart, std::vector<quint8> &edges)
{
    // Reserved up front: a million appends to a growing string would copy it over and over.
    qsizetype lineUnits = 0;
    size_t keyUnits = 0;
    for (const TermEntry &term : terms) {
        lineUnits += term.source.size() + 4 + term.target.size();
        keyUnits += size_t(term.source.size());
    }
    lines.reserve(lineUnits);
    keys.reserve(keyUnits);
    lineStart.reserve(size_t(terms.size()) + 1);
    keyStart.reserve(size_t(terms.size()) + 1);

    lineStart.push_back(0);
    keyStart.push_back(0);
    for (const TermEntry &term : terms) {
        const QString &source = term.source;
        if (source.isEmpty())
            continue;
        const auto number = quint32(lineStart.size() - 1);
        lines += source;
        lines += QLatin1String(" => ");
        lines += term.target;
        lineStart.push_back(lines.size());

        if (source.size() == 1 && source.front().isLowSurrogate()) {
            loneLowSurrogates.emplace_back(source.front().unicode(), number);
            continue;
        }
        termAt.push_back(number);
        edges.push_back(edgesOf(source));
        const auto *s = reinterpret_cast<const char16_t *>(source.constData());
        for (qsizetype i = 0; i < source.size(); ++i)
            keys.push_back(foldedAt(s, i));
        keyStart.push_back(keys.size());
    }
}

// Lays the trie out level by level from the sources sorted by their keys: the nodes of a level
// then come out in the order of their prefixes, which puts every node's children next to each
// other, sorted, right after those of the node before it. Gives each node's parent and the node
// where each source ends.
void GlossaryIndex::layOutTrie(std::vector<char32_t> keys, const std::vector<size_t> &keyStart,
                               std::vector<quint32> &parent, std::vector<quint32> &endNode)
{
    const size_t count = termAt.size();
    SortedKeys sorted = sortByKeys(std::move(keys), keyStart);

    label.assign(1, 0);
    parent.assign(1, 0);
    endNode.assign(count, 0);
    struct Open
    {
        quint32 rank; // in sorted order
        quint32 node;
    };
    std::vector<Open> open;
    std::vector<Open> deeper;
    open.reserve(count);
    for (quint32 i = 0; i < count; ++i)
        open.push_back({i, 0});

    for (size_t depth = 0; !open.empty(); ++depth) {
        deeper.clear();
        quint32 node = 0;
        quint32 lastParent = none;
        char32_t lastKey = 0;
        for (const Open &o : open) {
            const char32_t key = sorted.keys[sorted.start[o.rank] + depth];
            if (o.node != lastParent || key != lastKey) {
                node = quint32(label.size());
                label.push_back(key);
                parent.push_back(o.node);
                lastParent = o.node;
                lastKey = key;
            }
            if (sorted.start[o.rank + 1] - sorted.start[o.rank] == depth + 1)
                endNode[sorted.order[o.rank]] = node;
            else
                deeper.push_back({o.rank, node});
        }
        open.swap(deeper);
    }
    label.shrink_to_fit();
    parent.shrink_to_fit();
}

void GlossaryIndex::linkChildren(const std::vector<quint32> &parent)
{
    const auto nodes = quint32(label.size());
    firstChild.resize(size_t(nodes) + 1);
    quint32 next = 1;
    for (quint32 v = 0; v < nodes; ++v) {
        while (next < nodes && parent[next] < v)
            ++next;
        firstChild[v] = next;
    }
    firstChild[nodes] = nodes;

    if (firstChild[1] - firstChild[0] > rootTableThreshold) {
        rootChild.assign(0x10000, none);
        for (quint32 c = firstChild[0]; c < firstChild[1] && label[c] < 0x10000; ++c)
            rootChild[label[c]] = c;
    }
}

// A node's failure target is shallower, so it precedes it in breadth-first order.
void GlossaryIndex::linkFailures(const std::vector<quint32> &parent)
{
    const auto nodes = quint32(label.size());
    fail.assign(nodes, 0);
    for (quint32 v = 1; v < nodes; ++v) {
        if (parent[v] == 0)
            continue;
        for (quint32 f = fail[parent[v]];; f = fail[f]) {
            const quint32 c = child(f, label[v]);
            if (c != none) {
                fail[v] = c;
                break;
            }
            if (f == 0)
                break;
        }
    }
}

// Numbers the terminals, links each to the next on its failure chain, and groups the terms by
// the terminal they end at.
void GlossaryIndex::collectTerminals(const std::vector<quint32> &endNode, const std::vector<size_t> &keyStart,
                                     const std::vector<quint8> &edges)
{
    const auto nodes = quint32(label.size());
    std::vector<bool> terminal(nodes, false);
    for (quint32 node : endNode)
        terminal[node] = true;
    output.assign(nodes, none);
    std::vector<quint32> terminalNode;
    for (quint32 v = 1; v < nodes; ++v) {
        if (terminal[v]) {
            output[v] = quint32(terminalNode.size());
            terminalNode.push_back(v);
        } else {
            output[v] = output[fail[v]];
        }
    }

    const size_t terminals = terminalNode.size();
    nextTerminal.resize(terminals);
    terminalLength.assign(terminals, 0);
    termStart.assign(terminals + 1, 0);
    for (size_t r = 0; r < terminals; ++r)
        nextTerminal[r] = output[fail[terminalNode[r]]];
    for (quint32 t = 0; t < endNode.size(); ++t) {
        const quint32 r = output[endNode[t]];
        ++termStart[r + 1];
        terminalLength[r] = quint32(keyStart[t + 1] - keyStart[t]);
    }
    std::partial_sum(termStart.begin(), termStart.end(), termStart.begin());

    // termAt held the term numbers in source order; regroup them, with their edges, by terminal.
    std::vector<quint32> numbers(termAt.size());
    slotEdges.resize(termAt.size());
    std::vector<quint32> fill(termStart.begin(), termStart.end() - 1);
    for (quint32 t = 0; t < endNode.size(); ++t) {
        const quint32 slot = fill[output[endNode[t]]]++;
        numbers[slot] = termAt[t];
        slotEdges[slot] = edges[t];
    }
    termAt.swap(numbers);
}

quint32 GlossaryIndex::child(quint32 node, char32_t key) const
{
    if (node == 0 && !rootChild.empty() && key < 0x10000)
        return rootChild[key];
    const auto begin = label.begin() + firstChild[node];
    const auto end = label.begin() + firstChild[node + 1];
    const auto at = std::lower_bound(begin, end, key);
    return at != end && *at == key ? quint32(at - label.begin()) : none;
}

quint32 GlossaryIndex::step(quint32 node, char32_t key) const
{
    for (;;) {
        const quint32 c = child(node, key);
        if (c != none)
            return c;
        if (node == 0)
            return 0;
        node = fail[node];
    }
}

QString GlossaryIndex::glossaryFor(const QString &text) const
{
    std::vector<quint32> found;
    scan(text, found);
    scanLoneLowSurrogates(text, found);
    std::sort(found.begin(), found.end());

    QString glossary;
    for (quint32 t : found) {
        if (!glossary.isEmpty())
            glossary += QLatin1Char('\n');
        glossary += QStringView(lines).sliced(lineStart[t], lineStart[t + 1] - lineStart[t]);
    }
    return glossary;
}

// Every occurrence of every source is reported at its last unit; a term is listed at its first
// occurrence that stands alone, and not looked at again.
void GlossaryIndex::scan(const QString &text, std::vector<quint32> &found) const
{
    if (termAt.empty())
        return;
    std::vector<quint32> skip(nextTerminal.size());
    std::iota(skip.begin(), skip.end(), 0);
    std::vector<bool> listed(termAt.size(), false);

    const auto *s = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype size = text.size();
    quint32 node = 0;
    for (qsizetype i = 0; i < size; ++i) {
        node = step(node, foldedAt(s, i));
        for (quint32 r = firstLive(skip, output[node]); r != none; r = firstLive(skip, nextTerminal[r])) {
            const qsizetype end = i + 1;
            const qsizetype start = end - terminalLength[r];
            bool all = true;
            for (quint32 slot = termStart[r]; slot < termStart[r + 1]; ++slot) {
                if (listed[slot])
                    continue;
                if (standsAlone(slotEdges[slot], s, size, start, end)) {
                    listed[slot] = true;
                    found.push_back(termAt[slot]);
                } else {
                    all = false;
                }
            }
            if (all)
                skip[r] = nextTerminal[r];
        }
    }
}

void GlossaryIndex::scanLoneLowSurrogates(const QString &text, std::vector<quint32> &found) const
{
    if (loneLowSurrogates.empty())
        return;
    std::bitset<0x400> present;
    for (QChar c : text) {
        if (c.isLowSurrogate())
            present.set(c.unicode() - 0xdc00);
    }
    for (const auto &[unit, number] : loneLowSurrogates) {
        if (present.test(unit - 0xdc00))
            found.push_back(number);
    }
}

} // namespace pelorin
