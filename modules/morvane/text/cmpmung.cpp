// Name prefixing (cmpmung.h).
//
// The change is made in two phases so that a failure leaves the program as
// it was: first every new name is built and checked and every rewritten
// statement text is made in memory the compiler owns; only then are the
// symbols renamed and the texts swapped in.  Name-area bytes taken for new
// names that end up unused are not given back: the name area has no free.
//
// The text rewrite is a small scan of the statement language's lexical
// forms: quoted strings ('...' and "..." with doubled quotes), comments
// (/* ... */) and names.  A name is whole when the characters beside it
// are not name characters, '.' or '@' (so xx, a.x, x1 and @x are not x).
#include "base/cmpsttext.h"
#include "modules/morvane/text/cmpmung.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "modules/morvane/mcnhost.h"

namespace {

bool nameChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '.' || c == '@'; }

bool sameFolded(const char *a, const char *b, int64_t n) {
    for (int64_t i = 0; i < n; i++)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Rewrites text into out; returns the number of replacements.
int64_t rewrite(std::string_view text, std::string_view name, std::string_view prefix, std::string &out) {
    out.clear();
    out.reserve(text.size() + 16);
    int64_t count = 0;
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            size_t end = text.find("*/", i + 2);
            end = end == std::string_view::npos ? n : end + 2;
            out.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        if (c == '\'' || c == '"') {
            size_t j = i + 1;
            for (; j < n; j++) {
                if (text[j] != c) continue;
                if (j + 1 < n && text[j + 1] == c) {
                    j++;
                    continue;
                }
                break;
            }
            const size_t close = j < n ? j : n;
            const size_t end = j < n ? j + 1 : n;
            // A name literal 'x'n that names the symbol.
            const bool nameLiteral = end < n && (text[end] == 'n' || text[end] == 'N') &&
                                     (end + 1 >= n || !nameChar(static_cast<unsigned char>(text[end + 1])));
            std::string_view inner = text.substr(i + 1, close - (i + 1));
            if (nameLiteral && inner.size() == name.size() && sameFolded(inner.data(), name.data(), inner.size())) {
                out += c;
                out.append(prefix);
                out += '_';
                out.append(inner);
                out.append(text.substr(close, end - close));
                count++;
            } else {
                out.append(text.substr(i, end - i));
            }
            i = end;
            continue;
        }
        if (nameChar(static_cast<unsigned char>(c))) {
            size_t j = i;
            while (j < n && nameChar(static_cast<unsigned char>(text[j]))) j++;
            std::string_view word = text.substr(i, j - i);
            if (word.size() == name.size() && sameFolded(word.data(), name.data(), word.size())) {
                out.append(prefix);
                out += '_';
                count++;
            }
            out.append(word);
            i = j;
            continue;
        }
        out += c;
        i++;
    }
    return count;
}

// How many slots of st's operations (results and operands) hold sym.
int64_t references(const CMPSTMT *st, const CMPSYM *sym, bool *hasops) {
    int64_t refs = 0;
    *hasops = false;
    for (const CMPOP *op = st->firstop; op; op = op->next) {
        *hasops = true;
        const int last = op->nargs < op->nslots ? op->nargs : static_cast<int>(op->nslots);
        for (int k = 0; k <= last; k++)
            if (op->slot[k] == sym) refs++;
        if (op == st->lastop) break;
    }
    return refs;
}

struct Rename {
    CMPSYM *sym;
    char *name;
    int64_t len;
};

struct TextChange {
    CMPSTMT *st;
    char *text;
    int64_t len;
};

void unhash(GCMP *ctx, CMPSTATE *cs, CMPSYM *s) {
    auto take = [&](int b) {
        if (b < 0 || b >= cs->nbuckets) return false;
        for (CMPSYM **pp = &cs->symhash[b]; *pp; pp = &(*pp)->hnext)
            if (*pp == s) {
                *pp = s->hnext;
                s->hnext = nullptr;
                return true;
            }
        return false;
    };
    if (take(cmpsymh(ctx, 0, s->name, s->namelen))) return;
    for (int b = 0; b < cs->nbuckets; b++)
        if (take(b)) return;
}

// Phase one for the names: builds and checks every new name.
bool planNames(CMPLIST *list, const X_STRING *prefix, GCMP *ctx, std::vector<Rename> &plan) {
    CMPSTATE *cs = ctx->cs;
    const int64_t plen = prefix && prefix->data ? prefix->curlen : 0;
    std::vector<std::string> seen;
    for (int64_t i = 0; list && i < list->count; i++) {
        auto *y = static_cast<CMPSYM *>(list->items[i]);
        if (!y || !y->name) continue;
        const int64_t len = plen + 1 + y->namelen;
        if (y->namelen > 256) {
            mcn_log(MCN_ERROR, "cmpmung: Symbol length exceeds %d for %s", 256, y->name);
            return false;
        }
        std::string n(prefix->data, static_cast<size_t>(plen));
        n += '_';
        n.append(y->name, y->namelen);
        if (len > CMP_NAME_MAX) {
            mcn_log(MCN_ERROR, "cmpmung: The new name %s is longer than %d characters: no symbol is renamed.",
                    n.c_str(), CMP_NAME_MAX);
            return false;
        }
        std::string folded = n;
        for (char &c : folded) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        bool twice = false;
        for (const std::string &s : seen) twice = twice || s == folded;
        if (twice || cmpsymk(n.data(), len, 0, 0, ctx)) {
            mcn_log(MCN_ERROR, "Collision in name mangling: %s already exists", n.c_str());
            return false;
        }
        seen.push_back(folded);
        char *room = cmpanam(len + 1, cs);
        if (!room) return false;
        std::memcpy(room, n.data(), static_cast<size_t>(len));
        room[len] = 0;
        plan.push_back({y, room, len});
    }
    return true;
}

