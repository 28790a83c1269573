/*
 * cmpbinsrc.h - the source lines a binary entry (cmpbin.h) keeps: the
 * stored text of each statement on a line of its own, indented by the
 * column the statement began at.  Readers that show a stored subroutine
 * or program as text use it without rebuilding the program graph.
 */
#ifndef STORE_CMPBINSRC_H
#define STORE_CMPBINSRC_H

#include <string>
#include <vector>

#include "store/cmpbin.h"

/* Reads the whole entry from io (header first) and appends its lines.
 * CMPBIN_R_OK; CMPBIN_R_READ when the header is missing or a record is
 * damaged or cannot be read.  *texts (may be null) receives the number of
 * statements that had a stored text: 0 for a hidden entry, whose lines
 * stay empty. */
int cmpbin_sourcelines(const CMPBINIO *io, std::vector<std::string> *lines, long *texts);

#endif /* STORE_CMPBINSRC_H */
