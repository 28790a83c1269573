// The debugger's run-time hooks, called by programs generated with the
// debugger on: CMPDEBUG before each statement (decides whether thread 0
// stops and serves commands while it is held), the stack hooks at routine
// entry and exit, and CMPDEBUG_VAR_CHANGED after an OUT argument is
// written back.  Other threads return at the thread test and never wait.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/cmpstr.h"
#include "debugger/cmpdbg.h"

namespace cmpdbg {

namespace {

// Statements an idle frame that never polls passes between hook calls (the
// stack hooks and the breakpoint lines call it sooner).
constexpr int64_t kIdleSkip = int64_t{1} << 40;
// Breakpoint lines (source lines) above this are not kept as bits: a frame
// with one calls the hook at every statement.  The bits of a routine take
// a byte per 8 lines up to its last breakpoint's line.
constexpr int32_t kMaxFilteredLine = 1 << 20;

// The frame that thread 0 leaves or enters: until the hook has looked at
// the new top frame, every statement calls it; the frame left is at the
// statement that thread 0 reached last (hooks skipped by the statement
// filter did not set it).
void frameChanges(Session &s) {
    if (s.filter.last && !s.stack.empty()) {
        s.laststmt = static_cast<CMPSTMT *>(s.filter.last);
        s.stack.back().line = lineOf(s.laststmt);
    }
    s.filter.skip = 0;
    s.pollbyskip = false;
}

// Completion of a go (or a step) at the statement where the program stops.
void complete(Session &s, int32_t line) {
    if (!s.step) sendReply(s, "go", nullptr, 1, line);
}

Frame *push(CMPTHREAD *t, Session &s) {
    frameChanges(s);
    try {
        s.stack.emplace_back();
    } catch (...) {
        s.failed = true;
        return nullptr;
    }
    Frame &f = s.stack.back();
    if (s.stepinto) {
        s.stepinto = false;
        f.stops = true;
    }
    if (s.stack.size() == 1) f.stops = true; // the first frame stops at its first statement
    f.trace = t->stack_trace;
    f.owner = t->ctx && t->ctx->gcmp ? t->ctx->gcmp->cs : nullptr;
    return &f;
}

void pop(CMPTHREAD *t, bool routine) {
    Session *s = ofThread(t);
    if (!s || s->stack.empty()) return;
    // A routine that ends inside a LINK block (STOP, the end reached
    // without RETURN) leaves the block's frames above its own: they go
    // with it.
    if (routine)
        while (s->stack.size() > 1 && s->stack.back().link) s->stack.pop_back();
    frameChanges(*s);
    Frame popped = s->stack.back();
    if (s->stack.size() > 1 && popped.stepout) s->stepoutreached = true;
    s->stack.pop_back();
    if (!s->stack.empty() && ((popped.stops && s->step) || s->stepoutreached)) s->stack.back().stops = true;
    if (s->stack.empty()) s->filter.last = nullptr;  // the run is over
}

// Brings the frame's breakpoint lines up to the session's breakpoints.
void frameLines(Session &s, Frame &fr) {
    if (s.breaklinesstale) {
        s.breakversion++;
        s.breaklinesstale = false;
    }
    if (fr.breaks && fr.breakversion == s.breakversion) return;
    // The lines of the breakpoints whose key names this routine: only a
    // statement on one of them is looked up (the lines of other routines'
    // breakpoints made the program's statements on the same lines build a
    // key each), and only such a statement calls the hook while the
    // debugger is idle.
    std::string &prefix = s.keybuf;
    prefix.assign(fr.package).append(".").append(fr.routine).append(".");
    RoutineLines &rl = s.routinelines[prefix];
    if (rl.version != s.breakversion) {
        rl.lines.clear();
        for (const auto &[key, b] : s.breakmap)
            if (key.compare(0, prefix.size(), prefix) == 0) rl.lines.push_back(b->line);
        std::sort(rl.lines.begin(), rl.lines.end());
        rl.bits.clear();
        for (int32_t l : rl.lines) {
            if (l < 0 || l > kMaxFilteredLine) continue;  // never a line the filter passes (refilter)
            const size_t byte = static_cast<size_t>(l) / 8;
            if (rl.bits.size() <= byte) rl.bits.resize(byte + 1, 0);
            rl.bits[byte] = static_cast<uint8_t>(rl.bits[byte] | (1u << (l % 8)));
        }
        rl.version = s.breakversion;
    }
    fr.breaks = &rl;
    fr.breakversion = s.breakversion;
}

}  // namespace

void refilter(Session &s) {
    CMPDBGFILTER &f = s.filter;
    f.skip = 0;
    f.nlines = 0;
    f.lines = nullptr;
    s.pollbyskip = false;
    if (s.quit) {
        f.skip = kIdleSkip;  // every hook returns at once
        return;
    }
    Frame *fr = top(s);
    // A step, a stop, a count of statements, a return from go -o and a
    // profiled program's clock act at every statement.
    if (!fr || s.failed || s.clock >= 0 || s.step || s.stepinto || s.stop || s.stepoutreached || s.runcount > 0)
        return;
    for (const Break &w : s.watches)
        if (w.enabled && w.watch.sym) return;  // a watch compares values at every statement
    // A followed frame also stops at go -l's line, announces a program
    // that starts, and polls the connection for a pause.
    const bool followed = fr->stops && !fr->hidden;
    if (followed && (!s.cmdconn || !s.authenticated || fr->runto > 0 || !s.ctx || s.ctx->cs != s.lastcs)) return;
    if (!fr->hidden && !s.breakmap.empty()) {
        frameLines(s, *fr);
        // A line beyond the bits (or below them) is one the filter cannot
        // tell: every statement asks.  Lines are source lines, so the bits
        // reach as far as the routine's last breakpoint in its text.
        const std::vector<int32_t> &lines = fr->breaks->lines;
        if (!lines.empty() && (lines.front() < 0 || lines.back() > kMaxFilteredLine)) return;
        f.lines = fr->breaks->bits.data();
        f.nlines = static_cast<int64_t>(fr->breaks->bits.size()) * 8;
    }
    if (followed) {
        // The statements until the next poll, as pollPause counts them.
        f.skip = s.pollcountdown > 0 ? s.pollcountdown : 1;
        s.pollbyskip = true;
    } else {
        f.skip = kIdleSkip;
    }
}

std::string breakKey(std::string_view pkg, std::string_view routine, int64_t line) {
    std::string k;
    k.reserve(pkg.size() + routine.size() + 24);
    k.append(pkg).append(".").append(routine).append(".").append(std::to_string(line));
    return k;
}

bool testWatches(Session &s, int32_t line) {
    for (Break &b : s.watches) {
        if (!b.enabled || !b.watch.sym) continue;
        if (b.watch.func && (!top(s) || top(s)->func != b.watch.func)) continue;
        char *p = cmp_pdvaddr(b.watch.sym, s.thread, 0);
        if (!p) continue;
        bool fired = false;
        if (b.watch.type == 'n') {
            double v;
            std::memcpy(&v, p, sizeof v);
            if (v == v && (b.watch.lastnum != b.watch.lastnum || v != b.watch.lastnum)) {
                b.watch.lastnum = v;
                fired = true;
            }
        } else {
            auto *x = reinterpret_cast<X_STRING *>(p);
            std::string_view cur(x->data ? x->data : "", x->data && x->curlen > 0 ? static_cast<size_t>(x->curlen) : 0);
            if (cur != b.watch.lasttext) {
                b.watch.lasttext.assign(cur);
                fired = true;
            }
        }
        if (!fired) continue;
        b.hits++;
        s.stop = s.hit = true;
        if (Frame *f = top(s)) f->stops = true;
        complete(s, line);
        return true;
    }
    return false;
}

bool testBreak(Session &s, int32_t line) {
    const Frame *f = top(s);
    if (!f || s.breakmap.empty()) {
        s.hit = false;
        return false;
    }
    Frame &fr = *top(s);
    frameLines(s, fr);
    if (!std::binary_search(fr.breaks->lines.begin(), fr.breaks->lines.end(), line)) {
        s.hit = false;
        return false;
    }
    // The key is built in the session's buffer, which keeps its room from
    // statement to statement (no allocation per statement).
    std::string &k = s.keybuf;
    k.assign(f->package).append(".").append(f->routine).append(".");
    char num[16];
    auto r = std::to_chars(num, num + sizeof num, line);
    k.append(num, r.ptr);
    auto it = s.breakmap.find(k);
    if (it == s.breakmap.end()) {
        s.hit = false;
        return false;
    }
    it->second->hits++;
    s.stop = s.hit = true;
    top(s)->stops = true;
    complete(s, line);
    return true;
}

}  // namespace cmpdbg

