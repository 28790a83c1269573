// qketoklex.h - the token engine's rules for quoted strings and comments,
// in one place for every reader of statement text.
//
// The token engine (ext/qketok) cuts source lines of 32-bit characters; the
// job reader of the host (host/qkjobfile.cpp) cuts a job file of UTF-8
// bytes into statements before any engine sees it.  Both must agree on where
// a quoted string and a comment end, or a ';' inside one would end a
// statement for the one and not for the other.  The rules, as qketok.h
// states them:
//  - a comment opens with slash-star and closes with the next star-slash;
//    it may span lines;
//  - a quoted string opens with ' or " and closes with the same character on
//    the same line; that character written twice stands for itself; a line
//    end (LF or CR) or the end of the text before the closing quote leaves
//    it unclosed.
// The functions work on any character type whose values for the ASCII
// characters are those characters (char, char32_t).
#ifndef QKETOKLEX_H
#define QKETOKLEX_H

#include <cstddef>

// True when a comment opens at s[i].
template <class Ch> bool qketokCommentOpens(const Ch *s, size_t n, size_t i) {
    return i + 1 < n && s[i] == Ch('/') && s[i + 1] == Ch('*');
}

// The index just after the star-slash that closes a comment whose text
// continues at s[from] (the opening pair already passed), or qketokNoEnd
// when it does not close within the text.
constexpr size_t qketokNoEnd = static_cast<size_t>(-1);
template <class Ch> size_t qketokCommentEnd(const Ch *s, size_t n, size_t from) {
    for (size_t k = from; k + 1 < n; ++k)
        if (s[k] == Ch('*') && s[k + 1] == Ch('/')) return k + 2;
    return qketokNoEnd;
}

// True when a quoted string opens at s[i].
template <class Ch> bool qketokQuoteOpens(const Ch *s, size_t n, size_t i) {
    return i < n && (s[i] == Ch('\'') || s[i] == Ch('"'));
}

// For a quoted string that opens at s[open]: the index of its closing quote
// with closed set, or the index of the line end (or n) that leaves it
// unclosed with closed cleared.
template <class Ch> size_t qketokQuoteEnd(const Ch *s, size_t n, size_t open, bool &closed) {
    const Ch q = s[open];
    size_t k = open + 1;
    closed = false;
    while (k < n) {
        const Ch ch = s[k];
        if (ch == q) {
            if (k + 1 < n && s[k + 1] == q) {
                k += 2;
                continue;
            }
            closed = true;
            return k;
        }
        if (ch == Ch('\n') || ch == Ch('\r')) return k;
        ++k;
    }
    return k;
}

#endif
