// submit.cpp - code submission, the session's macro variables and file
// references (sub-tables 1, 39, 40, 49).
//
//   39/162 (int32 kind, QKHandle *kh, const char *name, int64 length,
//           int64 linesize, void **out)     a new submission: 0 and *out
//   39/163 (sub)                            releases a submission
//   39/25  (sub, int32 value)               the submission's return code
//   40/270 (sub, 0, 0, 0)                   starts it: 0, or 0x8012B802 when
//                                           it was started already
//   40/289 (sub, text, int64 length, block) queues text
//   40/271 (sub, block)                     closes what was queued into a
//                                           piece for the next run (a line
//                                           feed ends it unless it ends so)
//   40/272 (sub, 0)                         runs the closed pieces; the
//                                           submission must be the thread's
//                                           current request block (1/11)
//   40/273 (sub, int32 *status)             completion status of the last run
//   40/274 (sub)                            ends it (what is queued is dropped)
//   40/277 (sub or kernel handle)           the session's macro table
//   40/94  (char *text)                     gives back a text of 49/28
//   1/11   (task, void *value, int32 *status)  the thread's current request
//                                           block becomes value; answers the
//                                           previous one (*status 0)
//   49/28  (table, name, int64 length, char **text, int64 *textlen, mode, 0)
//          1 and a copy of the value (given back with 40/94), 0 when unset
//   49/29  (table, name, int64 length, double *out, mode, 0)
//          1 and the value read as a number ("." and blank: missing), 0 when
//          unset, -1 when the value is no number
//   49/31  (table, name, int64 length, text, int64 textlen, mode, 0)   1
//   49/32  (table, name, int64 length, double value, mode, 0)          1
//   39/200 (const char name[8], kh)         0 when the file reference is
//                                           assigned, QKPROC_E_NOFILEREF
//
// Macro services answer a negative number for a bad table, name or
// argument.  Names are 1 to 32 characters (trailing blanks dropped): a
// letter or underscore, then letters, digits, underscores; case is not
// significant.  A number is kept as its shortest text ("." when missing).
//
// No host language exists here: without a processor a host installed
// (qkProcSetLanguageProcessor), a run writes an error saying that this
// kernel runs no host code, then the text, and completes with
// QK_E_NOTSUPPORTED.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/proc/proc.h"

