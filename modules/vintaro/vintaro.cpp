// libvintaro.so - the catalog-entry CALL routines, a function module
// (kind 1, qkfnmod.h).  Registered in this order, and so bound by the
// function library:
//
//   1 VINTAROSOURCE(lib, cat, entry, type, docid, rc [, msg])
//   2 VINTAROEXISTS(lib, cat, entry, type, rc [, msg])
//   3 VINTAROCOPY(replace, lib, cat, entry, type, tolib, tocat, toentry, rc [, msg])
//   4 VINTARODELETE(lib, cat, entry, type, rc [, msg])
//   5 VINTARORENAME(lib, cat, entry, type, newentry, rc [, msg])
//
// A subroutine lives in a catalog under one entry name in up to two types,
// "CMPSUB" (the stored subroutine) and "SOURCE" (its source); functions 2-5
// always handle both (the type argument must be given but does not steer
// them).  Every routine sets a return code and, when the caller passes the
// last argument, a message (group 167).  The copies of one VINTAROCOPY go
// into the target catalog's one transaction: when one fails, none is kept.
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "modules/common/mcn.h"
#include "modules/common/mcnentrysrc.h"
#include "modules/common/mcnfuncmgr.h"
#include "qkcatalog.h"
#include "qkfnmod.h"
#include "qkproc.h"
#include "qkxmldoc.h"

namespace {

constexpr int kMsgGroup = 167;
// These are message numbers, not return codes. Each callable's switch pairs a worker's code with
// one, and the same code differs between workers: -4 is a missing target library in copyWorker, a
// failed delete in deleteWorker and a new name already in use in renameWorker.
constexpr int kMsgEmpty = 5000, kMsgNoDocument = 5001, kMsgNoLibrary = 5010, kMsgNoCatalog = 5011,
              kMsgNoEntry = 5012, kMsgExists = 5013, kMsgNotDeleted = 5014, kMsgDeleted = 5015,
              kMsgNotCopied = 5016, kMsgCopied = 5017, kMsgNotRenamed = 5018, kMsgRenamed = 5019,
              kMsgNoTargetLibrary = 5020, kMsgNoTargetCatalog = 5021, kMsgBadName = 5022, kMsgAbsent = 5023,
              kMsgPresent = 5024, kMsgSrcNoCatalog = 5110, kMsgSrcNoEntry = 5111, kMsgSrcWritten = 5030,
              kMsgSrcNotLoaded = 5103;
// Both lie outside the -1 to -7 the workers return. VINTAROSOURCE also gives kBadName for a
// missing catalog, a missing entry and source that cannot be loaded, so there the message tells
// the cases apart; kNoDocument is its code when no document could be made.
constexpr int kBadName = -998, kNoDocument = -999;
// Blank-padded to the full 8 bytes because entryReq copies exactly 8; the ninth byte is the
// literal's terminator. The workers walk this table in order, CMPSUB before SOURCE.
constexpr char kTypes[2][9] = {"CMPSUB  ", "SOURCE  "};

// The name fields of the Part: a blank-padded, upper-cased 8-byte library
// and type, counted catalog and entry names (the caller's length, the first
// 32 characters).
struct Field8 {
    // Not null-terminated: pass it on with len(), or copy it into a larger buffer as openCatalog
    // does.
    char text[8];
    int len() const {
        int n = 8;
        while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == 0)) n--;
        return n;
    }
};
struct Counted {
    int32_t length;    // as the caller gave it
    char text[32];
    // The length without trailing blanks, for requests and messages. A caller's 40 is cut to 32
    // first, since text holds no more. A negative length would come back unchanged, which is why
    // the callables turn away empty arguments before building a Counted.
    int len() const {
        int n = length < 32 ? length : 32;
        while (n > 0 && text[n - 1] == ' ') n--;
        return n;
    }
};

