// qksess: a client of the compiler module's compile sessions, built like a
// procedure module (kind 3, PROC QKSESS).  It binds "MORVANE " and keeps one
// session record for the step; every statement of the step is a command:
//   NEW                 sets the session up (slot 99)
//   PUSH 'text'         pushes the text (slot 103) and shows the answer and
//                       what the message collector received
//   COLLECT n           collector room for the following pushes (0: none,
//                       the messages then go to the log)
//   LINES               the program's source lines (slot 118)
//   BLOCKS [name]       the program's source blocks, indented (slot 119)
//   CATENTRY name       compiles a catalog source entry (slot 102)
//   CATWRITE name 'a|b' writes the catalog entry LIB.CAT.ENTRY.TYPE through
//                       the kernel's catalog services, one record per line
//   LOAD lib.member     loads a stored program (slot 120)
//   DER1 y z / a b      lists the first derivatives of y and z with
//                       respect to a and b (slots 4 and 47)
//   SUBRS ['text']      the table of the routines whose names end with the
//                       text, all without one (slot 239)
//   RESET               a new program in the same context (slot 101)
//   FREE                releases the session (slot 100)
// The session is released at the end of the step whatever happened.
#include <cstring>
#include <string>
#include <vector>

#include "modules/common/mcn.h"
#include "deriv/cmpder.h"
#include "modules/morvane/cmpsession.h"
#include "modules/morvane/cmpstep.h"
#include "qkcatalog.h"
#include "qkproc.h"

