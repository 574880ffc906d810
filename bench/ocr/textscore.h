#pragma once

#include <QString>

// Character error rate of recognised text against the known text, counted two ways.
// Whitespace-free: recognisers differ in the spaces they put between CJK characters, and what the
// reader needs first is the characters. With word spaces: runs of whitespace (line breaks
// included) become one space and spaces beside CJK characters go, so English words read as one
// run cost an error each, as they cost the translation that follows.
struct TextScore
{
    int truthChars = 0;   // whitespace-free length of the known text
    int edits = 0;        // edits on whitespace-free text
    int spacedChars = 0;  // length of the known text with its word spaces
    int spacedEdits = 0;  // edits on text with word spaces

    TextScore &operator+=(const TextScore &other);
    double cer() const { return truthChars ? double(edits) / truthChars : 0; }
    double spacedCer() const { return spacedChars ? double(spacedEdits) / spacedChars : 0; }
};

TextScore scoreText(const QString &recognised, const QString &truth);

// Levenshtein distance over Unicode code points.
int editDistance(const QString &a, const QString &b);
