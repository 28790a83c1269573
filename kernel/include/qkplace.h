/*
 * qkplace.h - the place of the user's text in front of a message, as
 * compilers write it: "NAME:LINE:COLUMN: ERROR: text."
 *
 * NAME is the text's name: a host sets the name-value item
 * QK_SOURCE_NAME_ITEM (QK_NV_WTEXT) to the file it hands the system as the
 * user named it ("p.qk", "jobs/a.job", "<stdin>" for standard input); the
 * compiler names a stored function's package itself.  Without a name the
 * place is "LINE:COLUMN: ".  The severity head and the message's own text
 * follow the place unchanged, so a reader that looks for a message's text
 * finds it whole.
 *
 * qkPlaceLength is the one reader of that form: the kernel's journals use it
 * to find the severity of a placed line, the compile sessions to find the
 * line a message names.
 */
#ifndef QKPLACE_H
#define QKPLACE_H

#include <stddef.h>
#include <string.h>

#include "qkkernel.h"

#define QK_SOURCE_NAME_ITEM U"QKSOURCE.NAME"
/* Room for a source name: a longer one is not named. */
#define QK_SOURCE_NAME_ROOM 4096

#ifdef __cplusplus
extern "C" {
#endif

/* The source name a host set (QK_SOURCE_NAME_ITEM) into buf[0..room): its
 * length in characters; 0 when none is set, the handle has no items or the
 * name does not fit. */
static inline size_t qkSourceName(QKHandle *h, QKChar *buf, size_t room) {
    static const QKChar item[] = QK_SOURCE_NAME_ITEM;
    size_t size = room * sizeof(QKChar);
    if (!h || !h->nameValueGet || !buf || room == 0) return 0;
    if (h->nameValueGet(h, item, sizeof item / sizeof item[0] - 1, QK_NV_WTEXT, buf, &size) != QK_OK) return 0;
    return size / sizeof(QKChar);
}

/* The length of the place in front of text[0..len) ("p.qk:2:1: ", blank
 * included; "p.qk:2: " when its column is not known) when a severity head
 * ("ERROR: ", "WARNING: ", "NOTE: ") follows it, else 0; *line and *column
 * (either may be null) get its numbers, the column 0 when not known.  The
 * name may hold colons and blanks of its own: the place ends at the first
 * ":LINE:COLUMN: " or ":LINE: " that a head follows. */
static inline size_t qkPlaceLength(const char *text, size_t len, long *line, long *column) {
    static const char *const heads[] = {"ERROR: ", "WARNING: ", "NOTE: "};
    for (size_t i = 0; i + 2 < len; i++) {
        if (text[i] != ':' || text[i + 1] != ' ') continue;
        int headed = 0;
        for (size_t h = 0; h < 3 && !headed; h++) {
            const size_t n = strlen(heads[h]);
            headed = len - (i + 2) >= n && memcmp(text + i + 2, heads[h], n) == 0;
        }
        if (!headed) continue;
        /* ":LINE:COLUMN" ends at i: digits, a colon, digits, and a colon or
         * the start of the text before them; or ":LINE" alone, the place of
         * a column that is not known (column 0). */
        size_t c = i;
        while (c > 0 && text[c - 1] >= '0' && text[c - 1] <= '9') c--;
        if (c == i || i - c > 20 || (c > 0 && text[c - 1] != ':')) continue;
        long ln = 0, cn = 0;
        size_t l = c > 0 ? c - 1 : 0;
        while (l > 0 && text[l - 1] >= '0' && text[l - 1] <= '9') l--;
        if (c > 0 && l < c - 1 && (l == 0 || text[l - 1] == ':') && i - l <= 40) {
            for (size_t k = l; k < c - 1; k++) ln = ln * 10 + (text[k] - '0');
            for (size_t k = c; k < i; k++) cn = cn * 10 + (text[k] - '0');
        } else {
            for (size_t k = c; k < i; k++) ln = ln * 10 + (text[k] - '0');
        }
        if (line) *line = ln;
        if (column) *column = cn;
        return i + 2;
    }
    return 0;
}

#ifdef __cplusplus
}
#endif

#endif /* QKPLACE_H */
