// Breakpoints and watches: made by break and watchbreak, listed, cleared,
// enabled and disabled by id.  An enabled line breakpoint is also kept in
// the session's break map under its key (package.routine.line), which the
// statement hook looks up at every statement.
#include <algorithm>
#include <cstring>

#include "debugger/cmpdbg.h"

namespace cmpdbg {

namespace {

void writeBreak(Json &j, const Break &b) {
    j.obj().integer("break_id", b.id).integer("state", b.enabled ? 1 : 0);
    j.text("package", b.package).text("function", b.routine);
    if (b.kind == 'w') j.text("watchbreakvar", b.watch.name);
    else j.integer("lineno", b.line);
    j.text("expression", "TBD").integer("hits", b.hits).end();
}

// The method of that exact name defined last, or null.
CMPMETHOD *findMethod(Session &s, std::string_view name) {
    CMPMETHOD *found = nullptr;
    for (CMPMETHOD *m : methods(s))
        if (std::string_view(m->name, static_cast<size_t>(m->namelen)) == name) found = m;
    return found;
}

// Moves a breakpoint to the nearest line at or after its own on which a
// statement of its routine can stop (a method: between its first and last
// statement); the id becomes -1 when there is none.  The lines are source
// lines: a blank line, a comment or a statement that cannot stop moves the
// breakpoint on to the next line that has one, and a statement spanning
// lines stops on its first.  The routine's statements run in the order of
// their lines, so the nearest line is the first such statement met; the
// smallest line is taken all the same, so that a statement out of that
// order (one placed by a procedure) cannot carry the breakpoint past a
// nearer line.
void adjust(Session &s, Break &b, CMPFUNC *fn, CMPMETHOD *m = nullptr) {
    CMPSTMT *first = m ? m->first : firstStmt(s, fn);
    bool found = false;
    int32_t best = 0;
    for (CMPSTMT *st = first; st; st = st->next) {
        const int32_t l = lineOf(st);
        if (canStop(st->kind) && l >= b.line && (!found || l < best)) {
            best = l;
            found = true;
        }
        if (m && st == m->last) break;
    }
    if (found) b.line = best;
    else b.id = -1;
}

// Registers a breakpoint whose id is not negative: -3 for a duplicate key.
void registerBreak(Session &s, Break &b) {
    if (b.id < 0) return;
    b.key = breakKey(b.package, b.routine, b.line);
    if (s.breakmap.count(b.key)) {
        b.id = -3;
        return;
    }
    s.breaks.push_back(b);
    s.breakmap[b.key] = &s.breaks.back();
    s.breaklinesstale = true;
}

CMPFUNC *findFunc(Session &s, std::string_view name, const std::string *pkg) {
    for (CMPFUNC *f : functions(s)) {
        if (std::string_view(f->name, static_cast<size_t>(f->namelen)) != name) continue;
        if (!pkg || pkg->empty()) return f;
        std::string_view p = f->librec && f->librec->pkgname ? std::string_view(f->librec->pkgname, static_cast<size_t>(f->librec->pkgnamelen)) : "main";
        if (p == *pkg) return f;
    }
    return nullptr;
}

// One breakpoint per block of a method: at the first statement that can
// stop after each block start (the METHOD statement and each BLOCK).
void methodBlocks(Session &s, CMPMETHOD *m, std::vector<Break> &made) {
    bool armed = false;
    for (CMPSTMT *st = m->first; st && st != m->last; st = st->next) {
        if (st->kind == 22 || st->kind == 25) {
            armed = true;
            continue;
        }
        if (!armed || !canStop(st->kind)) continue;
        armed = false;
        Break b;
        b.id = s.nextbreak++;
        b.package = "main";
        b.routine.assign(m->name, static_cast<size_t>(m->namelen));
        b.line = lineOf(st);
        registerBreak(s, b);
        made.push_back(b);
    }
}

// The line a breakpoint made without one starts from: adjust moves it to
// the routine's first line on which a statement can stop.
constexpr int32_t kRoutineStart = 0;

bool isMain(std::string_view r) {
    size_t n = std::min(r.size(), size_t{7});
    return r.substr(0, n) == std::string_view("CMPMAIN").substr(0, n);
}

// Clear, enable and disable of breakpoints (watch false) or watches.
int byIds(Session &s, Command &c, int32_t line, int kind, bool watch) {
    std::vector<int64_t> ids;
    bool all = false;
    if (c.opts.empty() || (c.opts.size() == 1 && c.opts[0].name == "i")) {
        c.status = kNeedOpt;
        return sendReply(s, c.name, &c, kind, line, [](Json &j) { j.arr("break").end(); });
    }
    for (const Option &o : c.opts) {
        if (o.name == "i") continue;
        if (o.name == "l") {
            int64_t v = 0;
            if (!o.hasvalue) return kInvalidOpt;
            if (!toInt(o.value, &v)) return kInvalidOpt;
            if (v >= 0) ids.push_back(v);
        } else if (o.name == "a") {
            if (o.hasvalue) return kInvalidOpt;
            all = true;
        } else {
            return kParse;
        }
    }
    std::list<Break> &list = watch ? s.watches : s.breaks;
    const int op = (kind - 7) % 21 == 0 ? 0 : (kind == 8 || kind == 29) ? 1 : 2; // clear, enable, disable
    auto setState = [&](Break &b, bool on) {
        b.enabled = on;
        if (watch) return;
        if (on && !s.breakmap.count(b.key)) s.breakmap[b.key] = &b;
        if (!on) s.breakmap.erase(b.key);
        s.breaklinesstale = true;
    };
    std::vector<int64_t> shown;
    for (int64_t id : ids) {
        auto it = std::find_if(list.begin(), list.end(), [&](const Break &b) { return b.id == id; });
        if (op == 0) {
            if (it != list.end()) {
                if (!watch) s.breakmap.erase(it->key);
                s.breaklinesstale = true;
                list.erase(it);
            }
            auto other = [&](const std::list<Break> &l) {
                return std::any_of(l.begin(), l.end(), [&](const Break &b) { return b.id == id; });
            };
            if (!other(s.breaks) && !other(s.watches)) shown.push_back(id);
        } else if (it != list.end()) {
            setState(*it, op == 1);
            shown.push_back(id);
        }
    }
    return sendReply(s, c.name, &c, kind, line, [&](Json &j) {
        j.arr("break");
        if (all) {
            for (Break &b : list) {
                j.integer(nullptr, b.id);
                if (op != 0) setState(b, op == 1);
            }
        } else {
            for (int64_t id : shown) j.integer(nullptr, id);
        }
        j.end();
        if (all && op == 0) {
            if (!watch) s.breakmap.clear();
            s.breaklinesstale = true;
            list.clear();
        }
    });
}

}  // namespace

int cmdBreak(Session &s, Command &c, int32_t) {
    int32_t replyline = -1;
    bool any = false;
    const Option *prev = nullptr;
    for (const Option &o : c.opts) {
        if (o.name == "i") continue;
        if (o.name == "p" || o.name == "f") {
            if (!o.hasvalue) return kInvalidOpt;
        } else if (o.name == "n") {
            int64_t v = 0;
            if (!o.hasvalue || !toInt(o.value, &v)) return kInvalidOpt;
            replyline = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
        } else if (o.name == "b") {
            if (o.hasvalue || !prev || prev->name == "b") return kInvalidOpt;
        } else {
            return kInvalidOpt;
        }
        any = true;
        prev = &o;
    }
    if (!any) {
        c.status = kNeedOpt;
        return sendReply(s, c.name, &c, 5, -1, [](Json &j) { j.arr("break").end(); });
    }
    std::vector<Break> made;
    std::string pkg, routine;
    bool haspkg = false, hasroutine = false;
    int64_t line = -1;
    bool hasline = false;
    auto finish = [&] {
        Break b;
        b.id = s.nextbreak++;
        if (!hasroutine && !haspkg) {
            const Frame *f = top(s);
            routine = f ? f->routine : "CMPMAIN";
            pkg = f ? f->package : "main";
            haspkg = true;
        } else if (!hasroutine) {
            routine = "CMPMAIN";
        }
        CMPFUNC *fn = findFunc(s, routine, haspkg ? &pkg : nullptr);
        if (!haspkg || pkg.empty())
            pkg = fn && fn->librec && fn->librec->pkgname ? std::string(fn->librec->pkgname, static_cast<size_t>(fn->librec->pkgnamelen)) : "main";
        b.package = pkg;
        b.routine = routine;
        b.line = hasline ? static_cast<int32_t>(line) : kRoutineStart;
        CMPMETHOD *m = !fn && !isMain(routine) ? findMethod(s, routine) : nullptr;
        if (m && !hasline) {
            s.nextbreak--; // the blocks' breakpoints take the ids
            methodBlocks(s, m, made);
        } else if (m) {
            b.package = "main";
            adjust(s, b, nullptr, m);
            registerBreak(s, b);
        } else if (!fn && !isMain(routine)) {
            b.id = -2;
            b.line = hasline ? b.line : -1;
        } else {
            if (!fn) b.routine = "CMPMAIN";
            adjust(s, b, fn);
            registerBreak(s, b);
        }
        if (!m || hasline) made.push_back(b);
        pkg.clear();
        routine.clear();
        haspkg = hasroutine = hasline = false;
    };
    for (size_t k = 0; k < c.opts.size(); k++) {
        const Option &o = c.opts[k];
        if (o.name == "p") pkg = o.value, haspkg = true;
        else if (o.name == "f") routine = o.value, hasroutine = true;
        else if (o.name == "n") toInt(o.value, &line), line = std::clamp<int64_t>(line, INT32_MIN, INT32_MAX), hasline = true;
        else if (o.name == "b") finish();
    }
    if (!c.opts.empty() && c.opts.back().name != "b") finish();
    return sendReply(s, c.name, &c, 5, replyline, [&](Json &j) {
        j.arr("break");
        for (const Break &b : made) writeBreak(j, b);
        j.end();
    });
}

int cmdBreakList(Session &s, Command &c, int32_t line) {
    for (const Option &o : c.opts)
        if (o.name != "i") return kInvalidOpt;
    return sendReply(s, c.name, &c, 6, line, [&](Json &j) {
        j.arr("breaklist");
        for (const Break &b : s.breaks) writeBreak(j, b);
        j.end();
    });
}

int cmdBreakClear(Session &s, Command &c, int32_t line) { return byIds(s, c, line, 7, false); }
int cmdBreakEnable(Session &s, Command &c, int32_t line) { return byIds(s, c, line, 8, false); }
int cmdBreakDisable(Session &s, Command &c, int32_t line) { return byIds(s, c, line, 9, false); }
int cmdWatchClear(Session &s, Command &c, int32_t line) { return byIds(s, c, line, 28, true); }
int cmdWatchEnable(Session &s, Command &c, int32_t line) { return byIds(s, c, line, 29, true); }
int cmdWatchDisable(Session &s, Command &c, int32_t line) { return byIds(s, c, line, 30, true); }

int cmdBreakRoutines(Session &s, Command &c, int32_t line) {
    bool fn = false, meth = false;
    for (const Option &o : c.opts) {
        if (o.name == "i") continue;
        if ((o.name != "f" && o.name != "m") || o.hasvalue) return kInvalidOpt;
        (o.name == "f" ? fn : meth) = true;
    }
    if (!fn && !meth) fn = meth = true;
    std::vector<Break> made;
    if (meth)
        for (CMPMETHOD *m : methods(s)) methodBlocks(s, m, made);
    for (CMPFUNC *f : fn ? functions(s) : std::vector<CMPFUNC *>{}) {
        if (f->flags2 & CMPFN_F2_INSTALLED) continue;
        Break b;
        b.id = s.nextbreak++;
        b.package = packageOf(f);
        b.routine.assign(f->name, static_cast<size_t>(f->namelen));
        b.line = kRoutineStart;
        adjust(s, b, f);
        registerBreak(s, b);
        made.push_back(b);
    }
    return sendReply(s, c.name, &c, 26, line, [&](Json &j) {
        j.arr("breaks");
        for (const Break &b : made) writeBreak(j, b);
        j.end();
    });
}

int cmdWatchBreak(Session &s, Command &c, int32_t line) {
    const Option *v = nullptr, *p = nullptr, *f = nullptr;
    for (const Option &o : c.opts) {
        if (o.name == "i") continue;
        if ((o.name != "v" && o.name != "p" && o.name != "f") || !o.hasvalue) return kInvalidOpt;
        (o.name == "v" ? v : o.name == "p" ? p : f) = &o;
    }
    if (!v) return kNeedOpt;
    CMPSYM *sym = findVar(s, top(s), v->value);
    if (!sym || sym->kind == 'a' || sym->kind == 'm' || (sym->type != 'n' && sym->type != 'c')) return kVarNotFound;
    Break b;
    b.id = s.nextwatch++;
    b.kind = 'w';
    if (p) b.package = p->value;
    if (f) b.routine = f->value;
    b.watch.sym = sym;
    b.watch.name.assign(sym->name, sym->namelen);
    b.watch.type = sym->type;
    const Frame *fr = top(s);
    b.watch.owner = fr && fr->func && fr->func->body ? fr->func->body : s.ctx->cs;
    // A local of the routine stopped in is watched only while that routine
    // runs: another routine's slot at the same place is another variable.
    if (fr && fr->func && findVar(s, nullptr, v->value) != sym) b.watch.func = fr->func;
    if (char *a = cmp_pdvaddr(sym, s.thread, 0)) {
        if (sym->type == 'n') {
            std::memcpy(&b.watch.lastnum, a, sizeof(double));
        } else {
            auto *x = reinterpret_cast<X_STRING *>(a);
            if (x->data && x->curlen > 0) b.watch.lasttext.assign(x->data, static_cast<size_t>(x->curlen));
        }
    } else {
        uint64_t bits = CMP_MISSING_BITS;
        std::memcpy(&b.watch.lastnum, &bits, sizeof bits);
    }
    // Watches on a function's locals belong to its body's compile state;
    // the program's purge drops both kinds.
    if (b.watch.owner != s.ctx->cs) b.watch.owner = s.ctx->cs;
    s.watches.push_back(std::move(b));
    return sendReply(s, c.name, &c, 21, line);
}

int cmdWatchList(Session &s, Command &c, int32_t line) {
    for (const Option &o : c.opts)
        if (o.name != "i") return kInvalidOpt;
    return sendReply(s, c.name, &c, 27, line, [&](Json &j) {
        j.arr("watch_breaklist");
        for (const Break &b : s.watches) writeBreak(j, b);
        j.end();
    });
}

}  // namespace cmpdbg