// Copies at most width bytes and fills the rest with blanks, adding no terminator: "abc" with
// length 3 and width 8 becomes "abc" and five blanks. A negative length counts as 0 and gives an
// all-blank field. Longer text is cut without notice, so the length has to be checked on the
// caller's own argument.
void padcopy(const char *text, int32_t length, char *field, int width) {
    const int n = length < 0 ? 0 : length < width ? length : width;
    if (n > 0) std::memcpy(field, text, static_cast<size_t>(n));
    std::memset(field + n, ' ', static_cast<size_t>(width - n));
}

// With upper set, two spellings of a library that differ only in case yield the same 8 bytes,
// which the memcmp in sameCatalog relies on.
Field8 field8(const char *text, int32_t length, bool upper) {
    Field8 f;
    padcopy(text, length, f.text, 8);
    if (upper) hostTextUpcase(f.text, static_cast<int64_t>(8));
    return f;
}

// Keeps the caller's case, unlike the library and type fields, and keeps the uncut length beside
// the 32 characters.
Counted counted(const char *text, int32_t length) {
    Counted c;
    c.length = length;
    padcopy(text, length, c.text, 32);
    return c;
}

// A name of the Part's checks: the caller's whole length is validated, so
// a name past 32 characters (or a library or type past 8) is refused.
bool validName(const char *text, int32_t length, int32_t max) {
    // The length test comes first, so hostNameValidate sees only lengths from 1 to max.
    return length > 0 && length <= max && hostNameValidate(text, static_cast<int64_t>(length)) == 0;
}

// One call's message: rendered into a 200-byte buffer.
struct Message {
    char text[200] = {};
    int64_t length = 0;
};

// The arguments after the number follow the message's own order, with each name as a length and
// then its text, because the name fields carry no terminator. A negative result becomes an empty
// message, and a length of 200 or more is cut to 199, so m.length stays inside the buffer.
template <class... A> void render(Message &m, int number, A... args) {
    m.length = hostMsgToBuf(m.text, static_cast<int64_t>(sizeof m.text), kMsgGroup, number, args...);
    if (m.length < 0) m.length = 0;
    if (m.length >= static_cast<int64_t>(sizeof m.text)) m.length = sizeof m.text - 1;
}

// Positions in this file count from 1 as in the CALL, while the host's setter is given one more:
// return code argument 5 of VINTAROEXISTS is set as 6. The cast gives the call a signature that
// takes the value as a double.
void setNumber(QKFnCall *call, int position, double value) {
    mcn_typed<intptr_t(QKFnCall *, int64_t, double, int)>(hostArgSetNumber)(call, position + 1, value, 0);
}

// The return code, and the message when the caller passed its argument.
void finish(QKFnCall *call, int32_t count, int rcPosition, int code, const Message &m, bool alwaysMessage = false) {
    setNumber(call, rcPosition, static_cast<double>(code));
    if (count > rcPosition && (m.length > 0 || alwaysMessage))
        hostArgSetText(call, static_cast<int64_t>(rcPosition + 2), m.text, m.length);
}

// The request points into entry.text and does not copy it, so the Counted must outlive the
// request. The type must supply 8 readable bytes. The mode is read by default; copyWorker changes
// it on the target request.
QKCatEntryReq entryReq(QKCatalog *cat, const Counted &entry, const char *type) {
    QKCatEntryReq r{};
    r.catalog = cat;
    r.name = entry.text;
    r.nameLen = entry.len();
    std::memcpy(r.type, type, 8);
    r.mode = QKCAT_ENTRY_READ;
    r.reserved = -1;
    return r;
}

// A status other than 0 counts as absent and is not reported, so a lookup that fails for another
// reason looks like a missing member.
bool memberExists(QKCatalog *cat, const Counted &entry, const char *type) {
    QKCatEntryReq r = entryReq(cat, entry, type);
    return hostSvc48_128(&r, 8) == 0;
}

