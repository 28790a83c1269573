/*
 * cmplagset.h - the text of a variable's lag set as the variables listing
 * prints it after the name: "[1,2,4]", "[1-4]", "[0-159,...200]".
 */
#ifndef MODULES_MORVANE_CMPLAGSET_H
#define MODULES_MORVANE_CMPLAGSET_H

#include <stdint.h>

#ifdef __cplusplus
#include <string>

/* count: the lag length u; bits: one bit per lag index 0 to 159, the most
 * significant bit of each byte first (20 bytes).  Runs of set bits among
 * indices 0 to min(u, 159) are listed, separated by commas: one index as
 * itself, two as both, more as first-last; a run still open at the end of
 * the scan ends at u (at 159 followed by ",...u" when u is larger); when
 * the scan ends outside a run short of u, ",...u" follows (only u when
 * nothing was listed).  A count of 0 or less gives an empty text. */
std::string cmplagset_text(int count, const uint8_t *bits);
#endif

#endif /* MODULES_MORVANE_CMPLAGSET_H */