namespace qkk {

namespace {

constexpr uint32_t kStartedAlready = 0x8012B802u;
thread_local void *tCurrentReb = nullptr;

// The ordinary missing value.
double missingValue() {
    const uint64_t bits = 0xFFFFFE0000000000ull;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The upper-cased name, or "" when it is no macro-variable name.
std::string macroName(const char *name, int64_t length) {
    if (!name || length <= 0 || length > 4096) return {};
    size_t n = static_cast<size_t>(length);
    while (n > 0 && name[n - 1] == ' ') n--;
    if (n == 0 || n > 32) return {};
    std::string out;
    for (size_t i = 0; i < n; i++) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool ok = std::isalpha(c) || c == '_' || (i > 0 && std::isdigit(c));
        if (!ok) return {};
        out += static_cast<char>(std::toupper(c));
    }
    return out;
}

std::string numberText(double v) {
    if (std::isnan(v) || std::isinf(v)) return ".";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    if (std::strtod(buf, nullptr) != v) std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// 1 and the number, or -1 when the text is none ("." and blank: missing).
int textNumber(const std::string &text, double *out) {
    size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ') b++;
    while (e > b && text[e - 1] == ' ') e--;
    const std::string t = text.substr(b, e - b);
    if (t.empty() || t == ".") {
        *out = missingValue();
        return 1;
    }
    char *end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (!end || *end != 0 || std::isnan(v)) return -1;
    *out = v;
    return 1;
}

ProcState *session() { return procActive(); }

// The macro table handle of a session is the address of its map.
bool isTable(ProcState *ps, void *table) { return ps && table == static_cast<void *>(&ps->macros); }

ProcSubmission *findSub(ProcState *ps, void *handle) {
    if (!ps || !handle) return nullptr;
    std::lock_guard g(ps->macroMu);
    auto it = ps->submissions.find(handle);
    return it == ps->submissions.end() ? nullptr : it->second.get();
}

intptr_t subNew(int32_t, void *, const char *name, int64_t length, int64_t, void **out) {
    ProcState *ps = session();
    if (!ps || !out || length < 0 || length > 64 || (length > 0 && !name)) return QK_E_INVALIDARG;
    auto sub = std::make_unique<ProcSubmission>();
    sub->name.assign(name ? name : "", static_cast<size_t>(length));
    std::lock_guard g(ps->macroMu);
    void *handle = sub.get();
    ps->submissions[handle] = std::move(sub);
    *out = handle;
    return 0;
}

intptr_t subRelease(void *handle) {
    ProcState *ps = session();
    if (!ps) return QK_E_INVALIDARG;
    std::lock_guard g(ps->macroMu);
    if (tCurrentReb == handle) tCurrentReb = nullptr;
    return ps->submissions.erase(handle) ? 0 : static_cast<intptr_t>(QK_E_INVALIDARG);
}

intptr_t subReturnCode(void *handle, int32_t value) {
    ProcSubmission *s = findSub(session(), handle);
    if (!s) return QK_E_INVALIDARG;
    s->returnCode = value;
    return 0;
}

intptr_t subStart(void *handle, intptr_t, intptr_t, intptr_t) {
    ProcSubmission *s = findSub(session(), handle);
    if (!s) return QK_E_INVALIDARG;
    if (s->started) return kStartedAlready;
    s->started = true;
    return 0;
}

intptr_t subQueue(void *handle, const char *text, int64_t length, void *) {
    ProcSubmission *s = findSub(session(), handle);
    if (!s || !s->started || s->ended || length < 0 || (length > 0 && !text)) return QK_E_INVALIDARG;
    s->queued.append(text ? text : "", static_cast<size_t>(length));
    return 0;
}

intptr_t subClose(void *handle, void *) {
    ProcSubmission *s = findSub(session(), handle);
    if (!s || s->ended) return QK_E_INVALIDARG;
    s->closed += s->queued;
    if (s->closed.empty() || s->closed.back() != '\n') s->closed += '\n';
    s->queued.clear();
    return 0;
}

intptr_t subRun(void *handle, intptr_t) {
    ProcState *ps = session();
    ProcSubmission *s = findSub(ps, handle);
    if (!s || s->ended) return QK_E_INVALIDARG;
    if (tCurrentReb != handle) return QKPROC_E_SEQUENCE;
    const std::string text = std::move(s->closed);
    s->closed.clear();
    QKLangProcessor proc;
    {
        std::lock_guard g(ps->macroMu);
        proc = ps->langProc;
    }
    if (proc.run) {
        s->completion = proc.run(proc.self, &ps->k->h, text.data(), text.size());
        return 0;
    }
    procLine(ps, 4, "This kernel runs no host code: the submitted text below was not run.");
    size_t b = 0;
    while (b < text.size()) {
        size_t e = text.find('\n', b);
        if (e == std::string::npos) e = text.size();
        procLogLine(ps, std::string_view(text).substr(b, e - b));
        b = e + 1;
    }
    s->completion = static_cast<int32_t>(QK_E_NOTSUPPORTED);
    return 0;
}

intptr_t subStatus(void *handle, int32_t *status) {
    ProcSubmission *s = findSub(session(), handle);
    if (!s || !status) return QK_E_INVALIDARG;
    *status = s->completion;
    return 0;
}

intptr_t subEnd(void *handle) {
    ProcSubmission *s = findSub(session(), handle);
    if (!s) return QK_E_INVALIDARG;
    s->ended = true;
    s->queued.clear();
    s->closed.clear();
    return 0;
}

void *macroTable(void *handle) {
    ProcState *ps = session();
    if (!ps || !handle) return nullptr;
    if (handle != static_cast<void *>(&ps->k->h) && !findSub(ps, handle)) return nullptr;
    return &ps->macros;
}

intptr_t textGiveBack(char *text) {
    std::free(text);
    return 0;
}

void *switchReb(intptr_t, void *value, int32_t *status) {
    void *prev = tCurrentReb;
    tCurrentReb = value;
    if (status) *status = 0;
    return prev;
}

intptr_t macroGetText(void *table, const char *name, int64_t length, char **text, int64_t *textlen, intptr_t,
                      intptr_t) {
    ProcState *ps = session();
    const std::string key = macroName(name, length);
    if (!isTable(ps, table) || key.empty() || !text || !textlen) return -1;
    std::lock_guard g(ps->macroMu);
    auto it = ps->macros.find(key);
    if (it == ps->macros.end()) {
        *text = nullptr;
        *textlen = 0;
        return 0;
    }
    char *copy = static_cast<char *>(std::malloc(it->second.size() + 1));
    if (!copy) return -1;
    std::memcpy(copy, it->second.data(), it->second.size());
    copy[it->second.size()] = 0;
    *text = copy;
    *textlen = static_cast<int64_t>(it->second.size());
    return 1;
}

intptr_t macroGetNumber(void *table, const char *name, int64_t length, double *out, intptr_t, intptr_t) {
    ProcState *ps = session();
    const std::string key = macroName(name, length);
    if (!isTable(ps, table) || key.empty() || !out) return -1;
    std::lock_guard g(ps->macroMu);
    auto it = ps->macros.find(key);
    if (it == ps->macros.end()) return 0;
    return textNumber(it->second, out);
}

intptr_t macroSetText(void *table, const char *name, int64_t length, const char *text, int64_t textlen, intptr_t,
                      intptr_t) {
    ProcState *ps = session();
    const std::string key = macroName(name, length);
    if (!isTable(ps, table) || key.empty() || textlen < 0 || textlen > (int64_t{1} << 30) || (textlen > 0 && !text))
        return -1;
    std::lock_guard g(ps->macroMu);
    ps->macros[key].assign(text ? text : "", static_cast<size_t>(textlen));
    return 1;
}

intptr_t macroSetNumber(void *table, const char *name, int64_t length, double value, intptr_t, intptr_t) {
    ProcState *ps = session();
    const std::string key = macroName(name, length);
    if (!isTable(ps, table) || key.empty()) return -1;
    std::lock_guard g(ps->macroMu);
    ps->macros[key] = numberText(value);
    return 1;
}

intptr_t filerefLookup(const char *name, void *) {
    ProcState *ps = session();
    if (!ps || !name) return QK_E_INVALIDARG;
    const std::string key = procLibrefKey(name);
    std::lock_guard g(ps->macroMu);
    return ps->filerefs.count(key) ? 0 : static_cast<intptr_t>(QKPROC_E_NOFILEREF);
}

}  // namespace

bool procMacroValue(std::string_view name, std::string *value) {
    ProcState *ps = session();
    const std::string key = macroName(name.data(), static_cast<int64_t>(name.size()));
    if (!ps || key.empty() || !value) return false;
    std::lock_guard g(ps->macroMu);
    auto it = ps->macros.find(key);
    if (it == ps->macros.end()) return false;
    *value = it->second;
    return true;
}

const std::vector<SlotEntry> &procSubmitEntries() {
    static const std::vector<SlotEntry> e = {
        slot(39, 162, subNew),        slot(39, 163, subRelease),    slot(39, 25, subReturnCode),
        slot(40, 270, subStart),      slot(40, 289, subQueue),      slot(40, 271, subClose),
        slot(40, 272, subRun),        slot(40, 273, subStatus),     slot(40, 274, subEnd),
        slot(40, 277, macroTable),    slot(40, 94, textGiveBack),   slot(1, 11, switchReb),
        slot(49, 28, macroGetText),   slot(49, 29, macroGetNumber), slot(49, 31, macroSetText),
        slot(49, 32, macroSetNumber), slot(39, 200, filerefLookup),
    };
    return e;
}

}  // namespace qkk

using namespace qkk;

extern "C" QKStatus qkProcMacroSet(QKHandle *h, const char *name, const char *value, size_t length) {
    ProcState *ps = h && name ? procState(K(h)) : nullptr;
    if (!ps || (length > 0 && !value)) return QK_E_INVALIDARG;
    const std::string key = macroName(name, static_cast<int64_t>(std::strlen(name)));
    if (key.empty()) return QKPROC_E_BADNAME;
    std::lock_guard g(ps->macroMu);
    ps->macros[key].assign(value ? value : "", length);
    return 0;
}

extern "C" QKStatus qkProcMacroGet(QKHandle *h, const char *name, char *buf, size_t room) {
    ProcState *ps = h && name ? procState(K(h)) : nullptr;
    if (!ps) return QK_E_INVALIDARG;
    const std::string key = macroName(name, static_cast<int64_t>(std::strlen(name)));
    if (key.empty()) return QKPROC_E_BADNAME;
    std::lock_guard g(ps->macroMu);
    auto it = ps->macros.find(key);
    if (it == ps->macros.end()) return QKPROC_E_NOMACRO;
    return procCopyText(it->second, buf, static_cast<int64_t>(room));
}

extern "C" QKStatus qkProcMacroClear(QKHandle *h) {
    ProcState *ps = h ? procState(K(h)) : nullptr;
    if (!ps) return QK_E_INVALIDARG;
    std::lock_guard g(ps->macroMu);
    ps->macros.clear();
    return 0;
}

extern "C" QKStatus qkProcSetLanguageProcessor(QKHandle *h, const QKLangProcessor *processor) {
    ProcState *ps = h ? procState(K(h)) : nullptr;
    if (!ps) return QK_E_INVALIDARG;
    std::lock_guard g(ps->macroMu);
    ps->langProc = processor ? *processor : QKLangProcessor{};
    return 0;
}

extern "C" QKStatus qkProcAssignFileref(QKHandle *h, const char *name, const char *path) {
    ProcState *ps = h && name ? procState(K(h)) : nullptr;
    if (!ps) return QK_E_INVALIDARG;
    const size_t n = std::strlen(name);
    if (n == 0 || n > 8 || macroName(name, static_cast<int64_t>(n)).empty()) return QKPROC_E_BADNAME;
    std::lock_guard g(ps->macroMu);
    if (path) ps->filerefs[procLibrefKey(name)] = path;
    else ps->filerefs.erase(procLibrefKey(name));
    return 0;
}
