#include "translate/answerstream.h"

#include <QStringDecoder>

#include <algorithm>

namespace pelorin {

namespace {

// How many bytes a character with this first byte has; 0 when no character starts with it.
size_t sequenceLength(unsigned char first)
{
    if (first < 0x80)
        return 1;
    if (first >= 0xC2 && first <= 0xDF)
        return 2;
    if (first >= 0xE0 && first <= 0xEF)
        return 3;
    if (first >= 0xF0 && first <= 0xF4)
        return 4;
    return 0;
}

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

size_t withoutUnfinishedCharacter(std::string_view bytes)
{
    // The last character's first byte is at most three bytes back.
    size_t start = bytes.size();
    while (start > 0 && bytes.size() - start < 4) {
        --start;
        const auto byte = static_cast<unsigned char>(bytes[start]);
        if (isContinuation(byte))
            continue;
        const size_t length = sequenceLength(byte);
        return length > bytes.size() - start ? start : bytes.size();
    }
    return bytes.size();
}

AnswerStream::AnswerStream(const QStringList &controlTexts)
{
    for (const QString &text : controlTexts) {
        for (qsizetype n = 1; n < text.size(); ++n)
            controlPrefixes.insert(text.left(n));
        longestPrefix = std::max(longestPrefix, text.size() - 1);
    }
}

void AnswerStream::append(std::string_view piece)
{
    bytes.append(piece);
}

// The end of the last byte that finishes a character: an ASCII byte or the last byte of a valid
// multi-byte character. Decoding the bytes up to there gives the beginning of what decoding all
// of them gives, whatever follows: no byte after it can join a character before it. A broken
// sequence waits until a character follows it (or the answer ends), since how many replacement
// characters it turns into depends on what comes after it.
size_t AnswerStream::lastCharacterEnd() const
{
    for (size_t end = bytes.size(); end > decodedBytes; --end) {
        const auto last = static_cast<unsigned char>(bytes[end - 1]);
        if (last < 0x80)
            return end;
        if (!isContinuation(last))
            continue;
        size_t start = end - 1;
        while (start > decodedBytes && end - start < 4 && isContinuation(static_cast<unsigned char>(bytes[start])))
            --start;
        const auto first = static_cast<unsigned char>(bytes[start]);
        if (sequenceLength(first) == end - start
            && !QString::fromUtf8(bytes.data() + start, qsizetype(end - start)).contains(QChar::ReplacementCharacter))
            return end;
    }
    return decodedBytes;
}

// The finished answer is QString::fromUtf8 of all the bytes, which drops a byte order mark at
// the very beginning only: one further on is a character like any other.
QString AnswerStream::decode(size_t from, size_t to) const
{
    const QByteArrayView part(bytes.data() + from, qsizetype(to - from));
    if (from == 0)
        return QString::fromUtf8(part);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(part);
}

QString AnswerStream::takeShowable()
{
    const size_t whole = lastCharacterEnd();
    decoded += decode(decodedBytes, whole);
    decodedBytes = whole;

    if (!started) {
        while (shownStart < decoded.size() && decoded.at(shownStart).isSpace())
            ++shownStart;
        if (shownStart == decoded.size())
            return {};
        started = true;
        shownEnd = shownStart;
    }

    // White space at the end may be trimmed away at the finish, and what it leaves at the end
    // may be the beginning of a control text: hold back both, as long as they alternate.
    qsizetype end = decoded.size();
    for (;;) {
        while (end > shownEnd && decoded.at(end - 1).isSpace())
            --end;
        const qsizetype kept = heldBackFrom(end);
        if (kept == end)
            break;
        end = kept;
    }
    if (end <= shownEnd)
        return {};
    const QString piece = decoded.mid(shownEnd, end - shownEnd);
    shownEnd = end;
    return piece;
}

// Where the longest end of decoded[shownEnd, end) that begins a control text starts; `end`
// when there is none.
qsizetype AnswerStream::heldBackFrom(qsizetype end) const
{
    for (qsizetype from = std::max(shownEnd, end - longestPrefix); from < end; ++from) {
        if (controlPrefixes.contains(decoded.mid(from, end - from)))
            return from;
    }
    return end;
}

QString AnswerStream::rest(const QString &finishedAnswer) const
{
    return finishedAnswer.mid(shownLength());
}

} // namespace pelorin
