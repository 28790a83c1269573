/*
 * cmpcstr.h - safe pieces of generated C text, for every generator.
 *
 * Names, labels, method names and texts of the user's program end up in
 * the generated C unit.  No source text may change the meaning of that
 * unit, so every such text goes through one of these writers:
 *  - cmpqkg_cquote: a complete C string literal ("..." with every quote,
 *    backslash, question mark, control byte and byte >= 0x7F escaped in
 *    octal), safe inside a string whatever the bytes are;
 *  - cmpqkg_ccomment: text for inside a comment (no "*" "/" pair, no line
 *    end, no control byte survives);
 *  - cmpqkg_cident: a C identifier made of letters, digits and '_' only,
 *    never starting with a digit.
 * Each returns the length of the full result (without the NUL), like
 * snprintf, and writes at most room - 1 bytes and a NUL; an escape is never
 * cut in the middle.
 *
 * cmpqkg_gtext and cmpqkg_gfmt (cmpqkg_gvfmt) append to the compiled program's line
 * buffer (256 bytes), handing it to the compile unit (flag 0) first when
 * the text would not fit; a longer text goes through in pieces.  A "%p" in
 * a cmpqkg_gfmt template is written as bare hexadecimal, so "0x%p" gives a
 * pointer constant.
 */
#ifndef CODEGEN_CMPCSTR_H
#define CODEGEN_CMPCSTR_H

#include <stdarg.h>
#include <stddef.h>

#include "codegen/cmpgen.h"

#ifdef __cplusplus
extern "C" {
#endif

size_t cmpqkg_cquote(const char *text, size_t len, char *out, size_t room);
size_t cmpqkg_ccomment(const char *text, size_t len, char *out, size_t room);
size_t cmpqkg_cident(const char *text, size_t len, char *out, size_t room);

/* 0, or 1 when the compile unit refused text. */
int cmpqkg_gtext(CMPQKGPGM *pgm, const char *text, size_t len);
int cmpqkg_gputs(CMPQKGPGM *pgm, const char *text);
int cmpqkg_gfmt(CMPQKGPGM *pgm, const char *fmt, ...);
int cmpqkg_gvfmt(CMPQKGPGM *pgm, const char *fmt, va_list ap);
/* Hands the line buffer to the compile unit with a line end (flag 1), even
 * when it is empty only if force is set; 0 or 1. */
int cmpqkg_gflush(CMPQKGPGM *pgm, int force);
/* Empties the line buffer without handing it on: its text and the lines
 * operations ended in it are dropped. */
void cmpqkg_gdrop(CMPQKGPGM *pgm);

#ifdef __cplusplus
}  /* extern "C" */

#include <string>
#include <string_view>
/* C++ forms of the same writers. */
std::string cmpqkg_cquote_s(std::string_view text);
std::string cmpqkg_ccomment_s(std::string_view text);
std::string cmpqkg_cident_s(std::string_view text);
/* A printf template with every "%p" written as "%lX" (no "0x" prefix). */
std::string cmpqkg_pointerless(const char *fmt);
#endif

#endif /* CODEGEN_CMPCSTR_H */
