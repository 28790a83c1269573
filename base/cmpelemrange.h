/*
 * cmpelemrange.h - the address ranges an array's element symbols fill.
 *
 * The element symbols made for one array together lie in one block of
 * records (cmpsym_numbered), so the million elements of a large array are
 * one range [first, end); an array of existing variables is a range per
 * variable.  Whether a variable is an element of an array, or whether an
 * element list names a variable twice, is then a question about a few
 * ranges, where a walk over the elements costs as many steps as there are
 * elements.
 */
#pragma once

#include <utility>
#include <vector>

#include "base/cmpnode.h"

using CmpElementRanges = std::vector<std::pair<const CMPSYM *, const CMPSYM *>>;

// The runs of a's element list whose symbols lie at consecutive addresses,
// each as [first, end), ordered by first; null entries are left out.
CmpElementRanges cmparr_elementranges(const CMPARRAY *a);

// Whether v lies in one of the ranges r (from cmparr_elementranges).
bool cmparr_inranges(const CmpElementRanges &r, const CMPSYM *v);

// Whether two of the ranges r share a symbol: the element list they came
// from names some variable twice.
bool cmparr_rangesoverlap(const CmpElementRanges &r);