// Opens a catalog (1 read, 8 update): 0, -1 when the library or catalog
// does not exist, -2 when it cannot be opened (the status reported).
int openCatalog(const Field8 &lib, const Counted &cat, int32_t mode, QKCatalog **out) {
    *out = nullptr;
    // The library goes in as a terminated string, hence the ninth zero byte; its padding blanks
    // stay in it.
    char ref[9] = {};
    std::memcpy(ref, lib.text, 8);
    QKCatOpenReq req{ref, cat.text, static_cast<int64_t>(cat.len()), mode, 0};
    const auto st = static_cast<QKStatus>(hostSvc48_142(&req, out));
    if (st == 0 && *out) return 0;
    // A failed status splits into the two codes the callables word differently: no such library or
    // catalog is -1, anything else -2.
    if (QK_FAILED(st)) {
        hostStatusReport(nullptr, st);
        return st == QKCAT_E_NOCATALOG || st == QKPROC_E_NOLIBRARY ? -1 : -2;
    }
    // A status that is neither 0 nor a failure is reported, but the open still succeeds if a
    // handle came back. Without a handle the result is -2, even for status 0.
    if (st != 0) hostStatusReport(nullptr, st);
    return *out ? 0 : -2;
}

// Accepts null, so callers can close after a failed open. The close result is dropped; copyWorker
// and renameWorker call hostCatClose themselves because they need it.
void closeCatalog(QKCatalog *cat) {
    if (cat) hostCatClose(cat, 0);
}

// Takes the caller's raw texts, not the padded fields: a 9-character library would look valid once
// field8 had cut it to 8. The type is not checked here.
bool namesValid(const char *l, int32_t ll, const char *c, int32_t cl, const char *e, int32_t el) {
    return validName(l, ll, 8) && validName(c, cl, 32) && validName(e, el, 32);
}

// ---- workers ----------------------------------------------------------------

int existsWorker(const Field8 &lib, const Counted &cat, const Counted &entry) {
    QKCatalog *h = nullptr;
    if (int rc = openCatalog(lib, cat, QKCAT_OPEN_READ, &h)) return rc;
    const bool found = memberExists(h, entry, kTypes[0]) || memberExists(h, entry, kTypes[1]);
    closeCatalog(h);
    return found ? 1 : 0;
}

// Tells copyWorker whether one handle can serve both sides. Libraries are compared as bytes, being
// upper-cased and padded already; catalogs without regard to case. Equal lengths are compared as
// given, different ones after trimming: "Tools" with length 5 and "TOOLS" plus two blanks with
// length 7 both come down to 5 and match.
bool sameCatalog(const Field8 &l1, const Counted &c1, const Field8 &l2, const Counted &c2) {
    if (std::memcmp(l1.text, l2.text, 8) != 0) return false;
    const int n1 = c1.length == c2.length ? (c1.length < 32 ? c1.length : 32) : c1.len();
    const int n2 = c1.length == c2.length ? n1 : c2.len();
    return hostTextEqualNoCase(c1.text, static_cast<int64_t>(n1), c2.text, static_cast<int64_t>(n2)) != 0;
}