namespace {

constexpr uint32_t kMorvaneId = 0x70094;

template <class F> F *slot(intptr_t (*thunk)(...)) { return mcn_typed<F>(thunk); }

CMPSESSION session;
void *dflapool;  // the dataflow results of DER1
std::vector<char> room;
bool useCollector = true;

std::string word(const std::string &s, size_t *pos) {
    while (*pos < s.size() && s[*pos] == ' ') ++*pos;
    size_t b = *pos;
    while (*pos < s.size() && s[*pos] != ' ') ++*pos;
    return s.substr(b, *pos - b);
}

std::string restOf(const std::string &s, size_t pos) {
    while (pos < s.size() && s[pos] == ' ') ++pos;
    return s.substr(pos);
}

std::string dequoted(const std::string &t) {
    std::string s = t;
    int64_t n = mcn_dequote(s.data(), static_cast<int64_t>(s.size()));
    return s.substr(0, static_cast<size_t>(n < 0 ? 0 : n));
}

// The collector's text, line by line, behind a bar.
void showCollected(const CMPCOLLECTOR &c) {
    if (c.length <= 0) return;
    std::string text(c.text, static_cast<size_t>(c.length));
    size_t at = 0;
    while (at <= text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        hostListPrintf(nullptr, "| %s", text.substr(at, nl - at).c_str());
        at = nl + 1;
    }
}

void run(const std::string &cmd, const std::string &args) {
    if (cmd == "NEW") {
        hostListPrintf(nullptr, "new answers %d", slot<int(CMPSESSION *)>(hostCmpVec99)(&session));
    } else if (cmd == "COLLECT") {
        long n = std::strtol(args.c_str(), nullptr, 10);
        useCollector = n > 0;
        room.assign(static_cast<size_t>(n > 0 ? n : 1), 0);
    } else if (cmd == "PUSH") {
        const std::string text = dequoted(args);
        CMPCOLLECTOR c{static_cast<int64_t>(room.size()), 0, room.data()};
        int rc = slot<int(CMPSESSION *, const char *, const char *, CMPCOLLECTOR *, CMPCOLLECTOR *)>(hostCmpVec103)(
            &session, text.c_str(), nullptr, useCollector ? &c : nullptr, nullptr);
        hostListPrintf(nullptr, "push [%s] answers %d", text.c_str(), rc);
        showCollected(c);
    } else if (cmd == "LINES") {
        CMPSRCITER it{};
        it.ctx = session.ctx;
        auto next = slot<char *(CMPSRCITER *)>(hostCmpVec118);
        while (char *line = it.ctx ? next(&it) : nullptr) {
            hostListPrintf(nullptr, "line [%s]", line);
            auto *pool = static_cast<QKHostPool *>(mcn_hostvec[QKHV_POOL]);
            pool->free(pool, line);
        }
    } else if (cmd == "BLOCKS") {
        CMPSRCBUF buf{};
        struct CMPSTMT *iter = nullptr;
        auto find = slot<char *(GCMP *, struct CMPSTMT **, const char *, const char *, CMPSRCBUF *, int)>(hostCmpVec119);
        const std::string name = args;
        while (char *text = find(session.ctx, &iter, name.empty() ? nullptr : name.c_str(), nullptr, &buf, 1))
            hostListPrintf(nullptr, "block [%s]", text);
        auto *pool = static_cast<QKHostPool *>(mcn_hostvec[QKHV_POOL]);
        if (buf.text) pool->free(pool, buf.text);
    } else if (cmd == "CATENTRY") {
        CMPCOLLECTOR c{static_cast<int64_t>(room.size()), 0, room.data()};
        int rc = slot<int(CMPSESSION *, const char *, const char *, CMPCOLLECTOR *, CMPCOLLECTOR *)>(hostCmpVec102)(
            &session, args.c_str(), nullptr, useCollector ? &c : nullptr, nullptr);
        hostListPrintf(nullptr, "catalog entry %s answers %08X", args.c_str(), static_cast<uint32_t>(rc));
        showCollected(c);
    } else if (cmd == "CATWRITE") {
        size_t pos = 0;
        const std::string name = word(args, &pos), lines = dequoted(restOf(args, pos));
        const size_t d1 = name.find('.'), d2 = name.find('.', d1 + 1), d3 = name.find('.', d2 + 1);
        const std::string lib = name.substr(0, d1), cat = name.substr(d1 + 1, d2 - d1 - 1),
                          entry = name.substr(d2 + 1, d3 - d2 - 1), type = name.substr(d3 + 1);
        QKCatOpenReq creq{lib.c_str(), cat.data(), static_cast<int64_t>(cat.size()), QKCAT_OPEN_UPDATE, 0};
        QKCatalog *c = nullptr;
        auto st = static_cast<QKStatus>(hostSvc48_142(&creq, &c));
        QKCatEntry *e = nullptr;
        if (st == 0) {
            QKCatEntryReq ereq{};
            ereq.catalog = c;
            ereq.name = entry.data();
            ereq.nameLen = static_cast<int64_t>(entry.size());
            std::memset(ereq.type, ' ', sizeof ereq.type);
            std::memcpy(ereq.type, type.data(), type.size() < 8 ? type.size() : 8);
            ereq.mode = QKCAT_ENTRY_WRITE;
            ereq.reserved = -1;
            st = static_cast<QKStatus>(hostSvc48_132(&ereq, &e));
        }
        for (size_t at = 0; st == 0 && at <= lines.size();) {
            size_t bar = lines.find('|', at);
            if (bar == std::string::npos) bar = lines.size();
            std::string line = lines.substr(at, bar - at);
            QKCatRecord rec{line.data(), 0, static_cast<int64_t>(line.size()), 1, 0};
            st = static_cast<QKStatus>(hostSvc48_139(e, &rec));
            at = bar + 1;
        }
        if (e) {
            const auto closed = static_cast<QKStatus>(hostSvc48_37(e, st == 0 ? 0 : 1));
            if (st == 0) st = closed;
        }
        if (c) hostCatClose(c, 0);
        hostListPrintf(nullptr, "catalog write %s answers %08X", name.c_str(), st);
    } else if (cmd == "LOAD") {
        GCMP *ctx = session.ctx;
        int rc = slot<int(GCMP **, const char *)>(hostCmpVec120)(&ctx, args.c_str());
        hostListPrintf(nullptr, "load %s answers %d", args.c_str(), rc);
    } else if (cmd == "SUBRS") {
        // The table of the session's routines whose names end with the text
        // (all of them without one).
        const std::string text = dequoted(args);
        slot<void(GCMP *, const char *)>(hostCmpVec239)(session.ctx, args.empty() ? nullptr : text.c_str());
    } else if (cmd == "DER1") {
        // The first derivatives of the variables before "/" with respect to
        // those after it (slot 4), listed by slot 47.
        CMPLIST of{}, wrt{};
        CMPLIST *into = &of;
        size_t pos = 0;
        for (std::string w = word(args, &pos); !w.empty(); w = word(args, &pos)) {
            if (w == "/") {
                into = &wrt;
                continue;
            }
            auto find = slot<CMPSYM *(GCMP *, const char *, int64_t, int)>(hostCmpVec233);
            if (CMPSYM *s = find(session.ctx, w.data(), static_cast<int64_t>(w.size()), 0))
                slot<void(CMPLIST *, void *, GCMP *)>(hostCmpVec20)(into, s, session.ctx);
            else
                hostListPrintf(nullptr, "no symbol %s", w.c_str());
        }
        // Differentiation reads the dataflow of the program: its pool lives
        // until the session is released.
        slot<void(void **, int, int, int, int, GCMP *)>(hostCmpVec10)(&dflapool, 0, 10201, 0, 1, session.ctx);
        CMPDERRES res{};
        slot<void(CMPDERRES *, CMPLIST *, CMPLIST *, int, int, int, void *, GCMP *)>(hostCmpVec4)(
            &res, &of, &wrt, 1, 'd', 0, nullptr, session.ctx);
        slot<void(const CMPDERRES *, void *, GCMP *)>(hostCmpVec47)(&res, nullptr, session.ctx);
    } else if (cmd == "RESET") {
        hostListPrintf(nullptr, "reset answers %d",
                       slot<int(CMPSESSION *, intptr_t, intptr_t, intptr_t)>(hostCmpVec101)(&session, 0, 0, 0));
    } else if (cmd == "FREE") {
        hostListPrintf(nullptr, "free answers %d",
                       slot<int(CMPSESSION *, intptr_t, intptr_t, intptr_t)>(hostCmpVec100)(&session, 0, 0, 0));
    } else {
        hostLogMessage("%1zQKSESS does not know the statement %s.", cmd.c_str());
    }
}

}  // namespace

