// journal.cpp - journals: named destinations of rendered message lines.
//
// A journal renders each write (a formatted message, or a status code's text
// with the head of its severity) into one UTF-8 line and passes it on:
//  - a QK_JNL_BUFFERED journal holds its lines until the host flushes it
//    (qkHostFlushJournal) or destroys it; a flush passes them on in order,
//    so the lines of one worker thread print whole and in order.  It holds
//    at most kHoldBytes in memory: past that its lines go to a spill file
//    (unlinked at once, in TMPDIR or /tmp), read back in blocks at the flush;
//    a line that can be neither held nor spilled is counted, and the flush
//    reports the count in an ERROR line instead of ending the process;
//  - a journal with a parent passes lines to the parent;
//  - otherwise lines go to the session log: the host's sink, or standard
//    output, one whole line per write under the kernel's log lock.
// A write whose text holds line feeds is delivered as its lines, together:
// an unbuffered journal passes them on in one block, one write to the log.
// Every line keeps, from where it was written to where it is delivered,
// whether it is a message or the program's output (LogLine), so that a
// host can send the two to different streams with the order of each kept.
// Lines of level 1 (trace) are dropped while bit 0 of the handle's flag word
// is set.  Writes from several threads at once are safe.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <unistd.h>

#include "kernel/kpriv.h"
#include "qkplace.h"
#include "qkservices.h"