// The target is opened and checked before the source, so a missing target (-4, -5) or an existing
// target entry (-6) is what the caller hears even if the source is missing too. Without replace, a
// target entry in either type blocks the copy, even a type the source lacks.
int copyWorker(bool replace, const Field8 &lib, const Counted &cat, const Counted &entry, const Field8 &tolib,
               const Counted &tocat, const Counted &toentry) {
    QKCatalog *to = nullptr;
    if (int rc = openCatalog(tolib, tocat, QKCAT_OPEN_UPDATE, &to)) return rc == -1 ? -4 : -5;
    if (!replace && (memberExists(to, toentry, kTypes[0]) || memberExists(to, toentry, kTypes[1]))) {
        closeCatalog(to);
        return -6;
    }
    // Within one catalog the update handle also serves as the source, so the catalog is not opened
    // a second time; the end of the function must then close it only once.
    QKCatalog *from = to;
    if (!sameCatalog(lib, cat, tolib, tocat)) {
        if (int rc = openCatalog(lib, cat, QKCAT_OPEN_READ, &from)) {
            closeCatalog(to);
            return rc;
        }
    }
    // Stays -3 until the source entry is found in some type, so -3 means nothing was there to
    // copy.
    int result = -3;
    for (const char *type : kTypes) {
        // A type the source lacks is skipped. With replace, a target member of that type is
        // therefore left as it was.
        if (!memberExists(from, entry, type)) continue;
        if (result == -3) result = 0;
        QKCatEntryReq src = entryReq(from, entry, type);
        QKCatEntryReq dst = entryReq(to, toentry, type);
        dst.mode = replace ? QKCAT_COPY_REPLACE : 0;
        const auto st = static_cast<QKStatus>(hostCatMemberCopy(&src, &dst));
        // If CMPSUB copies and SOURCE then fails, result goes from 0 to -7 and the close below
        // discards both. A failure on the first type also sticks, since only -3 is ever changed
        // back to 0. Lesser statuses are reported and do not spoil the copy.
        if (QK_FAILED(st)) {
            hostStatusReport(nullptr, st);
            result = -7;
        } else if (st != 0) {
            hostStatusReport(nullptr, st);
        }
    }
    // The close commits the copies, or undoes them all when one did not succeed.
    if (hostCatClose(to, result == 0 ? 0 : QKCAT_CLOSE_DISCARD) != 0 && result == 0) result = -7;
    // The source is closed after the target; when both are the same handle, the close above has
    // already ended it.
    if (from != to) closeCatalog(from);
    return result;
}

int deleteWorker(const Field8 &lib, const Counted &cat, const Counted &entry) {
    QKCatalog *h = nullptr;
    // A catalog that does not exist is not made by the update open.
    if (int rc = openCatalog(lib, cat, QKCAT_OPEN_READ, &h)) return rc;
    closeCatalog(h);
    if (int rc = openCatalog(lib, cat, QKCAT_OPEN_UPDATE, &h)) return rc;
    // Same scheme as in copyWorker: -3 for no member in either type, 0 once one is found, and -4
    // if a delete fails. The second type is still tried after the first has failed.
    int result = -3;
    for (const char *type : kTypes) {
        if (!memberExists(h, entry, type)) continue;
        if (result == -3) result = 0;
        QKCatEntryReq r = entryReq(h, entry, type);
        const auto st = static_cast<QKStatus>(hostSvc48_127(&r, 0));
        if (QK_FAILED(st)) {
            hostStatusReport(nullptr, st);
            result = -4;
        }
    }
    // A plain close, without the discard flag that the copy and the rename use after a failure.
    closeCatalog(h);
    return result;
}

int renameWorker(const Field8 &lib, const Counted &cat, const Counted &entry, const Counted &newname) {
    QKCatalog *h = nullptr;
    if (int rc = openCatalog(lib, cat, QKCAT_OPEN_READ, &h)) return rc;
    closeCatalog(h);
    if (int rc = openCatalog(lib, cat, QKCAT_OPEN_UPDATE, &h)) return rc;
    // Either type under the new name refuses the rename, before the old entry is looked up.
    // Renaming an existing entry to its own name therefore gives -4, not success.
    if (memberExists(h, newname, kTypes[0]) || memberExists(h, newname, kTypes[1])) {
        closeCatalog(h);
        return -4;
    }
    int result = -3;
    for (const char *type : kTypes) {
        if (!memberExists(h, entry, type)) continue;
        if (result == -3) result = 0;
        QKCatEntryReq from = entryReq(h, entry, type);
        QKCatEntryReq to = entryReq(h, newname, type);
        const auto st = static_cast<QKStatus>(hostCatMemberRename(&from, &to, 0));
        if (QK_FAILED(st)) {
            hostStatusReport(nullptr, st);
            result = -5;
        }
    }
    // Both types move together: one failed rename makes result -5 and the close discards the other
    // as well. A close that fails after good renames also turns 0 into -5, because the changes
    // depend on it.
    if (hostCatClose(h, result == 0 ? 0 : QKCAT_CLOSE_DISCARD) != 0 && result == 0) result = -5;
    return result;
}

