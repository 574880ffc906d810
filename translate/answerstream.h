#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <string>
#include <string_view>

namespace pelorin {

// Turns the bytes of an answer, as the model writes them, into text that can be shown at once
// and never has to be taken back: whole characters only (a token may end inside a multi-byte
// character), no white space before the answer or at its end so far (the finished answer is
// trimmed), and never the beginning of a control text of the vocabulary (it may turn out to be
// one when the next token comes). The pieces taken, followed by rest(), are the finished answer.
// The length of bytes without a multi-byte character that they end in the middle of (an answer
// cut off at the token limit may stop there); the whole length when they end on a character.
size_t withoutUnfinishedCharacter(std::string_view bytes);

class AnswerStream
{
public:
    explicit AnswerStream(const QStringList &controlTexts = {});

    void append(std::string_view bytes);

    // The text that has become certain since the last call; empty when there is none.
    QString takeShowable();

    // What the finished answer, decoded and trimmed from all the bytes, adds to what was taken.
    QString rest(const QString &finishedAnswer) const;

    qsizetype shownLength() const { return shownEnd - shownStart; }

private:
    size_t lastCharacterEnd() const;
    QString decode(size_t from, size_t to) const;
    qsizetype heldBackFrom(qsizetype end) const;

    std::string bytes;
    size_t decodedBytes = 0;    // bytes[0, decodedBytes) are in decoded
    QString decoded;
    qsizetype shownStart = 0;   // where the answer begins: the leading white space is skipped
    qsizetype shownEnd = 0;     // everything before this has been taken
    bool started = false;       // a character other than white space has come
    QSet<QString> controlPrefixes;   // every proper beginning of a control text
    qsizetype longestPrefix = 0;
};

} // namespace pelorin