using namespace cmpdbg;

namespace {

// One statement of thread 0: the tests and the commands served at it.
void statement(cmpdbg::Session &s, CMPTHREAD *t, CMPSTMT *st, void *clock) {
    s.thread = t;
    s.ctx = t->ctx->gcmp;
    if (clock) s.clock += *static_cast<const unsigned char *>(clock);
    else s.clock = -1;
    if (s.quit) return;
    const int32_t line = st ? lineOf(st) : -1;
    if (st) s.laststmt = st;
    // Watches and breakpoints are tested in every frame but a hidden one.
    if (st && top(s) && !top(s)->hidden) {
        if (s.watches.empty() || !testWatches(s, line)) testBreak(s, line);
    }
    Frame *f = top(s);
    if (f) f->line = line;
    if (f && (!f->stops || f->hidden)) return;
    if (!s.cmdconn) {
        if (!connect(s, 0)) return;
    }
    if (!s.authenticated || s.failed) return;
    // A go completion sent at this statement; while a step runs, the
    // watch, break and run-to stops send none (the step's completion is
    // their reply).
    bool answered = false;
    if (s.ctx->cs != s.lastcs) {
        if (s.goannounced) {
            sendReply(s, "go", nullptr, 1, line);
            answered = true;
        }
        s.stop = true;
        s.lastcs = s.ctx->cs;
    }
    s.stepinto = false;
    f = top(s);
    if (f && line == f->runto && !s.stop) {
        s.stop = true;
        complete(s, line);
    }
    if (s.stepoutreached && !s.step && !s.stop) {
        s.stepoutreached = false;
        s.stop = true;
        sendReply(s, "go", nullptr, 1, line);
    }
    if (s.runcount > 0 && !s.stop) {
        if (--s.runcount == 0) {
            s.runcount = -1;
            s.stop = true;
            sendReply(s, "go", nullptr, 1, line);
            answered = true;
        }
    }
    if (s.step && !answered) {
        s.stop = true;
        sendReply(s, "step", nullptr, 2, line);
    }
    // The connection is polled only here, in a followed frame that is not
    // hidden: a pause sent while a hidden routine runs waits in the
    // connection until the next statement outside it.
    if (!s.stop) pollPause(s, line);
    if (s.stop && !s.failed) serve(s, line);
    s.hit = false;
}

}  // namespace