// ---- callables --------------------------------------------------------------

struct Text {
    const char *p = nullptr;
    int32_t n = 0;
};

// Each macro expands to the three values hostArgsGet takes per argument: the kind, then where to
// put the value and its companion. The output arguments pass null for both, as they are set later
// through setNumber and finish.
#define CHAR_IN(t) QKFN_ARG_CHAR, static_cast<void *>(&(t).p), static_cast<void *>(&(t).n)
#define OUT_NUM QKFN_ARG_NUMOUT, static_cast<void *>(nullptr), static_cast<void *>(nullptr)
#define OUT_CHAR QKFN_ARG_CHAR, static_cast<void *>(nullptr), static_cast<void *>(nullptr)

// Only the length counts: a text made up of blanks has a positive length and passes.
bool anyEmpty(std::initializer_list<const Text *> list) {
    for (const Text *t : list)
        if (t->n <= 0) return true;
    return false;
}

// Arguments of the three-part names for the messages.
#define NAME3(l, c, e) (l).len(), (l).text, (c).len(), (c).text, (e).len(), (e).text

// A document context of the function manager: the kernel makes one per
// request and keeps it to the end of the step (or of the run).
QKXmlContext *documentContext() {
    static const McnShortName kName{7, "VINTARO"};
    char result[16] = {};
    // A failed bind yields null, which vintaroSource answers with kNoDocument.
    if (mcn_bindfuncmgr("N", "N", 0, 0, 0, 1, 0x4FF, &kName, 1, result) != 0) return nullptr;
    return reinterpret_cast<QKXmlContext *>(hostSvc72_107());
}

