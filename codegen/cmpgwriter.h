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
void cmpqkg_gindent(CMPQKGPGM *pgm);

#ifdef __cplusplus
}  /* extern "C" */

#include <cstdint>
#include <cstring>
#include <string>

#include "codegen/cmpcstr.h"

namespace cmpg {

/* Formatted text ("%p" bare hexadecimal) and plain text.  puts is inline:
 * the generators write literals, whose length the C++ compiler then knows,
 * and a long statement writes some millions of them. */
void put(CMPQKGPGM *pgm, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
inline void puts(CMPQKGPGM *pgm, const char *text) {
    if (text) cmpqkg_gtext(pgm, text, std::strlen(text));
}
/* Indentation then formatted text. */
void iput(CMPQKGPGM *pgm, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void flush(CMPQKGPGM *pgm, int flag = 1);
int64_t endlabel(CMPQKGPGM *pgm);
/* The C identifier of a statement's label ("" when none). */
std::string clabel(const CMPSTMT *st);

}  // namespace cmpg
#endif

#endif /* CODEGEN_CMPGWRITER_H */
