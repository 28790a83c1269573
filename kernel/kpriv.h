// kpriv.h - the stand-in kernel's private state shared by its service files.
#ifndef KERNEL_KPRIV_H
#define KERNEL_KPRIV_H

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qkhost.h"
#include "qkkernel.h"
#include "qkservices.h"

namespace qkk {

// Kernel statuses used inside the kernel beyond those of qkkernel.h.
constexpr QKStatus kFileNotFound = 0x803FC192u; // file search: not found
constexpr QKStatus kNvWrongKind = 0x803FC264u;  // item holds another kind

// ---------------------------------------------------------------------------
// Output of the formatter: wide characters into a caller's buffer of fixed
// room, or into a growable buffer that starts on the stack.
class Out {
public:
    Out() : buf_(inline_), cap_(kInline), grow_(true) {}
    Out(QKChar *buf, size_t room) : buf_(buf), cap_(buf ? room : 0), grow_(false) {}
    ~Out() {
        if (buf_ != inline_ && grow_) std::free(buf_);
    }
    Out(const Out &) = delete;
    Out &operator=(const Out &) = delete;

    void put(QKChar c) {
        if (len_ < cap_) buf_[len_++] = c;
        else slow(&c, 1);
    }
    void put(const QKChar *s, size_t n) {
        if (cap_ - len_ >= n) {
            std::memcpy(buf_ + len_, s, n * sizeof(QKChar));
            len_ += n;
        } else {
            slow(s, n);
        }
    }
    void putAscii(const char *s, size_t n) {
        for (size_t i = 0; i < n; i++) put(static_cast<unsigned char>(s[i]));
    }
    void putAscii(std::string_view s) { putAscii(s.data(), s.size()); }
    void fill(QKChar c, size_t n) {
        for (size_t i = 0; i < n; i++) put(c);
    }
    // Adds a NUL after the text when room is left (not counted).
    void terminate() {
        if (len_ < cap_) buf_[len_] = 0;
    }

    const QKChar *data() const { return buf_; }
    size_t size() const { return len_; }
    bool overflowed() const { return over_; }
    bool failed() const { return nomem_; }

private:
    void slow(const QKChar *s, size_t n);