// The only callable where the type steers the work: it picks the one member whose lines are read.
// The document number is stored last, after every line is in, so on each failure the caller's
// docid argument is not set here.
int vintaroSource(QKFnCall *call, void *list) {
    Text lib, cat, entry, type;
    int32_t doc = 0;
    uint8_t docMissing = 0;
    int32_t count = 0;
    const intptr_t st = hostArgsGet(call, list, 6, 7, &count, CHAR_IN(lib), CHAR_IN(cat), CHAR_IN(entry), CHAR_IN(type),
                                    QKFN_ARG_NUMIO, static_cast<void *>(&doc), static_cast<void *>(&docMissing),
                                    OUT_NUM, OUT_CHAR);
    // Argument errors go back as the function's own result; no return code or message is set for
    // the caller.
    if (st != 0) return static_cast<int>(st);
    Message m;
    constexpr int kRc = 6;
    // Lengths are tested here directly, without namesValid, so an overlong name gets the same
    // message and code as an empty one.
    if (anyEmpty({&lib, &cat, &entry, &type}) || lib.n > 8 || cat.n > 32 || entry.n > 32 || type.n > 8) {
        render(m, kMsgEmpty);
        finish(call, count, kRc, kBadName, m);
        return 0;
    }
    const Field8 l = field8(lib.p, lib.n, true), t = field8(type.p, type.n, true);
    const Counted c = counted(cat.p, cat.n), e = counted(entry.p, entry.n);
    QKCatalog *h = nullptr;
    // The counted form that hostCatOpenNamed takes: the trimmed length plus all 32 bytes, padding
    // included. It is built once and used for both opens below.
    const QKCatCountedName cn = [&] {
        QKCatCountedName x{};
        x.length = static_cast<uint16_t>(c.len());
        std::memcpy(x.text, c.text, 32);
        return x;
    }();
    h = reinterpret_cast<QKCatalog *>(hostCatOpenNamed(l.text, &cn, 1, call->env));
    if (!h) {
        render(m, kMsgSrcNoCatalog, l.len(), l.text, c.len(), c.text);
        finish(call, count, kRc, kBadName, m, true);
        return 0;
    }
    // Checked before a document is made, so that a missing entry does not leave an empty document
    // behind in the context.
    const bool present = memberExists(h, e, t.text);
    closeCatalog(h);
    if (!present) {
        render(m, kMsgSrcNoEntry, e.len(), e.text, t.len(), t.text);
        finish(call, count, kRc, kBadName, m, true);
        return 0;
    }
    // The lines, a text member each, into a new document of a document
    // context the function manager makes for the call: a number the caller
    // passes names no document of that context, so none is reused.
    QKXmlContext *docs = documentContext();
    QKXmlItem *root = nullptr;
    const int64_t id = docs ? hostXmlOpen(&root, docs, QKXML_MODE_DOCUMENT) : 0;
    // The number goes back to the caller as a numeric value, so only 1 up to INT32_MAX is
    // accepted; a null context arrives here as 0.
    if (id <= 0 || id > INT32_MAX || !root) {
        render(m, kMsgNoDocument);
        finish(call, count, kRc, kNoDocument, m, true);
        return 0;
    }
    std::vector<std::string> lines;
    McnSourceFault fault = MCN_SOURCE_READ;
    h = reinterpret_cast<QKCatalog *>(hostCatOpenNamed(l.text, &cn, 1, call->env));
    // A failed second open is given a failing status, so it takes the same path as source that
    // cannot be read.
    const QKStatus lst = h ? mcn_entrysource(h, e.text, e.len(), t.text, &lines, &fault) : QKCAT_E_STORE;
    closeCatalog(h);
    if (lst != 0) {
        render(m, kMsgSrcNotLoaded, e.len(), e.text, t.len(), t.text);
        finish(call, count, kRc, kBadName, m, true);
        return 0;
    }
    for (const std::string &line : lines)
        if (hostXmlPutText(root, line.data(), static_cast<int64_t>(line.size()), -1, nullptr, int64_t{0}) != 0) {
            // A line that cannot be added: no message of its own.
            m.length = 0;
            // With length 0 and alwaysMessage set, a message variable the caller passed is emptied
            // and does not keep old text.
            finish(call, count, kRc, kBadName, m, true);
            return 0;
        }
    setNumber(call, 5, static_cast<double>(id));
    render(m, kMsgSrcWritten, e.len(), e.text, t.len(), t.text);
    finish(call, count, kRc, 0, m, true);
    return 0;
}

int vintaroExists(QKFnCall *call, void *list) {
    Text lib, cat, entry, type;
    int32_t count = 0;
    const intptr_t st = hostArgsGet(call, list, 5, 6, &count, CHAR_IN(lib), CHAR_IN(cat), CHAR_IN(entry), CHAR_IN(type),
                                    OUT_NUM, OUT_CHAR);
    if (st != 0) return static_cast<int>(st);
    Message m;
    constexpr int kRc = 5;
    if (anyEmpty({&lib, &cat, &entry, &type})) {
        render(m, kMsgEmpty);
        finish(call, count, kRc, kBadName, m);
        return 0;
    }
    const Field8 l = field8(lib.p, lib.n, true);
    const Counted c = counted(cat.p, cat.n), e = counted(entry.p, entry.n);
    // The fields above may already be cut, but the worker runs only if the uncut names pass. The
    // message for a refused name shows the cut form.
    const int rc = namesValid(lib.p, lib.n, cat.p, cat.n, entry.p, entry.n) ? existsWorker(l, c, e) : kBadName;
    switch (rc) {
    case 1: render(m, kMsgPresent, NAME3(l, c, e)); break;
    case 0: render(m, kMsgAbsent, NAME3(l, c, e)); break;
    case -1: render(m, kMsgNoLibrary, l.len(), l.text); break;
    case -2: render(m, kMsgNoCatalog, l.len(), l.text, c.len(), c.text); break;
    default: render(m, kMsgBadName, NAME3(l, c, e)); break;
    }
    finish(call, count, kRc, rc, m);
    return 0;
}

