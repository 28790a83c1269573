// The messages of the random-number subsystem: status codes of message
// group 413 written to the current journal, filtered by level through the
// options OSENV.QOR_RNG_SEVERITY and OSENV.QOR_RNG_MESSAGES and counted
// against OSENV.QOR_RNG_NOTE_LIMIT and OSENV.QOR_RNG_ERROR_LIMIT (100 of a
// kind, the 101st with a note, then nothing).
//
// The current journal is the one of the stream being worked on: the stream
// operations set it for their calling thread; without one the log journal
// set for the process is used; without that nothing is written.
#include <atomic>
#include <cstdarg>

#include "base/client/qkclient.h"
#include "random/zrng.h"

namespace {

thread_local QKJournal *tl_journal = nullptr;
std::atomic<QKJournal *> g_logjournal{nullptr};

constexpr QKChar kSeverity[] = U"OSENV.QOR_RNG_SEVERITY";
constexpr QKChar kMessages[] = U"OSENV.QOR_RNG_MESSAGES";
constexpr QKChar kNoteLimit[] = U"OSENV.QOR_RNG_NOTE_LIMIT";
constexpr QKChar kErrorLimit[] = U"OSENV.QOR_RNG_ERROR_LIMIT";

}  // namespace

extern "C" void zrng_setjournal(QKJournal *jnl) { tl_journal = jnl; }
extern "C" void zrng_setlogjournal(QKJournal *jnl) { g_logjournal.store(jnl); }
extern "C" QKJournal *zrng_journal(void) { return tl_journal ? tl_journal : g_logjournal.load(); }

extern "C" QKStatus zrngmsg(int level, QKStatus code, ...) {
    QKJournal *j = zrng_journal();
    if (!j || !j->statusToJnl) return 0;
    auto i64 = [](int v) { return static_cast<int64_t>(v); };
    if (level < 2)
        level = static_cast<int>(qknrlook(kSeverity, 0, i64(level), U"ERROR", i64(4), U"ERRORS", i64(4), U"WARN",
                                          i64(3), U"WARNING", i64(3), U"WARNINGS", i64(3), U"NOTE", i64(2), U"NOTES",
                                          i64(2), U"YES", i64(2), U"INFO", i64(1), U"ALL", i64(0), nullptr));
    const int64_t threshold =
        qknrlook(kMessages, 0, 4, U"NO", i64(9), U"NONE", i64(9), U"ERROR", i64(4), U"ERRORS", i64(4), U"WARN", i64(3),
                 U"WARNING", i64(3), U"WARNINGS", i64(3), U"NOTE", i64(2), U"NOTES", i64(2), U"YES", i64(2), U"INFO",
                 i64(1), U"ALL", i64(0), nullptr);
    if (level < threshold) return 0;
    if (level <= 2) {
        if (qknrlimit(kNoteLimit, 0, 100) < 0) return 0;
        level = 2;
    } else if (qknrlimit(kErrorLimit, 0, 100) < 0) {
        return 0;
    }
    va_list ap;
    va_start(ap, code);
    const QKStatus st = j->statusToJnl(j, level, code, ap);
    va_end(ap);
    if (st != 0) qklStatusToJnl(j, 4, st);
    return st;
}
