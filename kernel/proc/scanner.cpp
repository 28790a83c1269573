// scanner.cpp - the step's statements for the procedure's parser (sub-table
// 40).  The first statement of a step is the procedure statement without
// the word PROC ("ZUND DATA=a OUT=b"); then the statements of the step in
// order; an OPTIONS statement inside the step comes as kind 2 and is
// applied by 40/250.
//
//   40/137 ()                               the step's scanner (a token), null without a step
//   40/189 (scanner, QKProcStmtOut *out)     the next statement: kind 1 or 2 with its text,
//                                            line and column; 0 at the end (out cleared)
//   40/103 (scanner, skip, mode)             moves past the current group: 0
//   40/250 (scanner, QKProcStmtOut *stmt)    applies the OPTIONS statement stmt (its text
//                                            without the word OPTIONS): 1 when sound, 3 after
//                                            an error line
//   40/251 (scanner)                         frees pending statements: 0
#include <cstring>

#include "kernel/proc/proc.h"

namespace qkk {

namespace {

ProcStep *stepOf(void *scanner) {
    ProcState *ps = procActive();
    ProcStep *st = ps ? ps->step : nullptr;
    return st && scanner == st ? st : nullptr;
}

void *scannerOfStep() {
    ProcState *ps = procActive();
    return ps ? ps->step : nullptr;
}

int32_t nextStatement(void *scanner, QKProcStmtOut *out) {
    ProcStep *st = stepOf(scanner);
    if (out) *out = {};
    if (!st || !st->desc || st->nextStatement >= st->desc->count) return QKPROC_STMT_END;
    const QKProcStatement &s = st->desc->statements[st->nextStatement++];
    if (out) {
        out->text = s.text;
        out->length = static_cast<int64_t>(s.length);
        out->line = s.line;
        out->column = s.column;
    }
    return s.kind == QKPROC_STMT_OPTIONS ? QKPROC_STMT_OPTIONS : QKPROC_STMT_PROGRAM;
}

QKStatus skipGroup(void *, intptr_t, intptr_t) { return 0; }

int32_t optionsStatement(void *, const QKProcStmtOut *stmt) {
    ProcState *ps = procActive();
    if (!ps || !stmt || (!stmt->text && stmt->length)) return 3;
    return procApplyOptions(ps, stmt->text ? stmt->text : "", static_cast<size_t>(stmt->length), stmt->line,
                            stmt->column)
               ? 1
               : 3;
}

QKStatus freePending(void *) { return 0; }

} // namespace

const std::vector<SlotEntry> &procScanEntries() {
    static const std::vector<SlotEntry> e = {
        slot(40, 137, scannerOfStep), slot(40, 189, nextStatement), slot(40, 103, skipGroup),
        slot(40, 250, optionsStatement), slot(40, 251, freePending),
    };
    return e;
}

} // namespace qkk
