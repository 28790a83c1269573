/*
 * cmpnothrow.h - the guard of a run-time routine that generated code calls
 * and that builds on the C++ heap: no exception may pass back into the
 * generated code.  Memory that runs out on the way is the run-time error
 * "There is not enough memory available to execute the function that was
 * called", reported against the statement like any other run-time error
 * (its message goes through the journal, which never throws), and the
 * routine goes on to its failure path.
 */
#ifndef RUNTIME_CMPNOTHROW_H
#define RUNTIME_CMPNOTHROW_H

#include <new>
#include <stdexcept>

#include "runtime/cmperr.h"

// Runs body; false, with the error reported, when memory ran out in it (a
// text too long to be held is that too).
template <class Body> bool cmprt_nothrow(CMPTHREAD *t, int voffset, CMPSTMT *st, CMPOP *op, Body body) noexcept {
    try {
        body();
        return true;
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    }
    cmpqkg_err(t, QKCMP_RTERR_DUNVMEM, voffset, st, op, RSLTS_NONE, 0);
    return false;
}

#endif /* RUNTIME_CMPNOTHROW_H */
