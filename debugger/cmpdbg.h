// cmpdbg.h - the interactive debugger's session, shared by every compiler
// of a loaded library: its flags, call stack, breakpoints and watches, the
// connections to the debugger service and the parsed command.
//
// Only worker thread 0 of a program is debugged; every hook of another
// thread returns at its first test.  The session's fields are therefore
// touched by one thread at a time: thread 0 inside a hook, or the thread
// that generates or purges a program (callers serialise those with runs).
#ifndef DEBUGGER_CMPDBG_H
#define DEBUGGER_CMPDBG_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/cmpfuncrec.h"
#include "base/cmpstate.h"
#include "base/cmpstmtline.h"
#include "front/cmpmeth.h"
#include "qkejson.h"
#include "qkitcp.h"
#include "runtime/cmppdvaddr.h"
#include "runtime/cmprt.h"

extern "C" size_t cmpqk_gsttext(GCMP *ctx, char *buf, CMPSTMT *st, size_t size);

namespace cmpdbg {

// Status codes of replies (the `status` command turns them into text).
enum Code : int32_t {
    kOk = 0, kTerminated = 1, kCompleted = 2,
    kParse = 401, kDupArgs = 402, kInvalidOpt = 403, kUnknownCmd = 404, kIllegal = 405, kNeedOpt = 406,
    kVarNotFound = 407, kVarType = 408, kProtected = 409, kBadScope = 410, kInternal = 998, kUnknown = 999
};

// Settings that bound the session's waits and buffers.
constexpr int kAcceptMs = 30000;          // from the init message to the first command, in all
constexpr int kConnectMs = 5000;          // connecting to the service
constexpr int kWriteMs = 5000;            // one reply
constexpr size_t kMaxCommand = 64 * 1024; // a command line without its 0 byte beyond this fails the session
constexpr size_t kValueCut = 512;         // bytes of a character value shown
// A reply whose text would pass this is not sent: its command is answered
// with kInternal and no body (a service reads each reply whole, so a bound
// keeps both sides' memory in check; `qk debug` takes replies this long).
constexpr size_t kMaxReply = size_t{64} << 20;

// The token handshake of a command connection: the service's first bytes
// are the 64 token bytes, in pieces of any size.  take() keeps no more
// than the token still lacks, so that a command sent behind it stays
// unread for the command loop.
class TokenCheck {
public:
    explicit TokenCheck(std::string_view expected) : want_(expected) {}
    size_t lacking() const { return want_.size() - got_.size(); }
    // Takes the first bytes of b, at most lacking(): how many it took.
    size_t take(std::string_view b) {
        const size_t n = std::min(b.size(), lacking());
        got_.append(b.data(), n);
        return n;
    }
    // Every token byte came and they are the expected ones; the comparison
    // takes the same time whatever the bytes.
    bool proven() const;

private:
    std::string want_, got_;
};

// The lines of the enabled breakpoints of one routine, sorted, and the same
// lines as bits for the statement filter (bit n of byte n / 8), as of a
// version of the session's breakpoints.  Kept per routine in the session,
// so that a routine called again and again with breakpoints in it finds its
// lines made (source lines may be large: the bits reach its last one).
struct RoutineLines {
    uint64_t version = 0;
    std::vector<int32_t> lines;
    std::vector<uint8_t> bits;
};

struct Frame {
    std::string package = "main";
    std::string routine = "CMPMAIN";
    int32_t line = 0;       // line of the statement last reached in this frame
    int32_t runto = 0;      // stop when line equals it (go -l); -1 cleared
    bool methentry = false; // pushed for a LINK whose statement begins with "runmethod"
    bool stepout = false;   // go -o
    bool stops = false;     // the hooks may stop in this frame
    bool link = false;      // the frame of a LINK block
    bool hidden = false;    // its routine is hidden: never stops here, a pause waits
    STACK_TRACE *trace = nullptr; // the thread's frame at push: reads this frame's locals
    CMPFUNC *func = nullptr;
    CMPMETHOD *method = nullptr;  // the method a method frame runs
    CMPSTATE *owner = nullptr;    // compile state of the program that pushed it
    // The breakpoint lines of this frame's routine, as of the session's
    // breakpoint version breakversion: a statement on none of them is
    // passed without building its key.
    const RoutineLines *breaks = nullptr;
    uint64_t breakversion = 0;
};

struct Watch {
    CMPSYM *sym = nullptr;
    CMPSTATE *owner = nullptr;    // compile state whose program holds sym
    CMPFUNC *func = nullptr;      // the routine whose local sym is; null for the program's variables
    std::string name;
    char type = 'n';
    double lastnum = 0;
    std::string lasttext;
};

// A line breakpoint (kind 'l') or a watch (kind 'w').
struct Break {
    int32_t id = 0;
    bool enabled = true;
    char kind = 'l';
    std::string package, routine, key;
    int32_t line = 0;
    int32_t hits = 0;
    Watch watch;
};

struct Option {
    std::string name;
    bool hasvalue = false;
    std::string value;
};

// The command being served: its options (entry 0 the command itself) and
// what the handler hands to its reply.
struct Command {
    std::string line;          // the whole command line
    std::string name;
    std::vector<Option> opts;  // options after the name, in order
    int32_t txid = 0;
    int32_t status = 0;
};

struct Features {
    int32_t maxchildren = 20, maxdata = 1024, maxdepth = 100, maxenvdepth = 10;
    int32_t msglevel = 3;
    std::string msgtext = "warning";
};

class Json;

struct Session {
    // Flags of the run (see the hook for their use).
    bool hit = false, quit = false, stop = false, step = false, stepinto = false, ended = false;
    bool authenticated = false, stepoutreached = false, failed = false, resumed = false, goannounced = false;
    bool pausepending = false;
    int32_t runcount = -1;
    int32_t replystatus = 0;             // status of the error reply being sent
    int32_t laststatus = 0;              // code of a line answered by no reply; 0 after each reply
    CMPSTATE *lastcs = nullptr;
    CMPSTMT *laststmt = nullptr;
    double clock = -1;
    Features features;
    std::vector<Frame> stack;            // innermost last
    std::list<Break> breaks, watches;    // in the order made
    std::unordered_map<std::string, Break *> breakmap; // enabled line breakpoints by key
    std::unordered_map<const CMPSYM *, std::string> reported; // value bytes of each variable when last rendered
    // Set when breakmap changed: the next test moves breakversion on, and
    // each frame takes its routine's lines again (Frame::breaks).
    bool breaklinesstale = true;
    uint64_t breakversion = 1;
    // By "package.routine.": entries are made again, never erased, so a
    // frame's pointer stays good for the session's life.
    std::unordered_map<std::string, RoutineLines> routinelines;
    CMPTHREAD *thread = nullptr;
    GCMP *ctx = nullptr;                 // compiler of the hook being served
    int32_t nextbreak = 0, nextwatch = 0;
    std::string recv;                    // bytes of a command not yet ended by its 0 byte
    std::string uuidtext;                // session identifier, 36 characters
    std::string expected;                // the 64 token bytes the service sends back
    int32_t listenport = 0;
    QKHandle *h = nullptr;
    QKItcpInterface *tcp = nullptr;
    QKEjsonInterface *json = nullptr;
    QKTcpSocket *cmdconn = nullptr, *svcconn = nullptr, *listener = nullptr;
    int32_t port = 0;
    std::string host;                    // copied from the creating compiler's settings
    int32_t refs = 0;
    int indent = 0, listcounter = 0;
    std::chrono::steady_clock::time_point lastpoll{};
    int32_t pollstride = 1, pollcountdown = 1;  // statements between clock reads (pollPause)
    Command cmd;
    std::string keybuf;                  // break key of the statement being tested
    void **slot = nullptr;               // the library's session slot
    // What thread 0's statements test before calling the hook (set by
    // refilter after each call); pollbyskip: its skip counts the
    // statements until the next poll for a pause.
    CMPDBGFILTER filter{};
    bool pollbyskip = false;
};

// The session of a compiler, or null.
inline Session *of(GCMP *ctx) {
    CMPDBGCONN *dc = ctx && ctx->cs ? ctx->cs->dbgconn : nullptr;
    return dc ? static_cast<Session *>(dc->session) : nullptr;
}
// The session of a thread's program when the thread is 0 and the session
// has not failed; null otherwise.  Inline: the statement hook asks it at
// every statement.
inline Session *ofThread(CMPTHREAD *t) {
    if (!t || t->threadn != 0 || !t->ctx) return nullptr;
    Session *s = of(t->ctx->gcmp);
    return s && !s->failed ? s : nullptr;
}

// Writes one WARNING (or another level) line to the log of the session's
// current thread, else to the compiler's error journal.
void warn(Session &s, const char *text);
void report(GCMP *ctx, QKStatus code);

// JSON writer of one reply over "qkejson".
class Json {
public:
    explicit Json(Session &s);
    ~Json();
    bool ok() const { return w_ != nullptr && st_ == 0; }
    QKStatus status() const { return st_; }
    Json &obj(const char *key = nullptr);
    Json &arr(const char *key = nullptr);
    Json &end();
    Json &text(const char *key, std::string_view v);
    Json &integer(const char *key, int64_t v);
    Json &number(const char *key, double v, int precision);
    Json &null(const char *key);
    std::string_view result();
    // True when the text passed kMaxReply (the writer then writes nothing more).
    bool overflowed() const { return over_; }
    // Containers opened and not yet ended.
    int depth() const { return depth_; }

private:
    void bound();
    bool over_ = false;
    int depth_ = 0;
    QKEjsonInterface *j_;
    QKJsonWriter *w_ = nullptr;
    QKStatus st_ = 0;
    static size_t len(const char *k) { return k ? std::char_traits<char>::length(k) : 0; }
};

using Body = std::function<void(Json &)>;

// Sends one reply (kind: the command id, -1 an error reply); 0 or the
// failing operation's status.
int sendReply(Session &s, std::string_view command, const Command *pc, int kind, int32_t line, const Body &body = {});
// Parses, dispatches and answers one command line (ending at its 0 byte).
int parseCommand(Session &s, std::string_view text, int32_t line);
// Splits a command line into name and options: 0, or 401 (no name), 403
// (an option name longer than one letter, a second -i), or the status of
// an -i value that is not a number (both without reply).
int splitCommand(std::string_view text, Command &c);
// Sets up the connections and serves the first command: true when a
// command connection exists afterwards.
bool connect(Session &s, int32_t line);
// Serves commands while the program is held (stop set).
void serve(Session &s, int32_t line);
// Polls for a "pause" while the program runs (at most once a millisecond).
void pollPause(Session &s, int32_t line);

// Command handlers.
using Handler = int (*)(Session &s, Command &c, int32_t line);
struct CommandEntry {
    const char *name;
    int32_t id;
    Handler fn;
};
const CommandEntry *findCommand(std::string_view name);

// Integer option text (signs allowed): true with *v set.
bool toInt(const std::string &t, int64_t *v);

// Frames and lookups.
inline Frame *top(Session &s) { return s.stack.empty() ? nullptr : &s.stack.back(); }
// The frame at a level (1 the outermost), or null.
Frame *frameAt(Session &s, int64_t level);
// A variable by name: in the frame's function first, then the program's.
CMPSYM *findVar(Session &s, const Frame *f, std::string_view name);
// The statements of a routine: a function's body, else the main program.
CMPSTMT *firstStmt(Session &s, const CMPFUNC *f);
// True for a statement kind that gets a hook (one that can stop).
bool canStop(int kind);
// The line the debugger gives a statement: its source line, the user's own
// line number in the text the statement was read from.  Breakpoints, stops,
// the stack and source listings all speak these lines.
inline int32_t lineOf(const CMPSTMT *st) {
    const int64_t l = CMPSTMT_LINE(st);
    return l > INT32_MAX ? INT32_MAX : l < INT32_MIN ? INT32_MIN : static_cast<int32_t>(l);
}
// The user functions of the session's compiler, in definition order.
std::vector<CMPFUNC *> functions(Session &s);
// The methods of the session's compiler, in definition order.
std::vector<CMPMETHOD *> methods(Session &s);
// Hidden routines: a function whose stored rows were encoded, a method
// whose source is obfuscated.  The debugger never stops in them, lists
// them or shows their source.
inline bool hidden(const CMPFUNC *f) { return f && f->encoded != 0; }
inline bool hidden(const CMPMETHOD *m) { return m && m->obfuscate != 0; }
// A function's package: its package record's name, or "main".
std::string_view packageOf(const CMPFUNC *f);

// Variable and source rendering.
// One variable object (under key inside an object, else bare).
int appendVariable(Session &s, Json &j, CMPSYM *sym, bool metaonly, bool global, int64_t start, int64_t stop,
                   const char *key = nullptr);
int resolveElement(Session &s, const Frame *f, std::string_view text, CMPSYM **out, CMPSYM **array, int64_t *index);
// Source statements from first on (to last inclusive when given), as an
// array under key.
void appendSource(Session &s, Json &j, const char *key, CMPSTMT *first, CMPSTMT *last, bool mainlines, bool linkframe);

// Break keys and the stop tests of the hook.
std::string breakKey(std::string_view pkg, std::string_view routine, int64_t line);
bool testWatches(Session &s, int32_t line);
bool testBreak(Session &s, int32_t line);
// Sets the statement filter after a hook call: what the statements after
// it may pass without calling the hook.
void refilter(Session &s);
// Drops the watches on symbols of a compile state being purged.
void dropWatches(Session &s, CMPSTATE *cs);

}  // namespace cmpdbg

#endif  // DEBUGGER_CMPDBG_H
