/*
 * cmpgwriter.h - the generator's text writer: what every statement and
 * expression generator writes its C text through.  Text goes into the
 * compiled program's line buffer (cmpgen.h, writers of cmpcstr.h), indented
 * by the buffer's indentation, and is handed to the compile unit when
 * flushed.  The writer calls nothing of the generator: it can be read, and
 * tested, alone.
 */
#ifndef CODEGEN_CMPGWRITER_H
#define CODEGEN_CMPGWRITER_H

#include "codegen/cmpgen.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Appends text to the line buffer; 0, or 1 when the unit refused text. */
int cmpqkg_gen(const char *text, CMPQKGPGM *pgm);
/* Where a line's indentation would go.  The buffer's indentation
 * (CMPQKGLINE.indent) still tells the generators how deep in branches and
 * loops they write, but no blanks go into the text: the C compiler reads
 * every byte of the unit, and a long statement's checked copy, held until a
 * block fails, is that much shorter to hold.  Inline and empty, so that the
 * generators' calls cost nothing. */
static inline void cmpqkg_gindent(CMPQKGPGM *pgm) { (void)pgm; }

#ifdef __cplusplus
}  /* extern "C" */

#include <cstdint>
#include <cstring>
#include <string>

#include "codegen/cmpcstr.h"

namespace cmpg {

/* Text of a known length, as cmpqkg_gtext writes it; inline, and so is
 * the copy into the line buffer when the text fits there (what
 * cmpqkg_gtext does first): a long statement writes some millions of
 * names, operators and markers. */
inline void text(CMPQKGPGM *pgm, const char *text, size_t len) {
    if (!pgm || !text) return;
    CMPQKGLINE &l = pgm->line;
    if (l.fill >= 0 && static_cast<size_t>(l.fill) + len < sizeof l.text) {
        std::memcpy(l.text + l.fill, text, len);
        l.fill += static_cast<int32_t>(len);
        l.text[l.fill] = 0;
        return;
    }
    cmpqkg_gtext(pgm, text, len);
}
/* Formatted text ("%p" bare hexadecimal) and plain text.  puts is inline:
 * the generators write literals, whose length the C++ compiler then
 * knows. */
void put(CMPQKGPGM *pgm, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
inline void puts(CMPQKGPGM *pgm, const char *t) {
    if (t) text(pgm, t, std::strlen(t));
}
/* Indentation then formatted text. */
void iput(CMPQKGPGM *pgm, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
/* Hands the line buffer on: with flag, ended by a line end where text
 * follows the lines that endline left (none when the buffer is empty). */
void flush(CMPQKGPGM *pgm, int flag = 1);
/* Ends the line written since the last flush or endline as flush(pgm)
 * would, but keeps it in the buffer: the lines of a run of operations go on
 * together, at the next flush or when the buffer fills, in one piece where
 * there was one per operation.  Where flush would have found nothing to
 * end, nothing is written.  Whoever starts a run ends it with flush(pgm, 0)
 * before the text goes anywhere else (a capture, another unit) or the
 * buffer is cleared. */
inline void endline(CMPQKGPGM *pgm) {
    CMPQKGLINE &l = pgm->line;
    if (l.fill > 0 && l.fill != l.ended) {
        text(pgm, "\n", 1);
        l.ended = l.fill;
    }
}
int64_t endlabel(CMPQKGPGM *pgm);
/* The C identifier of a statement's label ("" when none). */
std::string clabel(const CMPSTMT *st);

}  // namespace cmpg
#endif

#endif /* CODEGEN_CMPGWRITER_H */
