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
//
// Client compile sessions have scanners of their own, fed with program text
// piece by piece instead of reading the job:
//   40/26  (pool)                            a new session scanner, or null outside a step
//   40/27  (scanner, a, b, c)                releases it: 0
//   40/22  (scanner)                         begins a program: the text so far is dropped: 0
//   40/123 (scanner)                         goes on after a parse with what follows: 0
//   40/21  (scanner)                         resets after a parse: the text is dropped: 0
//   40/125 (scanner, text, length)           appends the text as one line: 0;
//                                            QK_E_NOTSUPPORTED for another object, 0x803FC002
//                                            for a negative length or more than 16 MiB of text
// 40/189 reads a session scanner's text as statements ended by ';' (one in
// quotes or a comment does not end one), without the ';', each with the
// line and column of its first character; text after the last ';' comes
// last, without the blanks and line ends that follow it.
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

constexpr size_t kSessionTextMax = size_t{16} << 20;
constexpr QKStatus kBadText = 0x803FC002u;

// The session scanners of the running step, or, outside a step (a host
// command's component compiling for its client), the process's own.
std::vector<std::unique_ptr<SessionScanner>> *sessionsOf(ProcState *ps) {
    if (!ps) return nullptr;
    return ps->step ? &ps->step->sessions : &ps->clientSessions;
}

SessionScanner *sessionOf(void *scanner) {
    auto *list = sessionsOf(procActive());
    if (!list || !scanner) return nullptr;
    for (auto &s : *list)
        if (s.get() == scanner) return s.get();
    return nullptr;
}

void *sessionNew(void *) {
    auto *list = sessionsOf(procActive());
    if (!list) return nullptr;
    list->push_back(std::make_unique<SessionScanner>());
    return list->back().get();
}

QKStatus sessionFree(void *scanner, intptr_t, intptr_t, intptr_t) {
    auto *list = sessionsOf(procActive());
    if (!list) return 0;
    for (auto it = list->begin(); it != list->end(); ++it)
        if (it->get() == scanner) {
            list->erase(it);
            break;
        }
    return 0;
}

QKStatus sessionRestart(void *scanner) {
    if (SessionScanner *s = sessionOf(scanner)) *s = SessionScanner{};
    return 0;
}

// After a parse the text already read is gone; what follows stays.
QKStatus sessionContinue(void *scanner) {
    if (SessionScanner *s = sessionOf(scanner)) {
        s->text.erase(0, s->readPos);
        s->readPos = 0;
    }
    return 0;
}

QKStatus sessionAppend(void *scanner, const char *text, int64_t length) {
    SessionScanner *s = sessionOf(scanner);
    if (!s) return QK_E_NOTSUPPORTED;
    if (length < 0 || (!text && length > 0) || s->text.size() + static_cast<size_t>(length) + 1 > kSessionTextMax)
        return kBadText;
    if (length > 0) s->text.append(text, static_cast<size_t>(length));
    s->text += '\n';
    return 0;
}

// The next statement of a session's text: ';' outside quotes and comments
// ends it.
int32_t sessionStatement(SessionScanner *s, QKProcStmtOut *out) {
    const std::string &t = s->text;
    size_t i = s->readPos;
    auto step = [&](size_t to) {
        for (; i < to; i++) {
            if (t[i] == '\n') {
                s->line++;
                s->column = 1;
            } else {
                s->column++;
            }
        }
    };
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\r' || t[i] == '\n')) step(i + 1);
    if (i >= t.size()) {
        s->readPos = i;
        return QKPROC_STMT_END;
    }
    const size_t begin = i;
    const int line = s->line, column = s->column;
    size_t end = t.size(), next = t.size();
    for (size_t j = begin; j < t.size(); j++) {
        const char c = t[j];
        if (c == '\'' || c == '"') {
            const size_t close = t.find(c, j + 1);
            if (close == std::string::npos) break;
            j = close;
        } else if (c == '/' && j + 1 < t.size() && t[j + 1] == '*') {
            const size_t close = t.find("*/", j + 2);
            if (close == std::string::npos) break;
            j = close + 1;
        } else if (c == ';') {
            end = j;
            next = j + 1;
            break;
        }
    }
    s->current.assign(t, begin, end - begin);
    while (!s->current.empty() && std::strchr(" \t\r\n", s->current.back())) s->current.pop_back();
    step(next);
    s->readPos = next;
    if (out) {
        out->text = s->current.data();
        out->length = static_cast<int64_t>(s->current.size());
        out->line = line;
        out->column = column;
    }
    return QKPROC_STMT_PROGRAM;
}

int32_t nextStatement(void *scanner, QKProcStmtOut *out) {
    if (out) *out = {};
    if (SessionScanner *s = sessionOf(scanner)) return sessionStatement(s, out);
    ProcStep *st = stepOf(scanner);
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
        slot(40, 26, sessionNew), slot(40, 27, sessionFree), slot(40, 22, sessionRestart),
        slot(40, 123, sessionContinue), slot(40, 21, sessionRestart), slot(40, 125, sessionAppend),
    };
    return e;
}

} // namespace qkk