namespace qkk {

struct JournalObj {
    QKJournal pub;
    Kernel *k;
    std::string name;
    uint32_t flags;
    QKJournal *parent;
    bool session;
    std::mutex mu;
    std::vector<LogLine> held;
    size_t heldBytes = 0;
    std::FILE *spill = nullptr; // the lines past kHoldBytes, oldest first, while not null
    size_t lost = 0;            // lines neither held nor spilled since the last flush
};

// What a buffered journal holds in memory before it spills: 10^6 error
// messages of a worker thread would otherwise live in memory until the
// thread's journal is flushed after its last run.
constexpr size_t kHoldBytes = size_t{1} << 20;
// Lines read back from a spill file per block passed on.
constexpr size_t kReadBackBytes = size_t{1} << 20;

namespace {

void jnlDestroy(QKJournal *jnl);

JournalObj *ours(QKJournal *j) {
    return j && j->destroy == jnlDestroy ? static_cast<JournalObj *>(j->kernel_private) : nullptr;
}

// An anonymous spill file: unlinked at once, so that nothing is left behind
// however the process ends.
std::FILE *spillFile() {
    const char *dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/qkjnlXXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return nullptr;
    unlink(path.c_str());
    std::FILE *f = fdopen(fd, "w+b");
    if (!f) close(fd);
    return f;
}

// A spilled line: its length, whether it is a message (one byte), its text.
bool spillLine(std::FILE *f, const LogLine &line) {
    const uint64_t n = line.text.size();
    const unsigned char message = line.message ? 1 : 0;
    return std::fwrite(&n, sizeof n, 1, f) == 1 && std::fwrite(&message, 1, 1, f) == 1 &&
           std::fwrite(line.text.data(), 1, line.text.size(), f) == line.text.size();
}

// Holds a line in buffered journal j (whose lock the caller holds): in
// memory up to kHoldBytes, then in the spill file, in order.
void hold(JournalObj *j, LogLine &&line) noexcept {
    try {
        if (!j->spill && j->heldBytes + line.text.size() > kHoldBytes) {
            if (std::FILE *f = spillFile()) {
                bool ok = true;
                for (const LogLine &l : j->held) ok = ok && spillLine(f, l);
                if (ok) {
                    std::vector<LogLine>().swap(j->held);
                    j->heldBytes = 0;
                    j->spill = f;
                } else {
                    std::fclose(f);
                }
            }
        }
        if (j->spill) {
            if (!spillLine(j->spill, line)) j->lost++;
            return;
        }
        j->heldBytes += line.text.size();
        j->held.push_back(std::move(line));
    } catch (const std::bad_alloc &) {
        j->lost++;
    }
}

void passOn(JournalObj *j, std::vector<LogLine> &lines);

// Passes on everything buffered journal j holds, oldest first: the spill
// file in blocks, then the lines in memory, then the count of lost lines.
void drain(JournalObj *j) noexcept {
    std::vector<LogLine> lines;
    std::FILE *f = nullptr;
    size_t lost = 0;
    {
        std::lock_guard g(j->mu);
        lines.swap(j->held);
        j->heldBytes = 0;
        std::swap(f, j->spill);
        std::swap(lost, j->lost);
    }
    try {
        if (f) {
            std::rewind(f);
            std::vector<LogLine> block;
            size_t bytes = 0;
            uint64_t n = 0;
            unsigned char message = 0;
            while (std::fread(&n, sizeof n, 1, f) == 1 && std::fread(&message, 1, 1, f) == 1) {
                LogLine l{std::string(static_cast<size_t>(n), '\0'), message != 0};
                if (n && std::fread(l.text.data(), 1, l.text.size(), f) != l.text.size()) break;
                bytes += l.text.size();
                block.push_back(std::move(l));
                if (bytes >= kReadBackBytes) {
                    passOn(j, block);
                    block.clear();
                    bytes = 0;
                }
            }
            passOn(j, block);
        }
        passOn(j, lines);
        if (lost) {
            std::vector<LogLine> note{{"ERROR: Not enough memory: " + std::to_string(lost) +
                                           " lines of the log could not be kept.",
                                       true}};
            passOn(j, note);
        }
    } catch (const std::bad_alloc &) {
        std::fputs("ERROR: Not enough memory: lines of the log could not be delivered.\n", stderr);
    }
    if (f) std::fclose(f);
}

// Passes lines on from journal j (which has already taken them, or is the
// journal being flushed) towards their destination.
void passOn(JournalObj *j, std::vector<LogLine> &lines) {
    if (lines.empty()) return;
    for (int hops = 0; hops < 64; hops++) {
        QKJournal *up = j->parent;
        if (!up) {
            sessionWrite(j->k, lines.data(), lines.size());
            return;
        }
        JournalObj *p = ours(up);
        if (!p) {
            // A journal of someone else's making: write each line through
            // it, a message at a level that keeps it one (no head is added).
            for (auto &l : lines) jnlWrite(up, l.message ? QK_LVL_NOTE : QK_LVL_PLAIN, "%hs", l.text.c_str());
            return;
        }
        if (p->flags & QK_JNL_BUFFERED) {
            std::lock_guard g(p->mu);
            for (auto &l : lines) hold(p, std::move(l));
            return;
        }
        j = p;
    }
    // A parent chain that loops: give the lines to the session log.
    sessionWrite(j->k, lines.data(), lines.size());
}

void deliver(JournalObj *j, int level, std::string &&text) {
    if (level == QK_LVL_TRACE && (j->k->h.flags & 1u)) return;
    const bool message = isMessageLine(level, text);
    std::vector<LogLine> lines;
    const size_t feed = text.find('\n');
    if (feed == std::string::npos) {
        lines.push_back(LogLine{std::move(text), message});
    } else {
        // A text of several lines (a run-time error with the statement it
        // failed in): its lines, each of the first one's kind, delivered
        // together, so that they reach the log in one write.
        for (size_t from = 0;;) {
            const size_t end = text.find('\n', from);
            lines.push_back(LogLine{text.substr(from, end - from), message});
            if (end == std::string::npos) break;
            from = end + 1;
        }
    }
    if (j->flags & QK_JNL_BUFFERED) {
        std::lock_guard g(j->mu);
        for (auto &l : lines) hold(j, std::move(l));
        return;
    }
    passOn(j, lines);
}

QKStatus messageToBuf(QKJournal *jnl, const QKChar *fmt, size_t fmtlen, QKChar *buf, size_t room,
                      size_t *written, va_list ap) {
    Out o(buf, room);
    va_list cp;
    va_copy(cp, ap);
    QKStatus st = formatTo(o, fmt, fmtlen, &cp);
    va_end(cp);
    o.terminate();
    if (written) *written = o.size();
    return st;
}

QKStatus messageToJnl(QKJournal *jnl, int level, const QKChar *fmt, size_t fmtlen, va_list ap) {
    // Memory that runs out while the line is made (the message may be the
    // one that says so) is answered as a status, never an exception.
    try {
        JournalObj *j = ours(jnl);
        if (!j) return QK_E_INVALIDARG;
        Out o;
        va_list cp;
        va_copy(cp, ap);
        QKStatus st = formatTo(o, fmt, fmtlen, &cp);
        va_end(cp);
        if (st == QK_E_INVALIDARG || st == QK_E_NOMEM) return st;
        deliver(j, level, toUtf8(o.data(), o.size()));
        return st;
    } catch (const std::bad_alloc &) {
        return QK_E_NOMEM;
    }
}

QKStatus statusToBuf(QKJournal *jnl, QKStatus code, QKChar *buf, size_t room, size_t *written, va_list ap) {
    try {
        JournalObj *j = ours(jnl);
        if (!j) return QK_E_INVALIDARG;
        Out o(buf, room);
        va_list cp;
        va_copy(cp, ap);
        QKStatus st = statusTo(j->k, o, code, &cp);
        va_end(cp);
        o.terminate();
        if (written) *written = o.size();
        return st;
    } catch (const std::bad_alloc &) {
        return QK_E_NOMEM;
    }
}

QKStatus statusToJnl(QKJournal *jnl, int level, QKStatus code, va_list ap) {
    try {
        JournalObj *j = ours(jnl);
        if (!j) return QK_E_INVALIDARG;
        Out o;
        o.putAscii(severityHead(level));
        va_list cp;
        va_copy(cp, ap);
        QKStatus st = statusTo(j->k, o, code, &cp);
        va_end(cp);
        if (st == QK_E_NOMEM) return st;
        deliver(j, level, toUtf8(o.data(), o.size()));
        return st;
    } catch (const std::bad_alloc &) {
        return QK_E_NOMEM;
    }
}

QKLocale *getLocale(QKJournal *jnl) {
    JournalObj *j = ours(jnl);
    return j ? &j->k->locale : nullptr;
}

void destroyObj(JournalObj *j) {
    if (j->flags & QK_JNL_BUFFERED) drain(j);
    delete j;
}

void jnlDestroy(QKJournal *jnl) {
    JournalObj *j = ours(jnl);
    if (!j || j->session) return; // the session log belongs to the kernel
    {
        std::lock_guard g(j->k->objMu);
        j->k->journals.erase(j);
    }
    destroyObj(j);
}

} // namespace

namespace {
// The log hook of the task on this thread (206/28): while one is set, the
// session log lines written on this thread go to it instead.
thread_local SessionLogHook tLogHook = nullptr;
thread_local Kernel *tLogHookKernel = nullptr;

int severityLetter(std::string_view line) {
    line.remove_prefix(messagePlaceLength(line));
    if (line.compare(0, 5, "ERROR") == 0) return 'e';
    if (line.compare(0, 7, "WARNING") == 0) return 'w';
    if (line.compare(0, 4, "NOTE") == 0) return 'n';
    return 'l';
}
} // namespace

void sessionLogHookSet(Kernel *k, SessionLogHook hook) {
    tLogHook = hook;
    tLogHookKernel = hook ? k : nullptr;
}

size_t messagePlaceLength(std::string_view text) { return qkPlaceLength(text.data(), text.size(), nullptr, nullptr); }

bool isMessageLine(int level, std::string_view text) {
    if (level != QK_LVL_PLAIN) return true;
    // A message that names its place ("p.qk:2:1: ERROR: ") is one as well.
    text.remove_prefix(messagePlaceLength(text));
    return text.starts_with("ERROR: ") || text.starts_with("WARNING: ") || text.starts_with("NOTE: ");
}

void sessionWriteLine(Kernel *k, int level, std::string text) {
    const bool message = isMessageLine(level, text);
    const LogLine line{std::move(text), message};
    sessionWrite(k, &line, 1);
}

namespace {
void writeSession(Kernel *k, const LogLine *lines, size_t count);
} // namespace

void sessionHold(Kernel *k, LogLine line) {
    LogLine before;
    const bool had = sessionTakeHeld(k, before);
    {
        std::lock_guard g(k->heldMu);
        k->held = std::move(line);
        k->heldAny.store(true, std::memory_order_release);
    }
    if (had) writeSession(k, &before, 1);
}

bool sessionTakeHeld(Kernel *k, LogLine &line) {
    if (!k->heldAny.load(std::memory_order_acquire)) return false;
    std::lock_guard g(k->heldMu);
    if (!k->heldAny.load(std::memory_order_relaxed)) return false;
    line = std::move(k->held);
    k->held = LogLine{};
    k->heldAny.store(false, std::memory_order_release);
    return true;
}

void sessionFlushHeld(Kernel *k) {
    LogLine held;
    if (sessionTakeHeld(k, held)) writeSession(k, &held, 1);
}

void sessionWrite(Kernel *k, const LogLine *lines, size_t count) {
    sessionFlushHeld(k);
    writeSession(k, lines, count);
}

namespace {
void writeSession(Kernel *k, const LogLine *lines, size_t count) {
    if (tLogHook && tLogHookKernel == k) {
        // The hook may take itself away and write a line of its own.
        for (size_t i = 0; i < count; i++) {
            SessionLogHook hook = tLogHook;
            if (!hook || tLogHookKernel != k) {
                sessionWrite(k, lines + i, count - i);
                return;
            }
            hook(severityLetter(lines[i].text), lines[i].text.data(), static_cast<int64_t>(lines[i].text.size()));
        }
        return;
    }
    std::lock_guard g(k->logMu);
    for (size_t i = 0; i < count; i++)
        if (lines[i].text.compare(0, 7, "ERROR: ") == 0 ||
            (lines[i].message && lines[i].text.compare(messagePlaceLength(lines[i].text), 7, "ERROR: ") == 0))
            k->errorLines.fetch_add(1, std::memory_order_relaxed);
    if (k->streamSink) {
        // Handed over in pieces of a bounded size, the texts in place.
        QKLogLine piece[256];
        for (size_t i = 0; i < count;) {
            size_t n = 0;
            for (; n < std::size(piece) && i < count; n++, i++)
                piece[n] = QKLogLine{lines[i].text.data(), lines[i].text.size(), lines[i].message ? 1 : 0};
            k->streamSink(k->streamSinkCtx, piece, n);
        }
        return;
    }
    if (k->sink) {
        for (size_t i = 0; i < count; i++) k->sink(k->sinkCtx, lines[i].text.data(), lines[i].text.size());
        return;
    }
    std::string block;
    for (size_t i = 0; i < count; i++) {
        block += lines[i].text;
        block += '\n';
    }
    std::fwrite(block.data(), 1, block.size(), stdout);
    std::fflush(stdout);
}
} // namespace

void jnlWrite(QKJournal *jnl, int level, const char *fmt, ...) {
    if (!jnl || !jnl->messageToJnl) return;
    std::u32string w = toWide(fmt);
    va_list ap;
    va_start(ap, fmt);
    jnl->messageToJnl(jnl, level, w.data(), w.size(), ap);
    va_end(ap);
}

QKJournal *journalCreate(Kernel *k, const QKJournalParams *params, const QKChar *name, bool sessionLog) {
    auto *j = new (std::nothrow) JournalObj;
    if (!j) return nullptr;
    j->pub.kernel_private = j;
    j->pub.reserved = nullptr;
    j->pub.destroy = jnlDestroy;
    j->pub.messageToBuf = messageToBuf;
    j->pub.messageToJnl = messageToJnl;
    j->pub.statusToBuf = statusToBuf;
    j->pub.statusToJnl = statusToJnl;
    j->pub.getLocale = getLocale;
    j->k = k;
    j->flags = params ? params->flags : 0;
    j->parent = params ? params->parent : nullptr;
    j->session = sessionLog;
    if (name) j->name = toUtf8(name, wideLen(name));
    std::lock_guard g(k->objMu);
    k->journals.insert(j);
    return &j->pub;
}

QKStatus journalFlush(QKJournal *jnl) {
    JournalObj *j = ours(jnl);
    if (!j) return QK_E_INVALIDARG;
    if (!(j->flags & QK_JNL_BUFFERED)) return QK_OK;
    drain(j);
    return QK_OK;
}

QKStatus journalReplay(QKSvcJnlReplay *r) {
    JournalObj *j = r ? ours(r->jnl) : nullptr;
    if (!j || !r->reader || !(j->flags & QK_JNL_BUFFERED)) return QK_E_INVALIDARG;
    // A journal that spilled to a file is flushed to its destination as it
    // stands (its lines are too many to hand over); otherwise the lines held
    // go to the reader.
    bool spilled;
    {
        std::lock_guard g(j->mu);
        spilled = j->spill != nullptr;
    }
    if (spilled) {
        drain(j);
        return QK_OK;
    }
    std::vector<LogLine> lines;
    {
        std::lock_guard g(j->mu);
        lines.swap(j->held);
        j->heldBytes = 0;
    }
    for (const LogLine &line : lines) {
        const std::string_view l = std::string_view(line.text).substr(messagePlaceLength(line.text));
        const int severity = l.rfind("ERROR: ", 0) == 0 ? 4 : l.rfind("WARNING: ", 0) == 0 ? 3
                             : l.rfind("NOTE: ", 0) == 0 ? 2 : 0;
        const std::u32string w = toWide(line.text);
        r->reader(r->ctx, reinterpret_cast<const QKChar *>(w.data()), w.size(), severity);
    }
    return QK_OK;
}

void journalsFlushAll(Kernel *k) {
    {
        // Held throughout, so that no journal is destroyed under the flush.
        std::lock_guard g(k->objMu);
        // Children may flush into buffered parents: a few rounds reach the top.
        for (int round = 0; round < 8; round++)
            for (JournalObj *j : k->journals)
                if (j->flags & QK_JNL_BUFFERED) journalFlush(&j->pub);
    }
    sessionFlushHeld(k);
}

void journalsShutdown(Kernel *k) {
    std::set<JournalObj *> left;
    {
        std::lock_guard g(k->objMu);
        left.swap(k->journals);
    }
    // A child may flush into a buffered parent already flushed: repeat until
    // no journal holds lines.
    for (int round = 0; round < 64; round++) {
        bool any = false;
        for (JournalObj *j : left) {
            std::lock_guard g(j->mu);
            any = any || !j->held.empty() || j->spill || j->lost;
        }
        if (!any) break;
        for (JournalObj *j : left)
            if (j->flags & QK_JNL_BUFFERED) journalFlush(&j->pub);
    }
    for (JournalObj *j : left) {
        j->flags &= ~QK_JNL_BUFFERED;
        delete j;
    }
}

} // namespace qkk

extern "C" QKStatus qkHostFlushJournal(QKJournal *jnl) { return qkk::journalFlush(jnl); }
