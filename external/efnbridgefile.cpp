// The bridge-file generator (contract in efnbridgefile.h).  Each wrapper
// reads its inputs with reads that loop until every byte came, refuses a
// length beyond what it can allocate, sizes its outputs from the room the
// caller's argument has (at least the first dimension), and sends exactly the
// arguments with the output bit back; the wrapped functions are declared
// before their wrappers call them.  A broken stream ends the bridge process:
// the parent then sees a short answer and ends its side.
#include "external/efnbridgefile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "base/client/qkclient.h"
#include "base/lockdown.h"

namespace {

// The codes index the name table in tname; 4 (short) has no constant because accepted refuses it.
enum { kVoid = 1, kDouble = 2, kChar = 3, kInt = 5, kLong = 6, kString = 7 };
enum { kConst = 0x80, kUnsigned = 0x40, kPtr = 0x20, kPtr2 = 0x10, kIn = 0x01, kOut = 0x02 };

// N counts the literal's terminating null, so N - 1 is the message length in characters. A null
// journal makes every report silent.
template <size_t N, class... A> void say(QKJournal *j, int level, const char32_t (&fmt)[N], A... a) {
    if (j) qklMessageToJnl(j, level, reinterpret_cast<const QKChar *>(fmt), N - 1, a...);
}

// A string is a pointer even when its modifier byte lacks the pointer bit, so tests must go
// through here rather than look at kPtr alone.
bool pointer(const EFNBRTYPE &t) { return t.code == kString || (t.mod & kPtr); }
bool character(const EFNBRTYPE &t) { return t.code == kChar || t.code == kString; }
bool accepted(const EFNBRTYPE &t) {
    return t.code == kDouble || t.code == kChar || t.code == kInt || t.code == kLong || t.code == kString;
}
// Neither bit set counts as input, so a plain argument is read from the parent and not sent back.
bool input(const EFNBRTYPE &t) { return (t.kind & kIn) || !(t.kind & kOut); }
bool output(const EFNBRTYPE &t) { return t.kind & kOut; }

// Code 6 with modifier 0x40 gives "unsigned long"; a string gives "char", its pointer mark being
// added by decl. Const is left out, so the same text serves for locals that the wrapper fills.
std::string tname(const EFNBRTYPE &t) {
    static const char *const kNames[] = {"", "void", "double", "char", "short", "int", "long", "char"};
    std::string s = (t.mod & kUnsigned) ? "unsigned " : "";
    return s + (t.code >= 1 && t.code <= 7 ? kNames[t.code] : "void");
}
// The declaration text: the type name, a blank and the pointer mark.
std::string decl(const EFNBRTYPE &t) { return tname(t) + " " + (pointer(t) ? "*" : ""); }

// i counts from 1: an unnamed second argument becomes qkb_a2. Prototype, locals and call all take
// their names from here and must agree.
std::string argname(const EFNBRARG &a, int i) {
    if (a.name && a.namelen > 0) return std::string(a.name, static_cast<size_t>(a.namelen));
    return "qkb_a" + std::to_string(i);
}

const char kPreamble[] =
    "#include <stdlib.h>\n"
    "#include <string.h>\n"
    "#include <unistd.h>\n";

// Added only when signals are caught. The handler jumps back through env_buffer, the one buffer
// that each wrapper's setjmp fills just before its call.
const char kSignals[] =
    "#include <setjmp.h>\n"
    "#include <signal.h>\n\n"
    "jmp_buf env_buffer;\n\n"
    "void sighandler(int);\n\n"
    "void sighandler(int signum) {\n   longjmp(env_buffer, 1);\n}\n\n"
    "void setupSignals(void) {\n"
    "   signal(SIGSEGV, sighandler);\n"
    "   signal(SIGINT, sighandler);\n"
    "   signal(SIGILL, sighandler);\n"
    "   signal(SIGBUS, sighandler);\n"
    "   signal(SIGSYS, sighandler);\n"
    "   signal(SIGABRT, sighandler);\n"
    "   signal(SIGFPE, sighandler);\n}\n";

// Whole reads and writes; a stream that breaks ends the bridge process.
const char kHelpers[] =
    "\n/* Every byte or the end of the bridge process: a stream that broke\n"
    "   cannot be read further. */\n"
    "#define QKB_MAXLEN 268435456UL\n\n"
    "/* The wire's descriptors, in and out: 0 and 1 unless the bridge program\n"
    "   moves the wire elsewhere (it sets these after loading the library), so\n"
    "   that what the library itself reads or prints never meets the wire. */\n"
    "int qkbridge_wire[2] = {0, 1};\n\n"
    "static void qkb_read(void *to, unsigned long n)\n{\n"
    "   char *p = (char *)to;\n"
    "   while (n > 0) {\n"
    "      ssize_t k = read(qkbridge_wire[0], p, n);\n"
    "      if (k <= 0) _exit(1);\n"
    "      p += k;\n"
    "      n -= (unsigned long)k;\n"
    "   }\n}\n\n"
    "static void qkb_write(const void *from, unsigned long n)\n{\n"
    "   const char *p = (const char *)from;\n"
    "   while (n > 0) {\n"
    "      ssize_t k = write(qkbridge_wire[1], p, n);\n"
    "      if (k <= 0) _exit(1);\n"
    "      p += k;\n"
    "      n -= (unsigned long)k;\n"
    "   }\n}\n\n"
    "/* The answer is gathered and written at once: the parent wakes once. */\n"
    "static char *qkb_out;\n"
    "static unsigned long qkb_outn, qkb_outcap;\n"
    "static void qkb_put(const void *from, unsigned long n)\n{\n"
    "   if (n > qkb_outcap - qkb_outn) {\n"
    "      unsigned long cap = qkb_outcap ? qkb_outcap : 256;\n"
    "      while (cap - qkb_outn < n) {\n"
    "         if (cap > QKB_MAXLEN * 16) _exit(1);\n"
    "         cap *= 2;\n"
    "      }\n"
    "      char *p = (char *)realloc(qkb_out, cap);\n"
    "      if (!p) _exit(1);\n"
    "      qkb_out = p;\n"
    "      qkb_outcap = cap;\n"
    "   }\n"
    "   memcpy(qkb_out + qkb_outn, from, n);\n"
    "   qkb_outn += n;\n}\n\n"
    "static void qkb_flush(void)\n{\n"
    "   qkb_write(qkb_out, qkb_outn);\n"
    "   qkb_outn = 0;\n}\n\n"
    "/* The bridge program's answer to a name found, sent with the wrapper's. */\n"
    "void qkbridge_answer(int code)\n{\n"
    "   qkb_put(&code, sizeof(code));\n}\n\n"
    "static void *qkb_alloc(unsigned long n, unsigned long size)\n{\n"
    "   void *p = calloc(n ? n : 1, size);\n"
    "   if (!p) _exit(1);\n"
    "   return p;\n}\n";

// One wrapper; false after reporting a refused function.
bool wrapper(QKJournal *jnl, const EFNBRFUNC &f, bool catchsignals, std::string &s) {
    // The name is taken by its length, so it needs no terminating null; a negative length gives an
    // empty name.
    const std::string name(f.name ? f.name : "", static_cast<size_t>(f.namelen > 0 ? f.namelen : 0));
    const auto nl = static_cast<int64_t>(name.size());
    // A result crosses the wire as one fixed-size value with no count before it, so there is no
    // way to carry what a pointer refers to.
    if (f.ret.mod & (kPtr | kPtr2) || f.ret.code == kString) {
        say(jnl, QK_LVL_ERROR,
            U"%1zThe PROTO procedure does not support pointer return values from bridged functions. Bridged "
            U"function %.*hS will not be saved.",
            nl, name.data());
        return false;
    }
    // Refused without a message of its own; efn_bridgefile still reports its general one.
    if (f.ret.code != kVoid && !accepted(f.ret)) return false;
    // Every argument is checked before anything is appended to s, so a refusal leaves s holding
    // only whole wrappers.
    for (int i = 0; i < f.nargs; i++) {
        const EFNBRTYPE &t = f.args[i].type;
        if (t.mod & kPtr2) {
            say(jnl, QK_LVL_ERROR,
                U"%1zArgument number %d to bridged function %.*hS may not be a pointer to a pointer.", i + 1, nl,
                name.data());
            return false;
        }
        if (!accepted(t)) {
            say(jnl, QK_LVL_ERROR,
                U"%1zArgument number %d to bridged function %.*hS must be of type double, int, long, or char (though "
                U"it may be unsigned, const and/or a pointer to those types).",
                i + 1, nl, name.data());
            return false;
        }
    }
    const bool value = f.ret.code != kVoid;
    // The wrapped function, declared before its call.
    s += "\n" + decl(f.ret) + name + "(";
    for (int i = 0; i < f.nargs; i++) {
        const EFNBRTYPE &t = f.args[i].type;
        // A const double pointer named x becomes "const double *x". Const appears only in this
        // prototype, since the local of the same name must be writable for qkb_read.
        s += (i ? ", " : "") + std::string((t.mod & kConst) ? "const " : "") + decl(t) + argname(f.args[i], i + 1);
    }
    s += std::string(f.nargs ? "" : "void") + ");\n\n";
    bool pointers = false;
    for (int i = 0; i < f.nargs; i++) pointers = pointers || pointer(f.args[i].type);
    // len is declared only when some pointer argument will use it. rc is an int because the return
    // code takes four bytes on the wire.
    s += "void " + name + "_T(void)\n{\n" + (pointers ? "   unsigned long len;\n" : "") + "   int rc=0;\n";
    for (int i = 0; i < f.nargs; i++) {
        const EFNBRTYPE &t = f.args[i].type;
        const std::string a = argname(f.args[i], i + 1);
        s += "   " + decl(t) + a + (pointer(t) ? " = NULL" : " = 0") + ";\n";
        // The companion a_n holds the room of the array in elements, which can exceed the count
        // that was read into len.
        if (pointer(t)) s += "   unsigned long " + a + "_n = 0;\n";
    }
    if (value) s += "   " + decl(f.ret) + "ret;\n";
    // In declaration order: an input's count and values, an output
    // pointer's count alone (the room the caller's argument has, which the
    // prototype cannot declare).  An output keeps room for its first
    // dimension when that is larger.
    s += "\n   /* Read inputs and the room of outputs */\n";
    // The parent sends the arguments in declaration order with nothing to mark them, so one read
    // too many or too few would shift all that follow.
    for (int i = 0; i < f.nargs; i++) {
        const EFNBRTYPE &t = f.args[i].type;
        const bool in = input(t);
        // An output-only argument passed by value has neither data nor room on the wire; its local
        // keeps the 0 it was declared with.
        if (!in && !pointer(t)) continue;
        const std::string a = argname(f.args[i], i + 1), T = tname(t);
        if (!pointer(t)) {
            s += "   qkb_read(&" + a + ", sizeof(" + a + "));\n";
            continue;
        }
        const std::string dim = std::to_string(t.dim1 > 0 ? t.dim1 : 0);
        s += "   qkb_read(&len, sizeof(len));\n";
        // The bound comes before the allocation and limits the count to 268435456 elements, at
        // most 2 GiB of 8-byte values.
        s += "   if (len > QKB_MAXLEN) _exit(1);\n";
        s += "   " + a + "_n = len;\n";
        // With dim1 10 and a count of 3, ten elements are allocated and at most three are read;
        // calloc leaves the rest zero.
        if (output(t) && t.dim1 > 0) s += "   if (" + a + "_n < " + dim + "UL) " + a + "_n = " + dim + "UL;\n";
        // Character data gets one element more. The memory is zeroed, so text that fills its whole
        // count still ends in a null when the function sees it.
        s += "   " + a + " = (" + decl(t) + ")qkb_alloc(" + a + "_n" + (character(t) ? " + 1" : "") + ", sizeof(" +
             T + "));\n";
        // Reads len elements, not a_n: the parent sent only that many, and waiting for more would
        // block. An output-only pointer brings its count alone.
        if (in) s += "   qkb_read(" + a + ", len*sizeof(" + T + "));\n";
    }
    s += "\n   /* Run function " + name + " */\n";
    // setjmp returns 0 at first, which runs the call; a caught signal returns here a second time
    // with 1 and takes the else branch.
    if (catchsignals) s += "   if (0 == setjmp( env_buffer )) {\n   ";
    s += std::string("   ") + (value ? "ret = " : "") + name + "(";
    for (int i = 0; i < f.nargs; i++) s += (i ? ", " : "") + argname(f.args[i], i + 1);
    s += ");\n";
    // The -1 is EFN_BRIDGE_RC_SIGNAL. The wrapper returns straight after it because nothing may
    // follow a nonzero code on the wire.
    if (catchsignals)
        s += "   }\n   else {\n      rc = -1;\n      qkb_put(&rc, sizeof(rc));\n      qkb_flush();\n      return;\n   }\n";
    // qkb_put only gathers bytes, behind any name answer already waiting; the single qkb_flush
    // after the last output sends them together.
    s += "\n   /* Send back outputs */\n   qkb_put(&rc, sizeof(rc));\n";
    if (value) s += "   qkb_put(&ret, sizeof(ret));\n";
    for (int i = 0; i < f.nargs; i++) {
        const EFNBRTYPE &t = f.args[i].type;
        if (!output(t)) continue;
        const std::string a = argname(f.args[i], i + 1);
        if (!pointer(t)) {
            s += "   qkb_put(&" + a + ", sizeof(" + a + "));\n";
            continue;
        }
        // Text goes back up to its null, bounded by its room: "abc" in a room of 20 sends 3. Other
        // types have no end mark, so their whole room is sent.
        s += character(t) ? "   len = strnlen(" + a + ", " + a + "_n);\n" : "   len = " + a + "_n;\n";
        s += "   qkb_put(&len, sizeof(len));\n";
        s += "   if (len > 0) qkb_put(" + a + ", len*sizeof(" + tname(t) + "));\n";
    }
    s += "   qkb_flush();\n";
    s += "\n   /* Free allocated memory */\n";
    // qkb_put has copied the values, so the arrays are no longer needed.
    for (int i = 0; i < f.nargs; i++) {
        if (!pointer(f.args[i].type)) continue;
        const std::string a = argname(f.args[i], i + 1);
        s += "   if (" + a + ") free(" + a + ");\n";
    }
    s += "}\n\n";
    return true;
}

}  // namespace

