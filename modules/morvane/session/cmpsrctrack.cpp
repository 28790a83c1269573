// Source tracking of client compile sessions (slots 103, 102) and the log
// hook that collects the compile messages (105).
//
// A client pushes its program piece by piece (each piece one source line
// of the session's scanner); the sentinel ";_q_U_i_T_;" ends the program
// and parses it.  While a session's text is parsed its context is the
// compile in progress of this thread, and every log line goes to
// cmpmsg_hook: into the client's collector under a header naming the
// source line, or, without a collector, to the log with that line number.
// The hook is installed only for the length of one call.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/cmpnode.h"
#include "base/cmpplaced.h"
#include "modules/common/mcn.h"
#include "modules/morvane/step/cmpcusmod.h"
#include "modules/morvane/session/cmpsession.h"
#include "modules/morvane/step/cmpface.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/mcnhost.h"
#include "qkcatalog.h"
#include "qkplace.h"

extern "C" int cmppars(CMPPARSEREQ *req, GCMP *ctx);

namespace {

constexpr int kMsgGroup = 166, kMsgErrorLine = 252, kMsgErrorText = 253, kMsgBadName = 254;
constexpr int kFullGroup = 167, kMsgFull = 97;

// The compile in progress on this thread: a session's context while its
// program is parsed, null otherwise.
thread_local GCMP *tCompiling = nullptr;
// Calls of a session in progress on this thread: its hook is installed.
thread_local int tHooked = 0;

CMPMSGHOOK *hookOf(GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    return st ? st->hook : nullptr;
}

std::string_view trimmed(std::string_view t) {
    size_t end = t.size();
    while (end > 0 && (t[end - 1] == ' ' || t[end - 1] == '\t' || t[end - 1] == '\r' || t[end - 1] == '\n')) end--;
    return t.substr(0, end);
}

bool endsWithSentinel(std::string_view t) {
    const std::string_view s(CMPSRC_SENTINEL, CMPSRC_SENTINEL_LEN);
    return t.size() >= s.size() && t.substr(t.size() - s.size()) == s;
}

// The source line a message refers to: the line of its place
// ("2:11: ERROR: ...") or the line it names ("at line N"), else the line of
// the statement the compiler is at.
int32_t messageLine(GCMP *ctx, std::string_view text) {
    long placed = 0;
    if (qkPlaceLength(text.data(), text.size(), &placed, nullptr) > 0 && placed > 0 && placed < 100000000)
        return static_cast<int32_t>(placed);
    const size_t at = text.find("at line ");
    if (at != std::string_view::npos) {
        int32_t n = 0;
        size_t i = at + 8;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && n < 100000000) n = n * 10 + (text[i++] - '0');
        if (n > 0) return n;
    }
    const CMPSTMT *cur = ctx && ctx->cs ? ctx->cs->curstmt : nullptr;
    return cur && cur->srcpos > 0 ? static_cast<int32_t>(cur->srcpos / 256) : 0;
}

void writeLine(const char *text, int64_t len) {
    hostSvc206_28(nullptr);
    hostLogPrintf("%.*s", static_cast<int>(len), text);
    hostSvc206_28(&cmpmsg_hook);
}

// The text of a line after its severity head ("ERROR: ").
std::string_view withoutHead(std::string_view t) {
    for (std::string_view head : {"ERROR: ", "WARNING: ", "NOTE: "})
        if (t.substr(0, head.size()) == head) return t.substr(head.size());
    return t;
}

// Adds one entry to the collector when the note of a full collector still
// fits after it; otherwise the note goes into what is left and the
// collector takes no more.
void collect(CMPMSGHOOK *h, const std::string &entry) {
    CMPCOLLECTOR *c = h->collector;
    if (h->full || !c->text || c->capacity <= 0 || c->length < 0 || c->length > c->capacity) return;
    char note[256];
    const int64_t nlen = static_cast<int64_t>(hostMsgToBuf(note, static_cast<int64_t>(sizeof note), kFullGroup, kMsgFull));
    const int64_t room = c->capacity - c->length;
    const std::string fullnote = "\n" + std::string(note, static_cast<size_t>(nlen > 0 ? nlen : 0));
    if (static_cast<int64_t>(entry.size() + fullnote.size()) <= room) {
        std::memcpy(c->text + c->length, entry.data(), entry.size());
        c->length += static_cast<int64_t>(entry.size());
        return;
    }
    const int64_t n = std::min<int64_t>(room, static_cast<int64_t>(fullnote.size()));
    std::memcpy(c->text + c->length, fullnote.data(), static_cast<size_t>(n));
    c->length += n;
    h->full = 1;
}