extern "C" {

void cmpqkg_debug(CMPTHREAD *t, CMPSTMT *st, void *clock) {
    Session *sp = ofThread(t);
    if (!sp) return;
    // The filter's count ran out: the poll it stood for is due now.
    if (sp->pollbyskip && sp->filter.skip <= 0) sp->pollcountdown = 1;
    statement(*sp, t, st, clock);
    refilter(*sp);
}


void cmpqkg_debug_end(CMPTHREAD *t) {
    if (!t || t->threadn != 0 || !t->ctx) return;
    Session *sp = of(t->ctx->gcmp);
    if (!sp) return;
    Session &s = *sp;
    s.ended = true;
    s.resumed = false;
    if (!s.cmdconn || s.failed) return;
    if (s.stop) cmpqkg_debug(t, nullptr, nullptr);
}

void cmpqkg_debug_stackpushf(CMPTHREAD *t, int kind) {
    Session *s = ofThread(t);
    if (!s) return;
    Frame *f = push(t, *s);
    if (!f) return;
    if (kind == 1 && t->stack_trace && t->stack_trace->func) {
        f->func = static_cast<CMPFUNC *>(static_cast<void *>(t->stack_trace->func));
        f->routine.assign(f->func->name, static_cast<size_t>(f->func->namelen));
        f->package.assign(packageOf(f->func));
        f->hidden = hidden(f->func);
    } else if (kind == 0 && t->curmethod) {
        // A method run by the method-call entry: the frame carries the
        // method's name, so its breakpoints (main.NAME.line) fire in it.
        f->method = static_cast<CMPMETHOD *>(t->curmethod);
        f->routine.assign(f->method->name, static_cast<size_t>(f->method->namelen));
        f->hidden = hidden(f->method);
    }
}

void cmpqkg_debug_stackpushl(CMPTHREAD *t, int) {
    Session *s = ofThread(t);
    if (!s) return;
    Frame *f = push(t, *s);
    if (!f) return;
    f->link = true;
    if (s->laststmt && s->laststmt->kind == 6) {
        char buf[256];
        size_t n = cmpqk_gsttext(t->ctx->gcmp, buf, s->laststmt, sizeof buf - 1);
        std::string_view txt(buf, n);
        if (txt.size() > 9 && txt.compare(0, 9, "runmethod") == 0) {
            size_t b = 9;
            while (b < txt.size() && txt[b] == ' ') b++;
            size_t e = b;
            while (e < txt.size() && txt[e] != ';' && txt[e] != ' ') e++;
            f->routine.assign(txt.substr(b, e - b));
            f->methentry = true;
        }
    }
}

void cmpqkg_debug_method(CMPTHREAD *t, void *method) {
    Session *s = ofThread(t);
    if (!s || !method) return;
    Frame *f = push(t, *s);
    if (!f) return;
    f->method = static_cast<CMPMETHOD *>(method);
    f->routine.assign(f->method->name, static_cast<size_t>(f->method->namelen));
    f->hidden = hidden(f->method);
}

void cmpqkg_debug_stackpopf(CMPTHREAD *t) { pop(t, true); }
void cmpqkg_debug_stackpopl(CMPTHREAD *t) { pop(t, false); }

void cmpqkg_debug_var_changed(CMPSYM *sym) {
    (void)sym; // vars -c compares values with those last reported: a change shows by itself
}

}  // extern "C"
