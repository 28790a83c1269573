// Program listings of a step: LISTPROG (slot 56), the program's statements
// with their numbers, positions and text; LISTCODE (slot 44), the library's
// listing of the program's operations; LISTDEP (slot 46), what each
// statement assigns and what it reads, from its operations.  A program
// compiled with hidden source (ENCRYPT/HIDE) lists none of them.
#include <set>
#include <string>
#include <vector>

#include "base/cmpnode.h"
#include "front/cmpoptions.h"
#include "front/qkcmpobj.h"
#include "modules/common/mcn.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/mcnhost.h"
#include "modules/morvane/mcnstep.h"

extern "C" void qkcmp_psts(QKCMP *obj, QKJournal *jnl);

namespace {

constexpr int64_t kUnknownPos = 257;
constexpr uint16_t kComment = 101, kDeclaration = 102;

void cell(void *list, const std::string &text) { hostListPutCell(list, text.data(), static_cast<int64_t>(text.size())); }

void header(void *list, const std::string &title, std::initializer_list<const char *> columns) {
    hostListPrint(list, title.data(), static_cast<int64_t>(title.size()));
    for (const char *c : columns) cell(list, c);
    hostListControl(list, 1);
}

bool listable(GCMP *ctx) {
    return ctx && ctx->cs && ctx->cs->sthead && mcn_hostvec && !cmpopt_hiddensrc(ctx->cs);
}

// The program's numbered statements, list by list.
template <class F> void eachStatement(CMPSTATE *cs, F f) {
    for (int l = 0; l < cs->nstlists; l++)
        for (CMPSTMT *st = cs->sthead[l]; st; st = st->next)
            if (st->number > 0 && st->kind != kComment && st->kind != kDeclaration) f(st);
}

std::string oneLine(const CMPSTMT *st) {
    if (!st->text || st->textlen <= 0) return {};
    std::string t(st->text, static_cast<size_t>(st->textlen));
    for (char &c : t)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    const size_t b = t.find_first_not_of(' '), e = t.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
}

// A symbol a listing names: a variable, array or matrix of the program,
// not a literal nor a compiler temporary.
bool named(const CMPSYM *s) {
    return s && s->name && s->namelen > 0 && (s->kind == 'v' || s->kind == 'a' || s->kind == 'm');
}

std::string joined(const std::vector<std::string> &names) {
    std::string out;
    for (const std::string &n : names) out += (out.empty() ? "" : " ") + n;
    return out;
}

}  // namespace

extern "C" {

void cmplist_prog(GCMP *ctx) {
    if (!listable(ctx)) return;
    void *list = reinterpret_cast<void *>(hostSvc39_116(0));
    header(list, "Listing of Program Statements", {"Stmt", "Line:Col", "Statement"});
    auto number = mcn_typed<void(void *, double, int)>(hostListPutNumber);
    eachStatement(ctx->cs, [&](CMPSTMT *st) {
        number(list, static_cast<double>(st->number), 0);
        // The position is line * 256 + column; 257 stands for unknown.
        cell(list, st->srcpos >= 256 && st->srcpos != kUnknownPos
                       ? std::to_string(st->srcpos / 256) + ":" + std::to_string(st->srcpos % 256)
                       : std::string());
        cell(list, oneLine(st));
        hostListControl(list, 1);
    });
    hostListControl(list, 2);
}

// The title object is the caller's; the library's listing writes its own
// title line, "Listing of Program Code".
void cmplist_code(void *title, GCMP *ctx) {
    (void)title;
    if (!listable(ctx)) return;
    if (QKCMP *obj = mcn_qkcmp(ctx)) qkcmp_psts(obj, nullptr);
}

void cmplist_codedep(GCMP *ctx) {
    if (!listable(ctx)) return;
    void *list = reinterpret_cast<void *>(hostSvc39_116(0));
    header(list, "Code Dependencies of the Program Statements", {"Stmt", "Assigns", "Reads"});
    auto number = mcn_typed<void(void *, double, int)>(hostListPutNumber);
    eachStatement(ctx->cs, [&](CMPSTMT *st) {
        std::vector<std::string> assigns, reads;
        std::set<const CMPSYM *> seenA, seenR;
        for (const CMPOP *op = st->firstop; op; op = op->next) {
            const CMPSYM *r = op->slot[0];
            if (op->nargs > 0 && named(r) && seenA.insert(r).second) assigns.emplace_back(r->name, r->namelen);
            for (uint32_t i = 1; i <= op->nslots && i <= op->nargs; i++) {
                const CMPSYM *a = op->slot[i];
                if (named(a) && seenR.insert(a).second) reads.emplace_back(a->name, a->namelen);
            }
        }
        if (assigns.empty() && reads.empty()) return;
        number(list, static_cast<double>(st->number), 0);
        cell(list, joined(assigns));
        cell(list, joined(reads));
        hostListControl(list, 1);
    });
    hostListControl(list, 2);
}

}  // extern "C"