void trackSeverity(CMPMSGHOOK *h, int letter) {
    // An error stays the severity of the compile once it was seen.
    if (letter == 'e') h->severity = 'e';
    else if (letter == 'w' && h->severity != 'e') h->severity = 'w';
    else if (letter == 'n' && h->severity == 0) h->severity = 'n';
}

void copySecond(CMPMSGHOOK *h, std::string_view text) {
    CMPCOLLECTOR *c = h->second;
    if (!c || !c->text || c->capacity <= 0) return;
    const int64_t n = std::min<int64_t>(c->capacity, static_cast<int64_t>(text.size()));
    for (int64_t i = 0; i < n; i++) c->text[i] = text[static_cast<size_t>(i)] == '%' ? '=' : text[static_cast<size_t>(i)];
    c->length = n;
}

// The session's statement scanner and hook state, or null when it cannot
// take text.
CMPSTEP *sessionStep(CMPSESSION *s) {
    if (!s || !s->ctx || !s->ctx->cs) return nullptr;
    CMPSTEP *st = cmpstep_of(s->ctx);
    return st && st->scanner && st->hook ? st : nullptr;
}

// Begins a program: a fresh scanner text, the start callback's grammar and
// the procedure statement (the procedure name and the options).
bool beginProgram(CMPSESSION *s, CMPSTEP *st, const char *entry, int64_t entrylen, const char *options,
                  CMPCOLLECTOR *collector) {
    if (hostSvc40_22(st->scanner) != 0) {
        mcn_log(MCN_ERROR, "The statement scanner of the session could not be started.");
        return false;
    }
    // The record of the program before goes when it was the session's own.
    if (s->startcb == cmpgram_start) cmpgram_free(static_cast<QKParseGrammar *>(s->grammar));
    s->grammar = s->startcb ? s->startcb(s->userdata, entry, entrylen, options, collector) : nullptr;
    // A new program starts clean of the failures of the one before.
    CMPSTATE *cs = s->ctx->cs;
    if (cs->status) *cs->status = 0;
    cs->semstatus = 0;
    cs->errflag = 0;
    s->status = 0;
    std::string head(s->procname, 8);
    if (options && *options) head += " " + std::string(options);
    head += ";";
    if (hostSourceAppend(st->scanner, head.data(), static_cast<int64_t>(head.size())) != 0)
        hostInternalError("Push to track did not work for: %s", head.c_str());
    s->needstart = 0;
    return true;
}

// Parses what the session's scanner holds: -2, or the error line.
int parseProgram(CMPSESSION *s, CMPSTEP *st) {
    GCMP *ctx = s->ctx;
    CMPMSGHOOK *h = st->hook;
    CMPPARSEREQ req{};
    req.opt1 = s->opt1;
    req.opt2 = s->opt2;
    req.callerval = s->callerval;
    req.parserec = s->parserec;
    req.grammar = s->grammar;
    req.stopval = -1;
    req.value = 1;
    req.sw1 = s->sw1;
    req.sw2 = s->sw2;
    req.userexit = reinterpret_cast<CMPUSEREXIT>(s->userexit);
    req.optcb = s->optcb;
    req.cb2 = s->cb2;
    req.stmtcb = reinterpret_cast<CMPCTXCALLBACK>(s->stmtcb);
    h->errline = 0;
    GCMP *outer = tCompiling;
    tCompiling = ctx;
    {
        // The client's text has no name: its messages' places are its lines.
        CmpSourceName unnamed("");
        cmppars(&req, ctx);
    }
    tCompiling = outer;
    s->needstart = 1;
    s->parsed = 1;
    hostSvc40_21(st->scanner);
    CMPSTATE *cs = ctx->cs;
    const bool failed = (cs->status && *cs->status) || cs->semstatus || cs->errflag || s->status;
    if (!failed) return CMPSRC_PARSED;
    return h->errline > 0 ? h->errline : 1;
}

