/*
 * cmpoplists.h - every operation list of a statement.
 *
 * Most statements keep their operations in one list (firstop).  A DO
 * statement keeps the operations of its control values apart, in its DO
 * record: the WHILE and UNTIL conditions and the start, TO and BY values of
 * each iteration; they are generated where the loop needs them (before the
 * loop, at its top, at its END).  A pass that must see every operation a
 * program runs (host-function declarations, guards, temporaries) walks the
 * statement through cmpqkg_eachoplist rather than firstop alone.
 */
#ifndef CODEGEN_CMPOPLISTS_H
#define CODEGEN_CMPOPLISTS_H

#include "base/cmpnode.h"
#include "front/cmpcust.h"

#ifdef __cplusplus

/* Calls f(list) for each operation list of st that is not empty: a DO's
 * WHILE and UNTIL lists and the start, TO and BY lists of each iteration
 * (the DO records of all threads share them: the first is read), then the
 * statement's own list.  Stops at the first call that answers nonzero and
 * answers that; 0 when every call answered 0. */
template <class F>
int cmpqkg_eachoplist(const CMPSTMT *st, F f) {
    if (!st) return 0;
    if (st->kind == 3 && st->dorecs) {
        const auto *d = static_cast<const CMPDOREC *>(st->dorecs);
        for (CMPOP *ops : {d->whileops, d->untilops})
            if (ops)
                if (int r = f(ops)) return r;
        for (const CMPDOITER *it = d->iters; it; it = it->next)
            for (CMPOP *ops : {it->startops, it->toops, it->byops})
                if (ops)
                    if (int r = f(ops)) return r;
    }
    if (st->firstop) return f(st->firstop);
    return 0;
}

#endif /* __cplusplus */

#endif /* CODEGEN_CMPOPLISTS_H */
