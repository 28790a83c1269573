// The variables listing of a step (slot 53): the text section "symbols"
// under a centred title, every symbol of a list in one listing line that
// wraps between entries: its name, "(CharN)" for a character symbol, a mark
// for the variables the input data set holds ("(**)") or does not hold
// ("(*)") with the footnote that says which, the lag set of a variable read
// at earlier observations ("k[0-2,4]") or "[unused]" for one the program
// never uses, its estimate ": value(standard error)" and its initial values.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "base/cmpnode.h"
#include "modules/common/mcn.h"
#include "modules/morvane/listing/cmpgrelt.h"
#include "modules/morvane/text/cmplagset.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/step/cmpstepds.h"
#include "dataset/cmpdsx.h"

namespace {

// Data-set mark modes: 0 no marks; 2 marks the variables the input holds;
// any other marks those it does not.
constexpr int kMarkInInput = 2;
// Selection modes: 0 and above every symbol; -1 only symbols the program
// references; below -1 only those it does not.  Above 0 the entries show
// lag sets; 2 also "[unused]".
constexpr int kSelectUnused = 2;

std::string upper(const char *s, size_t n) {
    std::string u(s, n);
    for (char &c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return u;
}

// The upper-cased column names of the step's DATA= data set; empty when
// the step has none or it cannot be opened (nothing is marked then).
std::set<std::string> inputColumns(GCMP *ctx) {
    std::set<std::string> names;
    CMPSTEP *st = cmpstep_of(ctx);
    const CMPTEXTREC *data = st && st->procopts ? &st->procopts->data : nullptr;
    if (!data || data->len <= 0 || !data->text) return names;
    CMPDSX desc{};
    desc.fromdata = 1;
    desc.libname = desc.libbuf;
    desc.libnamelen = 8;
    desc.keycol = -1;
    if (cmpdsx_setDSName(&desc, data->text, data->len) != 0) return names;
    int status = 0;
    CMPDSX *ds = cmpdsx_openReadOnly(&desc, &status, nullptr);
    if (!ds) return names;
    const CMPDSXCOL *cols = cmpdsx_getRecInfo(ds);
    for (int c = 0, n = cmpdsx_getRecInfoL(ds); cols && c < n; c++)
        if (cols[c].name) names.insert(upper(cols[c].name, std::strlen(cols[c].name)));
    cmpdsx_close(ds);
    return names;
}

// Text formatted by the listing's formatter (its directives), at most
// room - 1 bytes.
template <class... A> std::string listTextIn(size_t room, const char *fmt, A... args) {
    std::string buf(room, '\0');
    const intptr_t n = hostListFormat(nullptr, buf.data(), static_cast<int64_t>(room), fmt, args...);
    buf.resize(n > 0 ? std::min(static_cast<size_t>(n), room - 1) : 0);
    return buf;
}
template <class... A> std::string listText(const char *fmt, A... args) { return listTextIn(512, fmt, args...); }

// One logical listing line written as listing lines of at most the line
// size: it breaks between entries, and inside an entry only when the entry
// alone is wider than a line.
class WrappedLine {
public:
    WrappedLine(void *list, size_t width) : list_(list), width_(width < 16 ? 16 : width) {}
    void entry(const std::string &text) {
        if (!line_.empty() && line_.size() + text.size() > width_) flush();
        line_ += text;
        while (line_.size() > width_) {
            print(line_.substr(0, width_));
            line_.erase(0, width_);
        }
    }
    void flush() {
        while (!line_.empty() && line_.back() == ' ') line_.pop_back();
        if (!line_.empty()) print(line_);
        line_.clear();
    }

private:
    void print(const std::string &s) { hostListPrint(list_, s.data(), static_cast<int64_t>(s.size())); }
    void *list_;
    size_t width_;
    std::string line_;
};

struct Modes {
    int select, value, initial, mark, length;
};

// The text of one symbol's entry (empty when the selection leaves it out);
// counts the marks it carries.
std::string entryText(const CMPSYM *s, const Modes &m, const std::set<std::string> &input, bool &starred,
                      bool &doubleStarred) {
    if (!s) return "(NULL)";
    const bool referenced = (s->flag1 & SYM_F1_REF) != 0;
    if ((m.select == -1 && !referenced) || (m.select < -1 && referenced)) return {};
    std::string e = listText("%w%.*s", static_cast<int64_t>(s->namelen), s->name ? s->name : "");
    if (m.length && s->type != 'n') e += listText("(Char%i)", static_cast<int>(s->size > 0 ? s->size : 8));
    const bool variable = s->kind == 'v';
    if (m.mark != 0 && variable && !input.empty()) {
        const bool fromInput = input.count(upper(s->name, s->namelen)) != 0;
        if (m.mark == kMarkInInput && fromInput) e += "(**)", doubleStarred = true;
        else if (m.mark != kMarkInInput && !fromInput) e += "(*)", starred = true;
    }
    if (m.select > 0 && (variable || s->kind == 'a')) {
        if (s->flag1 & (SYM_F1_REF | SYM_F1_DEF)) {
            const CMPLAGINFO *lag = s->lag ? s->lag->info : nullptr;
            if (lag && lag->maxused != 0) e += cmplagset_text(lag->maxused, lag->lagset);
        } else if (m.select == kSelectUnused && !(s->flag2 & SYM_F2_SPECIAL)) {
            e += "[unused]";
        }
    }
    const CMPSYMI *info = s->info;
    if (m.value > 0 && variable) {
        const CMPSYME *est = info ? info->est : nullptr;
        if (est && std::isfinite(est->value)) e += listText(": %.75f(%.73f)", est->value, est->std);
        else if (m.value == 2) e += ": .";
    }
    if (m.initial != 0 && variable) {
        const bool has = info && info->initvals && info->initlen > 0;
        if (has && s->type == 'n') {
            const auto *v = static_cast<const double *>(info->initvals);
            for (int64_t k = 0; k < info->initlen / 8; k++) e += listText(" %.75f", v[k]);
        } else if (has) {
            // The text is as long as the symbol (its initial-value length
            // when shorter): read no further than either; the blanks that
            // pad it show nothing.
            const auto *text = static_cast<const char *>(info->initvals);
            int64_t n = s->size > 0 && s->size < info->initlen ? s->size : info->initlen;
            while (n > 0 && text[n - 1] == ' ') n--;
            e += listTextIn(static_cast<size_t>(4 * n + 8), " \"%.*s\"", n, text);
        } else if (m.initial == 2 && s->type == 'n') {
            e += " .";
        }
    }
    return e;
}

}  // namespace

extern "C" void cmplist_symbols(CMPLIST *syms, const char *title, int select, int value, int initial, int mark,
                                int length, GCMP *ctx) {
    using namespace cmpgrelt;
    if (!ctx || !mcn_hostvec) return;
    auto *state = reinterpret_cast<QKListState *>(hostListInfo(0, 0));
    QKListState saved{};
    if (state) {
        saved = *state;
        state->margin = 1;
        state->setting12 = 0;
        state->setting44 = 0;
    }
    void *list = reinterpret_cast<void *>(hostSvc39_116(0));
    const std::string heading = title ? title : "";
    void *mgr = manager();
    Text name{std::string("symbols")}, label{heading};
    CMPGRELTATTR open[] = {text(138, name.get()), text(296, label.get())};
    if (mgr) call(mgr, 446, open, 2);
    hostSvc39_94(list, "%2.5n%h%a%s%n", heading.c_str());

    const Modes modes{select, value, initial, mark, length};
    const std::set<std::string> input = mark != 0 ? inputColumns(ctx) : std::set<std::string>{};
    bool starred = false, doubleStarred = false;
    WrappedLine line(list, state && state->lineSize > 0 ? static_cast<size_t>(state->lineSize) : 132);
    const int64_t count = syms && syms->items ? syms->count : 0;
    for (int64_t i = 0; i < count; i++) {
        const std::string e = entryText(static_cast<const CMPSYM *>(syms->items[i]), modes, input, starred,
                                        doubleStarred);
        if (e.empty()) continue;
        line.entry(i + 1 < count ? e + " " : e);
    }
    line.flush();
    if (starred) hostListPrint(list, "* These variables are not in the input data set.", static_cast<int64_t>(-1));
    if (doubleStarred) hostListPrint(list, "** These variables are in the input data set.", static_cast<int64_t>(-1));
    if (mgr) call(mgr, 447, nullptr, 0);
    if (state) {
        state->setting12 = saved.setting12;
        state->margin = saved.margin;
        state->setting44 = saved.setting44;
    }
}