// What every call does around its work: the collectors and the hook.
struct HookScope {
    explicit HookScope(CMPSESSION *s, CMPMSGHOOK *h, CMPCOLLECTOR *c, CMPCOLLECTOR *second) : h_(h) {
        h->collector = c;
        h->second = second;
        h->full = 0;
        h->nohook = s->nohook;
        hostSvc206_28(&cmpmsg_hook);
        tHooked++;
    }
    ~HookScope() {
        tHooked--;
        hostSvc206_28(nullptr);
        h_->collector = h_->second = nullptr;
    }
    HookScope(const HookScope &) = delete;
    HookScope &operator=(const HookScope &) = delete;

private:
    CMPMSGHOOK *h_;
};

}  // namespace

extern "C" {

// Slot 103.
int cmpsrc_track(CMPSESSION *s, const char *text, const char *options, CMPCOLLECTOR *collector,
                 CMPCOLLECTOR *second) {
    CMPSTEP *st = sessionStep(s);
    if (!st) return CMPSRC_REFUSED;
    if (!text) {
        mcn_log(MCN_ERROR, "No program text was handed to the compile session.");
        return CMPSRC_REFUSED;
    }
    HookScope scope(s, st->hook, collector, second);
    if (s->needstart) {
        if (!beginProgram(s, st, nullptr, 0, options, collector)) return CMPSRC_REFUSED;
    } else if (s->parsed) {
        hostSvc40_123(st->scanner);
    }
    // The sentinel ends the program; text before it on the same piece is
    // program text, and blanks after it do not hide it.
    const std::string_view piece = trimmed(text);
    const bool sentinel = endsWithSentinel(piece);
    const std::string_view program = sentinel ? piece.substr(0, piece.size() - CMPSRC_SENTINEL_LEN) : std::string_view(text);
    if (!sentinel || !trimmed(program).empty()) {
        if (hostSourceAppend(st->scanner, program.data(), static_cast<int64_t>(program.size())) != 0)
            hostInternalError("Push to track did not work for: %.*s", static_cast<int>(program.size()), program.data());
        s->parsed = 0;
    }
    if (sentinel) return parseProgram(s, st);
    return !piece.empty() && piece.back() == ';' ? CMPSRC_ACCEPTED : CMPSRC_INCOMPLETE;
}

// Slot 102: a catalog source entry compiled as one program.
int cmpsrc_catentry(CMPSESSION *s, const char *name, const char *options, CMPCOLLECTOR *collector,
                    CMPCOLLECTOR *second) {
    CMPSTEP *st = sessionStep(s);
    if (!st || !name) return CMPSRC_REFUSED;
    const auto len = static_cast<int64_t>(std::strlen(name));
    if (cmpcus_levels(name, len) != 4) {
        mcn_msg(kMsgGroup, kMsgBadName, name, len);
        return CMPSRC_REFUSED;
    }
    HookScope scope(s, st->hook, collector, second);
    // LIB.CATALOG.ENTRY.TYPE: the catalog holds the entry's lines, one a
    // record; a catalog or entry that cannot be opened is reported and its
    // status answered.
    const std::string_view full(name, static_cast<size_t>(len));
    const size_t d1 = full.find('.'), d2 = full.find('.', d1 + 1), d3 = full.find('.', d2 + 1);
    const std::string lib(full.substr(0, d1)), catname(full.substr(d1 + 1, d2 - d1 - 1));
    const std::string_view ename = full.substr(d2 + 1, d3 - d2 - 1), etype = full.substr(d3 + 1);
    QKCatOpenReq creq{lib.c_str(), catname.data(), static_cast<int64_t>(catname.size()), QKCAT_OPEN_READ, 0};
    QKCatalog *cat = nullptr;
    auto status = static_cast<QKStatus>(hostSvc48_142(&creq, &cat));
    if (status != 0) {
        hostStatusReport(nullptr, status);
        return static_cast<int32_t>(status);
    }
    QKCatEntryReq ereq{};
    ereq.catalog = cat;
    ereq.name = ename.data();
    ereq.nameLen = static_cast<int64_t>(ename.size());
    std::memset(ereq.type, ' ', sizeof ereq.type);
    std::memcpy(ereq.type, etype.data(), etype.size() < sizeof ereq.type ? etype.size() : sizeof ereq.type);
    ereq.mode = QKCAT_ENTRY_READ;
    ereq.reserved = -1;
    QKCatEntry *entry = nullptr;
    status = etype.size() > sizeof ereq.type ? QKCAT_E_BADNAME : static_cast<QKStatus>(hostSvc48_132(&ereq, &entry));
    if (status != 0) {
        hostStatusReport(nullptr, status);
        hostCatClose(cat, 0);
        return static_cast<int32_t>(status);
    }
    if (!beginProgram(s, st, name, len, options, collector)) {
        hostSvc48_37(entry, 0);
        hostCatClose(cat, 0);
        return CMPSRC_REFUSED;
    }
    char line[257];
    for (;;) {
        QKCatRecord rec{line, static_cast<int64_t>(sizeof line - 1), 0, 0, 0};
        if (static_cast<QKStatus>(hostSvc48_134(entry, &rec)) != 0) break;
        if (hostSourceAppend(st->scanner, line, rec.length) != 0)
            hostInternalError("Push to track did not work for: %.*s", static_cast<int>(rec.length), line);
    }
    hostSvc48_37(entry, 0);
    hostCatClose(cat, 0);
    s->parsed = 0;
    return parseProgram(s, st) == CMPSRC_PARSED ? 0 : st->hook->errline > 0 ? st->hook->errline : 1;
}

int cmpmsg_hooked(void) { return tHooked > 0; }

// Slot 105: the log hook of a session's compile.
void cmpmsg_hook(int letter, const char *text, int64_t width) {
    std::string_view line(text ? text : "", text && width > 0 ? static_cast<size_t>(width) : 0);
    GCMP *ctx = tCompiling;
    CMPMSGHOOK *h = hookOf(ctx);
    if (!h || h->nohook) {
        writeLine(line.data(), static_cast<int64_t>(line.size()));
        if (h) {
            copySecond(h, line);
            trackSeverity(h, letter);
        }
        return;
    }
    const int32_t at = messageLine(ctx, line);
    // The source line is the entry's header: the message goes on without
    // its place.
    line.remove_prefix(qkPlaceLength(line.data(), line.size(), nullptr, nullptr));
    if (letter == 'e' && h->errline == 0) h->errline = at > 0 ? at : 1;
    const int32_t where = letter == 'e' ? h->errline : at;
    if (!h->collector) {
        if (letter == 'e') {
            hostSvc206_28(nullptr);
            mcn_msgnum(kMsgGroup, kMsgErrorLine, where);
            const std::string_view body = withoutHead(line);
            mcn_msg(kMsgGroup, kMsgErrorText, body.data(), static_cast<int64_t>(body.size()));
            hostSvc206_28(&cmpmsg_hook);
        } else {
            writeLine(line.data(), static_cast<int64_t>(line.size()));
        }
    } else if (!(letter == 'e' && !line.empty() && line[0] == '+')) {
        char head[64];
        std::string entry;
        const size_t colon = line.find(':');
        if (letter == 'e' && line.substr(0, 5) == "ERROR" && colon != std::string_view::npos) {
            std::snprintf(head, sizeof head, "\nERROR [Source %d]:\n", where);
            entry = head + std::string(line.substr(colon + 1));
        } else if ((letter == 'e' && line.substr(0, 5) == "ERROR") || (letter == 'w' && line.substr(0, 7) == "WARNING") ||
                   (letter == 'n' && line.substr(0, 4) == "NOTE")) {
            std::snprintf(head, sizeof head, "\n[Source %d]:\n", where);
            entry = head + std::string(line);
        } else {
            entry = "\n" + std::string(line);
        }
        collect(h, entry);
    }
    copySecond(h, line);
    trackSeverity(h, letter);
}

}  // extern "C"