int vintaroCopy(QKFnCall *call, void *list) {
    Text repl, lib, cat, entry, type, tolib, tocat, toentry;
    int32_t count = 0;
    const intptr_t st = hostArgsGet(call, list, 9, 10, &count, CHAR_IN(repl), CHAR_IN(lib), CHAR_IN(cat), CHAR_IN(entry),
                                    CHAR_IN(type), CHAR_IN(tolib), CHAR_IN(tocat), CHAR_IN(toentry), OUT_NUM, OUT_CHAR);
    if (st != 0) return static_cast<int>(st);
    Message m;
    constexpr int kRc = 9;
    // The replace flag is left out of this test: an empty one is allowed and means no replacement.
    if (anyEmpty({&lib, &cat, &entry, &type, &tolib, &tocat, &toentry})) {
        render(m, kMsgEmpty);
        finish(call, count, kRc, kBadName, m);
        return 0;
    }
    // Only the first character counts, in either case: "yes" and "Y" replace, while "N", a blank
    // or an empty flag do not.
    char flag = repl.n > 0 ? repl.p[0] : ' ';
    hostTextUpcase(&flag, static_cast<int64_t>(1));
    const Field8 l = field8(lib.p, lib.n, true), tl = field8(tolib.p, tolib.n, true);
    const Counted c = counted(cat.p, cat.n), e = counted(entry.p, entry.n), tc = counted(tocat.p, tocat.n),
                  te = counted(toentry.p, toentry.n);
    const bool valid = namesValid(lib.p, lib.n, cat.p, cat.n, entry.p, entry.n) &&
                       namesValid(tolib.p, tolib.n, tocat.p, tocat.n, toentry.p, toentry.n);
    const int rc = valid ? copyWorker(flag == 'Y', l, c, e, tl, tc, te) : kBadName;
    switch (rc) {
    case 0: render(m, kMsgCopied, NAME3(l, c, e), NAME3(tl, tc, te)); break;
    case -1: render(m, kMsgNoLibrary, l.len(), l.text); break;
    case -2: render(m, kMsgNoCatalog, l.len(), l.text, c.len(), c.text); break;
    case -3: render(m, kMsgNoEntry, NAME3(l, c, e)); break;
    case -4: render(m, kMsgNoTargetLibrary, tl.len(), tl.text); break;
    case -5: render(m, kMsgNoTargetCatalog, tl.len(), tl.text, tc.len(), tc.text); break;
    case -6: render(m, kMsgExists, NAME3(tl, tc, te)); break;
    // Serves both -7 and a refused name (-998); the return code tells them apart.
    default: render(m, kMsgNotCopied, NAME3(l, c, e), NAME3(tl, tc, te)); break;
    }
    finish(call, count, kRc, rc, m);
    return 0;
}

int vintaroDelete(QKFnCall *call, void *list) {
    Text lib, cat, entry, type;
    int32_t count = 0;
    const intptr_t st = hostArgsGet(call, list, 5, 6, &count, CHAR_IN(lib), CHAR_IN(cat), CHAR_IN(entry), CHAR_IN(type),
                                    OUT_NUM, OUT_CHAR);
    if (st != 0) return static_cast<int>(st);
    Message m;
    constexpr int kRc = 5;
    if (anyEmpty({&lib, &cat, &entry, &type})) {
        render(m, kMsgEmpty);
        finish(call, count, kRc, kBadName, m);
        return 0;
    }
    const Field8 l = field8(lib.p, lib.n, true);
    const Counted c = counted(cat.p, cat.n), e = counted(entry.p, entry.n);
    const int rc = namesValid(lib.p, lib.n, cat.p, cat.n, entry.p, entry.n) ? deleteWorker(l, c, e) : kBadName;
    switch (rc) {
    case 0: render(m, kMsgDeleted, NAME3(l, c, e)); break;
    case -1: render(m, kMsgNoTargetLibrary, l.len(), l.text); break;
    case -2: render(m, kMsgNoTargetCatalog, l.len(), l.text, c.len(), c.text); break;
    case -3: render(m, kMsgNoEntry, NAME3(l, c, e)); break;
    // Reached by -4 and by -998, so a refused name reads as not deleted.
    default: render(m, kMsgNotDeleted, NAME3(l, c, e)); break;
    }
    finish(call, count, kRc, rc, m);
    return 0;
}