// Builds the text in a string and hands over a malloc'd copy, which C callers can free. Null
// result pointers also give 2.
extern "C" int efn_bridgetext(QKJournal *jnl, const EFNBRFUNC *funcs, int64_t nfuncs, int catchsignals, char **text,
                              int64_t *len) {
    if (!text || !len) return 2;
    *text = nullptr;
    *len = 0;
    std::string s;
    int rc = 0;
    try {
        s = kPreamble;
        if (catchsignals) s += kSignals;
        s += kHelpers;
        s += "\n";
        // With no functions the text still holds the preamble and helpers.
        for (int64_t i = 0; funcs && i < nfuncs; i++) {
            if (!funcs[i].bridge) continue;
            // The first refusal ends the loop, but the text so far is still returned along with
            // code 1.
            if (!wrapper(jnl, funcs[i], catchsignals != 0, s)) {
                rc = 1;
                break;
            }
        }
    } catch (const std::bad_alloc &) {
        // No exception may leave a C function; the results are still null and 0 here.
        return 2;
    }
    *text = static_cast<char *>(std::malloc(s.size() + 1));
    if (!*text) return 2;
    std::memcpy(*text, s.c_str(), s.size() + 1);
    *len = static_cast<int64_t>(s.size());
    return rc;
}

// Settles the target path, builds the whole text, then writes it.
extern "C" int efn_bridgefile(GCMP *ctx, QKJournal *jnl, const char *path, const EFNBRFUNC *funcs, int64_t nfuncs,
                              int catchsignals) {
    auto unable = [&] {
        say(jnl, QK_LVL_ERROR, U"%1zUnable to write wrappers for PROC option BRIDGEFILE.");
        return 1;
    };
    if (!path || !*path) return unable();
    std::string target(path);
    if (ctx && cmpLockDown(ctx)) {
        // The canonical directory is checked and written to.
        const size_t slash = target.rfind('/');
        // "out/b.c" splits into "out" and "b.c", "/b.c" into "/" and "b.c", and a bare "b.c" is
        // placed in ".".
        const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
        const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
        char real[PATH_MAX + 1];
        std::u32string wide;
        // An empty base means the path ended in a slash. Only the directory is resolved, and it
        // must exist, while the file itself may be new.
        if (base.empty() || !realpath(dir.c_str(), real)) {
            say(jnl, QK_LVL_ERROR, U"%1zUnable to write to bridge file.");
            return 1;
        }
        const std::string canon(real);
        wide.assign(canon.begin(), canon.end());
        if (!cmpLockDownPath(ctx, jnl, reinterpret_cast<const QKChar *>(wide.data()),
                             static_cast<int64_t>(wide.size()))) {
            say(jnl, QK_LVL_ERROR, U"%1zUnable to write to bridge file.");
            return 1;
        }
        // Opening the path as given could resolve differently from the directory just checked.
        target = canon + "/" + base;
    }
    char *text = nullptr;
    int64_t len = 0;
    // Generated before the open, whose O_TRUNC empties an existing file: running out of memory
    // leaves that file as it was.
    const int rc = efn_bridgetext(jnl, funcs, nfuncs, catchsignals, &text, &len);
    if (rc == 2) return unable();
    const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::free(text);
        say(jnl, QK_LVL_ERROR, U"%1zUnable to write to bridge file.");
        return 1;
    }
    int64_t done = 0;
    bool failed = false;
    // write may take only part of the text, so the loop continues from done; an interrupted call
    // is simply repeated.
    while (done < len) {
        const ssize_t k = write(fd, text + done, static_cast<size_t>(len - done));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            failed = true;
            break;
        }
        done += k;
    }
    std::free(text);
    // Some file systems report a failed write only at close.
    if (close(fd) != 0) failed = true;
    // A refused function gives 1 here although the wrappers before it have been written.
    return failed || rc ? unable() : 0;
}