extern "C" intptr_t qksess_handler(void *a, void *b, void *c, void *d) {
    mcn_procinit(a, b, c, d);
    std::memset(&session, 0, sizeof session);
    room.assign(1024, 0);
    useCollector = true;
    if (auto st = static_cast<QKStatus>(hostAppendageLoad(kMorvaneId, "MORVANE ", 1, 0)); st != 0) {
        hostLogMessage("%1zThe compiler module cannot be bound (status %08X).", st);
        hostSetReturnCode(1012, 0, 0);
        return 0;
    }
    void *scanner = reinterpret_cast<void *>(hostSvc40_137());
    QKProcStmtOut stmt{};
    bool first = true;
    while (static_cast<int>(hostSvc40_189(scanner, &stmt)) != QKPROC_STMT_END) {
        const std::string text(stmt.text, static_cast<size_t>(stmt.length));
        if (first) {  // the procedure statement
            first = false;
            continue;
        }
        size_t p = 0;
        std::string cmd = word(text, &p);
        for (char &ch : cmd) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        run(cmd, restOf(text, p));
    }
    slot<int(CMPSESSION *, intptr_t, intptr_t, intptr_t)>(hostCmpVec100)(&session, 0, 0, 0);
    if (auto *pool = static_cast<QKPool *>(dflapool)) pool->destroy(pool);
    dflapool = nullptr;
    hostSetReturnCode(0, 0, 0);
    return 0;
}

MCN_MODULE("qksess  ", qksess_handler, QK_MODULE_KIND_PROCEDURE, 2);