    static constexpr size_t kInline = 256;
    QKChar *buf_;
    size_t cap_;
    size_t len_ = 0;
    bool grow_;
    bool over_ = false;
    bool nomem_ = false;
    QKChar inline_[kInline];
};

// ---------------------------------------------------------------------------
// Text helpers (text.cpp).
void utf8Decode(const char *s, size_t n, Out &out);           // bad bytes -> U+FFFD
void utf8Append(std::string &dst, const QKChar *s, size_t n); // bad chars -> U+FFFD
std::string toUtf8(const QKChar *s, size_t n);
std::u32string toWide(std::string_view s);
size_t wideLen(const QKChar *s);
// The text of a status code of message group 413 (random numbers), or null.
const QKChar *rngStatusText(uint32_t msgnum);

// ---------------------------------------------------------------------------
// Paths (path.cpp).
// The file a path names, with its folder made canonical (absolute, links
// resolved): empty when the folder does not exist or the path names no file
// (empty, ending in "/", ".", "..").  The last component is kept as given,
// never resolved, so that an open without following links refuses a link
// planted there.
std::string canonicalFile(const std::string &path);
// True when the kernel's lock-down service (the handle item
// "QKLOCKDOWN.HANDLE") lets the folder be used, or when there is none; a
// refusal is written to jnl by the service (null: not written).
bool folderAllowed(QKHandle *h, QKJournal *jnl, const std::string &folder);

// ---------------------------------------------------------------------------
// Formatter (format.cpp).  The argument list is consumed through *ap.
// Procedure listings format with their own meanings of a few directives
// (see format.cpp): they pass this record, everyone else none.  The marks
// print nothing; the formatter tells where they stood in the output so that
// the listing can lay the line out.
struct ListingFormat {
    int64_t alignAt = -1;  // "%a": the rest of that line is centred (-1: no mark)
    int64_t marginAt = -1; // "%m": continuation lines start at this column (-1: no mark)
};
QKStatus formatTo(Out &out, const QKChar *fmt, size_t fmtlen, va_list *ap, ListingFormat *listing = nullptr);
// Head of a log line for a severity: "ERROR: ", "WARNING: ", "NOTE: " or "".
std::string_view severityHead(int level);

struct Kernel;

// Status texts (status.cpp): appends the formatted text of code to out.
QKStatus statusTo(Kernel *k, Out &out, QKStatus code, va_list *ap);
void statusShutdown(Kernel *k);

// Journals (journal.cpp).
QKJournal *journalCreate(Kernel *k, const QKJournalParams *params, const QKChar *name,
                         bool sessionLog);
QKStatus journalFlush(QKJournal *jnl);
// Service 24: the held lines of a buffered journal handed to a reader.
QKStatus journalReplay(QKSvcJnlReplay *r);
void journalsShutdown(Kernel *k);
void journalsFlushAll(Kernel *k); // before the process exits
// A rendered line on its way to the session log, with which of the host's
// two streams it belongs to: a message (a line of level NOTE, WARNING,
// ERROR or TRACE, or one that begins with the head of a severity) or the
// program's own output (a plain line: what PUT writes, listings, rows).
struct LogLine {
    std::string text;
    bool message = false;
};
// The length of the place in front of a message's severity head
// ("p.qk:2:1: ", qkplace.h), 0 for a line without one.
size_t messagePlaceLength(std::string_view text);
// Whether a line written at level with text is a message (see LogLine).
bool isMessageLine(int level, std::string_view text);
void sessionWrite(Kernel *k, const LogLine *lines, size_t count);
// One line, its stream told by isMessageLine.
void sessionWriteLine(Kernel *k, int level, std::string text);
// A line held back (a title of the procedure's output, whose stream the
// output that follows it decides): it goes out in front of the next line
// the session log is given, or when it is flushed, unless sessionTakeHeld
// takes it first.  A line held while another is held sends that one out.
void sessionHold(Kernel *k, LogLine line);
bool sessionTakeHeld(Kernel *k, LogLine &line);
void sessionFlushHeld(Kernel *k);
// The log hook of the task on the calling thread: every session log line
// written on this thread goes to hook(letter, text, length) instead, the
// letter 'e', 'w' or 'n' for an error, warning or note line, 'l' for any
// other; null removes it.
typedef void (*SessionLogHook)(int letter, const char *text, int64_t length);
void sessionLogHookSet(Kernel *k, SessionLogHook hook);
// Writes a line from a UTF-8 format (formatter directives) to a journal.
void jnlWrite(QKJournal *jnl, int level, const char *fmt, ...);

// Pools (pool.cpp).
QKPool *poolCreate(Kernel *k, const QKPoolParams *params, const QKChar *name);
QKStatus poolBytes(Kernel *k, struct QKSvcPoolBytes *r);
void poolsShutdown(Kernel *k);

// Loader (loader.cpp).
void *loadExtension(Kernel *k, std::string_view name);
void loaderShutdown(Kernel *k);
// The loader's lock (recursive); held while an extension is being made.
std::recursive_mutex &loaderMutex();

// Name-value items (namevalue.cpp).
QKStatus nvGet(Kernel *k, std::u32string_view name, int kind, void *buf, size_t *size);
// The place of line and column of the text the host named, as messages
// begin with it: "NAME:LINE:COLUMN: " (qkplace.h).
std::string sourcePlace(Kernel *k, long line, long column);
QKStatus nvSet(Kernel *k, std::u32string_view name, int kind, const void *buf, size_t size);

// Numbered services (service.cpp).
QKStatus service(Kernel *k, int number, void *arg, uint32_t flags);
// The stop-request word qkProcRequestStop sets (proc/step.cpp; service 20).
const std::atomic<int32_t> *procStopWord();
// The count of calls that cannot read the stop word (service 21).
std::atomic<int32_t> *procCallWord();

// Libref registry (libref.cpp).
QKStatus librefPath(Kernel *k, QKSvcLibref *r, uint32_t flags = 0);
void librefShutdown(Kernel *k); // removes the WORK folder

// Procedure-module services (proc/): modules unloaded, step state freed.
void procShutdown(Kernel *k);

// Locks (lock.cpp).
QKLock *lockCreate(Kernel *k, const QKChar *name);
void locksShutdown(Kernel *k);

// ---------------------------------------------------------------------------
struct NvItem {
    int kind;
    int64_t i;
    double d;
    void *p;
    std::u32string text;
};

struct LoadedExt; // loader.cpp
struct LockObj;   // lock.cpp
struct PoolObj;   // pool.cpp
struct JournalObj; // journal.cpp
struct ProcState;  // proc/procstate.cpp

// One kernel.  Its handle's private word points back at it.
struct Kernel {
    QKHandle h{};
    std::string moduleDir;
    QKLogSink sink = nullptr;
    void *sinkCtx = nullptr;
    QKLogStreamSink streamSink = nullptr; // takes the place of sink when set
    void *streamSinkCtx = nullptr;
    const QKBuiltinExt *extraBuiltins = nullptr;
    size_t extraBuiltinCount = 0;
    QKExitHook exitHook = nullptr;
    void *exitHookCtx = nullptr;
    bool traceLoader = false;
    bool poisonPools = false; // QK_HOST_POISON_POOLS

    QKLocaleOwner localeOwner{};
    QKLocale locale{};

    // Session output: one line (or one flushed block) at a time.
    std::mutex logMu;
    QKJournal *sessionLog = nullptr;
    // The line sessionHold keeps; heldAny tells writers without the lock.
    std::mutex heldMu;
    std::atomic<bool> heldAny{false};
    LogLine held;

    // Live kernel objects, so that stop frees what was left.
    std::mutex objMu;
    std::set<PoolObj *> pools;
    std::set<JournalObj *> journals;

    std::mutex nvMu;
    std::map<std::u32string, NvItem, std::less<>> items;

    std::mutex lockMu;
    std::map<std::u32string, LockObj *, std::less<>> locks;

    // Extensions loaded from this kernel, in load order (loader.cpp).
    std::vector<LoadedExt *> loaded;

    // Libref registry (libref.cpp): upper-cased libref -> canonical folder,
    // and the session's WORK folder once made.
    std::mutex librefMu;
    std::map<std::string, std::string> librefs;
    std::string workDir;

    // Lines of the session log that begin with "ERROR: " (a job counts the
    // errors of each step).
    std::atomic<long> errorLines{0};

    // Procedure-module services (proc/), made on first use.
    ProcState *proc = nullptr;

    // Message-table records by group (status.cpp), guarded by statusMu.
    std::mutex statusMu;
    std::map<uint32_t, void *> msgTables;
};

inline Kernel *K(QKHandle *h) { return static_cast<Kernel *>(h->kernel_private); }

} // namespace qkk

#endif
