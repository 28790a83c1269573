/*
 * cmpstmtline.h - the source line of a statement: the line of its first
 * token in the text it was read from (srcpos is line * 256 + column).
 * Messages name this line, and so does the debugger: its breakpoints,
 * stops, stack frames and source listings, and the line bits of its
 * statement filter that generated code tests (codegen/cmproutines.cpp
 * reads srcpos shifted by 8, the same line for every srcpos not below 0).
 */
#ifndef BASE_CMPSTMTLINE_H
#define BASE_CMPSTMTLINE_H

#include "base/cmpnode.h"

#define CMPSTMT_LINE(st) ((st)->srcpos / 256)

#endif /* BASE_CMPSTMTLINE_H */