int vintaroRename(QKFnCall *call, void *list) {
    Text lib, cat, entry, type, newname;
    int32_t count = 0;
    const intptr_t st = hostArgsGet(call, list, 6, 7, &count, CHAR_IN(lib), CHAR_IN(cat), CHAR_IN(entry), CHAR_IN(type),
                                    CHAR_IN(newname), OUT_NUM, OUT_CHAR);
    if (st != 0) return static_cast<int>(st);
    Message m;
    constexpr int kRc = 6;
    if (anyEmpty({&lib, &cat, &entry, &type, &newname})) {
        render(m, kMsgEmpty);
        finish(call, count, kRc, kBadName, m);
        return 0;
    }
    const Field8 l = field8(lib.p, lib.n, true);
    const Counted c = counted(cat.p, cat.n), e = counted(entry.p, entry.n), n = counted(newname.p, newname.n);
    const bool valid = namesValid(lib.p, lib.n, cat.p, cat.n, entry.p, entry.n) && validName(newname.p, newname.n, 32);
    const int rc = valid ? renameWorker(l, c, e, n) : kBadName;
    switch (rc) {
    // Success and the name clash (-4) show the new name; a missing entry and the default case show
    // the old one.
    case 0: render(m, kMsgRenamed, NAME3(l, c, n)); break;
    case -1: render(m, kMsgNoTargetLibrary, l.len(), l.text); break;
    case -2: render(m, kMsgNoTargetCatalog, l.len(), l.text, c.len(), c.text); break;
    case -3: render(m, kMsgNoEntry, NAME3(l, c, e)); break;
    case -4: render(m, kMsgExists, NAME3(l, c, n)); break;
    default: render(m, kMsgNotRenamed, NAME3(l, c, e)); break;
    }
    finish(call, count, kRc, rc, m);
    return 0;
}

// Sizes both the pool block and the table and is the count reported to the requester, so it must
// change together with the table's entries.
constexpr int kCallables = 5;

} // namespace

// The module handler: at load (no request) nothing; asked to register, the
// five callables in their order.
extern "C" intptr_t vintaroRegister(void *action, void *request, void *, void *) {
    auto *req = static_cast<QKFnSetRequest *>(request);
    if (!action || !req) return 0;
    auto *pool = mcn_hostvec ? static_cast<QKHostPool *>(mcn_hostvec[QKHV_POOL]) : nullptr;
    // Without a host vector or pool the block stays null and the handler returns 1.
    auto **block = pool ? static_cast<void **>(pool->alloc(pool, sizeof(void *) * kCallables, 0x2004)) : nullptr;
    if (!block) return 1;
    // Position in this table is the function's number in the library, so reordering it would bind
    // names to the wrong routines.
    void *table[kCallables] = {reinterpret_cast<void *>(vintaroSource), reinterpret_cast<void *>(vintaroExists),
                               reinterpret_cast<void *>(vintaroCopy), reinterpret_cast<void *>(vintaroDelete),
                               reinterpret_cast<void *>(vintaroRename)};
    std::memcpy(block, table, sizeof table);
    const intptr_t st = hostCallbacksRegister(table, block, static_cast<int64_t>(kCallables), pool, mcn_moddata);
    if (st != 0) {
        req->status = static_cast<int32_t>(st);
        return 1;
    }
    // The count and block are filled in only once registration has succeeded. The block passes to
    // the requester and is not released here.
    req->status = 0;
    req->count = kCallables;
    req->block = block;
    return 0;
}

MCN_MODULE("vintaro ", vintaroRegister, QK_MODULE_KIND_SERVICE, 0x0101);
