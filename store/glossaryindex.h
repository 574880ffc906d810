#pragma once

#include "store/termentry.h"

#include <QList>
#include <QString>

#include <QtGlobal>

#include <utility>
#include <vector>

namespace pelorin {

// The glossary of a fixed list of terms, found in one pass over a text however many terms there
// are: an Aho–Corasick automaton over the case-folded sources, kept in flat arrays so that a
// million terms cost tens of bytes each. Matching rules: a source with a CJK ideograph
// (U+4E00..U+9FFF) or a space is found as a case-insensitive substring; any other only where it
// does not continue a word ([A-Za-z0-9_]) of the text at an edge that is itself a word character.
// Case-insensitive means what QString::indexOf(…, Qt::CaseInsensitive) means. Immutable once
// built; build a new one when the terms change.
class GlossaryIndex
{
public:
    GlossaryIndex() = default;
    // The terms in the order their lines are to be listed; empty sources are ignored.
    explicit GlossaryIndex(const QList<TermEntry> &terms);

    // Lines "source => target" of the terms occurring in text, in the order given at
    // construction, joined by line feeds; empty when none does.
    QString glossaryFor(const QString &text) const;

private:
    void addTerms(const QList<TermEntry> &terms, std::vector<char32_t> &keys,
                  std::vector<size_t> &keyStart, std::vector<quint8> &edges);
    void layOutTrie(std::vector<char32_t> keys, const std::vector<size_t> &keyStart,
                    std::vector<quint32> &parent, std::vector<quint32> &endNode);
    void linkChildren(const std::vector<quint32> &parent);
    void linkFailures(const std::vector<quint32> &parent);
    void collectTerminals(const std::vector<quint32> &endNode, const std::vector<size_t> &keyStart,
                          const std::vector<quint8> &edges);
    quint32 child(quint32 node, char32_t key) const;
    quint32 step(quint32 node, char32_t key) const;
    void scan(const QString &text, std::vector<quint32> &found) const;
    void scanLoneLowSurrogates(const QString &text, std::vector<quint32> &found) const;

    // Trie nodes in breadth-first order, root 0: the children of v are the consecutive nodes
    // firstChild[v] .. firstChild[v + 1] - 1, sorted by the key on the edge into them (label).
    std::vector<char32_t> label;
    std::vector<quint32> firstChild;
    std::vector<quint32> fail;
    // The first terminal on v's chain of failure links, v included, as a terminal number.
    std::vector<quint32> output;
    // The root's children by key, for keys below U+10000; empty while the root has few.
    std::vector<quint32> rootChild;

    // Terminals (nodes where sources end), numbered in node order.
    std::vector<quint32> nextTerminal;   // the next terminal on the chain of failure links
    std::vector<quint32> terminalLength; // code units of the sources ending there
    std::vector<quint32> termStart;      // the terminal's slots in termAt, CSR style
    std::vector<quint32> termAt;         // term number per slot
    std::vector<quint8> slotEdges;       // the word-edge checks of the slot's term

    // A source of one lone low surrogate is compared by Qt code unit by code unit, where it
    // also equals the second half of a pair; the automaton folds pairs whole, so these few are
    // looked for apart.
    std::vector<std::pair<char16_t, quint32>> loneLowSurrogates;

    // The glossary line of term t is lines[lineStart[t] .. lineStart[t + 1]).
    QString lines;
    std::vector<qsizetype> lineStart;
};

} // namespace pelorin