void commitNames(GCMP *ctx, const std::vector<Rename> &plan) {
    CMPSTATE *cs = ctx->cs;
    for (const Rename &r : plan) {
        if (cs->symhash) unhash(ctx, cs, r.sym);
        r.sym->name = r.name;
        r.sym->namelen = static_cast<uint16_t>(r.len);
        if (cs->symhash) {
            int b = cmpsymh(ctx, 0, r.name, r.len);
            if (b >= 0 && b < cs->nbuckets) {
                r.sym->hnext = cs->symhash[b];
                cs->symhash[b] = r.sym;
            }
        }
    }
}

// A statement's text as its readers see it: the changed text when it has
// one (NUL-ended), else the stored text.
std::string stmtText(GCMP *ctx, const CMPSTMT *st) { return cmpqk_sttext(ctx, st); }

bool usable(GCMP *ctx) { return ctx && ctx->cs && !(ctx->cs->status && *ctx->cs->status); }

}  // namespace

extern "C" {

int64_t cmpmung_text(const char *text, int64_t len, const char *name, int64_t namelen, const char *prefix,
                     int64_t prefixlen, char **out, int64_t *outlen) {
    std::string result;
    int64_t n = rewrite(std::string_view(text, static_cast<size_t>(len)),
                        std::string_view(name, static_cast<size_t>(namelen)),
                        std::string_view(prefix, static_cast<size_t>(prefixlen)), result);
    if (out) {
        *out = static_cast<char *>(std::malloc(result.size() + 1));
        if (*out) {
            std::memcpy(*out, result.data(), result.size());
            (*out)[result.size()] = 0;
        }
    }
    if (outlen) *outlen = static_cast<int64_t>(result.size());
    return n;
}

int cmpmung_prefix(CMPLIST *list, X_STRING *prefix, GCMP *ctx) {
    if (!usable(ctx) || !prefix) return 1;
    std::vector<Rename> plan;
    if (!planNames(list, prefix, ctx, plan)) return 1;
    commitNames(ctx, plan);
    return 0;
}

int cmpmung(CMPLIST *list, X_STRING *prefix, GCMP *ctx, CMPSTMT **cursor) {
    if (!cursor || !usable(ctx) || !prefix) return 1;
    CMPSTATE *cs = ctx->cs;
    CMPSTMT *head = cs->sthead ? cs->sthead[cs->curlist] : nullptr;
    CMPSTMT *from = *cursor ? *cursor : head;

    std::vector<Rename> names;
    if (!planNames(list, prefix, ctx, names)) return 1;

    // Phase one for the texts: the new text of every statement a symbol's
    // occurrences change, symbol after symbol on the text as it will be.
    std::vector<std::pair<CMPSTMT *, std::string>> texts;
    auto current = [&](CMPSTMT *st) -> std::string * {
        for (auto &t : texts)
            if (t.first == st) return &t.second;
        return nullptr;
    };
    const std::string_view pfx(prefix->data, static_cast<size_t>(prefix->curlen));
    std::string scratch;
    for (const Rename &r : names) {
        const std::string_view old(r.sym->name, r.sym->namelen);
        for (CMPSTMT *st = from; st; st = st->next) {
            bool hasops = false;
            int64_t refs = references(st, r.sym, &hasops);
            if (hasops && refs == 0) continue;
            std::string *now = current(st);
            std::string stored;
            if (!now) stored = stmtText(ctx, st);
            std::string_view text = now ? std::string_view(*now) : std::string_view(stored);
            if (text.empty()) continue;
            if (rewrite(text, old, pfx, scratch) == 0) continue;
            if (now) *now = scratch;
            else texts.emplace_back(st, scratch);
        }
    }
    std::vector<TextChange> made;
    for (auto &t : texts) {
        auto *block = static_cast<char *>(cmpalloc(cs, cs->pgmpool, t.second.size() + 1, 0, CMPMU_TEXT));
        if (!block) {
            for (const TextChange &m : made) cmprelease(cs->pgmpool, m.text, static_cast<size_t>(m.len) + 1, CMPMU_TEXT);
            return 1;
        }
        std::memcpy(block, t.second.data(), t.second.size());
        block[t.second.size()] = 0;
        made.push_back({t.first, block, static_cast<int64_t>(t.second.size())});
    }

    // Phase two: nothing below can fail.
    for (const TextChange &m : made) {
        if (m.st->ctext) cmprelease(cs->pgmpool, m.st->ctext, std::strlen(m.st->ctext) + 1, CMPMU_TEXT);
        m.st->ctext = m.text;
    }
    commitNames(ctx, names);
    CMPSTMT *last = head;
    while (last && last->next) last = last->next;
    *cursor = last;
    return 0;
}

}  // extern "C"
