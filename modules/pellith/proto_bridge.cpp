// proto_bridge.cpp - the bridge file of BRIDGEFILE=: C source with one
// wrapper per bridged function, the child side of the external-library
// bridge.  For each call the wrapper reads the arguments that carry the
// input kind from descriptor 0 (a pointer as an unsigned long count and
// that many elements, a scalar as its bytes), calls the function, and
// writes to descriptor 1 the int return code, the result, and the arguments
// that carry the output kind (UPDATE arguments go both ways).
//
// The file declares every bridged function (its prototype) before the
// wrappers; reads and writes loop until every byte moved; counts are
// bounded; an output pointer has room for its declared dimension (one
// element without one, a 4096-byte string for a char output).  The path
// passes the lock-down check and is opened without following a symbolic
// link.
#include "modules/pellith/proto_bridge.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "base/client/qkclient.h"
#include "base/lockdown.h"
#include "modules/common/mcn.h"

namespace proto {

namespace {

constexpr const char *kFailed = "%1zUnable to write wrappers for PROC option BRIDGEFILE.";

const char *bridgeType(int32_t code) {
    switch (code) {
    case kVoid: return "void";
    case kDouble: return "double";
    case kChar: case kString: return "char";
    case kInt: return "int";
    case kLong: return "long";
    default: return nullptr;
    }
}

bool isPtr(const Item &t) { return (t.mod[0] & kPtr) || t.type == kString; }

std::string decl(const Item &t) {
    std::string s = (t.mod[0] & kUnsigned) ? "unsigned " : "";
    s += bridgeType(t.type);
    s += " ";
    if (isPtr(t)) s += "*";
    if (t.mod[0] & kPtr2) s += "*";
    return s;
}

const char *kHelpers =
    "static int qkb_read(void *to, size_t n) {\n"
    "   char *p = (char *)to;\n"
    "   while (n > 0) { ssize_t k = read(0, p, n); if (k <= 0) return -1; p += k; n -= (size_t)k; }\n"
    "   return 0;\n"
    "}\n\n"
    "static int qkb_write(const void *from, size_t n) {\n"
    "   const char *p = (const char *)from;\n"
    "   while (n > 0) { ssize_t k = write(1, p, n); if (k <= 0) return -1; p += k; n -= (size_t)k; }\n"
    "   return 0;\n"
    "}\n\n"
    "/* The most elements one value may carry. */\n"
    "#define QKB_MAXLEN 16777216UL\n\n";

// The wrapper of one bridged function, or "" after its refusal message.
std::string wrapper(const Decl &f, bool catchsignals, bool &refused) {
    refused = true;
    if (f.ret.mod[0] & (kPtr | kPtr2)) {
        hostLogMessage("%1zThe PROTO procedure does not support pointer return values from bridged functions. "
                       "Bridged function %.*s will not be saved.",
                       static_cast<int>(f.name.size()), f.name.c_str());
        return "";
    }
    for (size_t i = 0; i < f.items.size(); i++) {
        const Item &a = f.items[i];
        if (a.mod[0] & kPtr2) {
            hostLogMessage("%1zArgument number %d to bridged function %.*s may not be a pointer to a pointer.",
                           static_cast<int>(i + 1), static_cast<int>(f.name.size()), f.name.c_str());
            return "";
        }
        if (!bridgeType(a.type) || a.type == kVoid) {
            hostLogMessage("%1zArgument number %d to bridged function %.*s must be of type double, int, long, or char "
                           "(though it may be unsigned, const and/or a pointer to those types).",
                           static_cast<int>(i + 1), static_cast<int>(f.name.size()), f.name.c_str());
            return "";
        }
    }
    if (!bridgeType(f.ret.type)) return "";
    refused = false;
    auto argName = [](const Item &a, size_t i) { return a.name.empty() ? "A" + std::to_string(i) : a.name; };
    std::string w = "void " + f.name + "_T(void)\n{\n   unsigned long len = 0;\n   int rc=0;\n";
    for (size_t i = 0; i < f.items.size(); i++) {
        const Item &a = f.items[i];
        w += "   " + decl(a) + argName(a, i) + (isPtr(a) ? " = NULL" : "") + ";\n";
        if (isPtr(a)) w += "   unsigned long len_" + std::to_string(i) + " = 0;\n";
    }
    const bool hasret = f.ret.type != kVoid;
    if (hasret) w += "   " + decl(f.ret) + "ret;\n";
    w += "\n   /* Read inputs */\n";
    for (size_t i = 0; i < f.items.size(); i++) {
        const Item &a = f.items[i];
        if (!(a.mod[1] & kInput)) continue;
        const std::string n = argName(a, i), t = bridgeType(a.type);
        if (isPtr(a)) {
            const bool chr = a.type == kChar || a.type == kString;
            w += "   if (qkb_read(&len, sizeof(len)) || len > QKB_MAXLEN) return;\n";
            if (chr) {
                const std::string room = a.dim1 > 0 ? std::to_string(a.dim1) : "4096";
                w += "   " + n + " = (char *)calloc((len > " + room + " ? len : " + room + ") + 1, 1);\n";
            } else {
                const std::string room = a.dim1 > 0 ? std::to_string(a.dim1 * (a.dim2 > 0 ? a.dim2 : 1)) : "1";
                w += "   " + n + " = (" + decl(a) + ")calloc(len > " + room + " ? len : " + room + ", sizeof(" + t +
                     "));\n";
            }
            w += "   if (!" + n + ") return;\n";
            w += "   if (len > 0 && qkb_read(" + n + ", len*sizeof(" + t + "))) return;\n";
            w += "   len_" + std::to_string(i) + " = len;\n";
        } else {
            w += "   if (qkb_read(&" + n + ", sizeof(" + n + "))) return;\n";
        }
    }
    w += "\n   /* Room for outputs that are not inputs: the declared dimension */\n";
    for (size_t i = 0; i < f.items.size(); i++) {
        const Item &a = f.items[i];
        if (!isPtr(a) || (a.mod[1] & kInput) || !(a.mod[1] & kOutput)) continue;
        const std::string n = argName(a, i), t = bridgeType(a.type);
        const bool chr = a.type == kChar || a.type == kString;
        const std::string room = a.dim1 > 0 ? std::to_string(a.dim1 * (a.dim2 > 0 ? a.dim2 : 1)) : chr ? "4096" : "1";
        w += "   " + n + " = (" + decl(a) + ")calloc(" + room + (chr ? " + 1" : "") + ", sizeof(" + t + "));\n";
        w += "   if (!" + n + ") return;\n";
    }
    w += "\n   /* Run function " + f.name + " */\n";
    if (catchsignals) w += "   if (0 == setjmp( env_buffer )) {\n   ";
    w += std::string("   ") + (hasret ? "ret = " : "") + f.name + "(";
    for (size_t i = 0; i < f.items.size(); i++) w += (i ? ", " : "") + argName(f.items[i], i);
    w += ");\n";
    if (catchsignals)
        w += "   }\n   else {\n      rc = -1;\n      qkb_write(&rc, sizeof(rc));\n      return;\n   }\n";
    w += "\n   /* Send back outputs */\n   qkb_write(&rc, sizeof(rc));\n";
    if (hasret) w += "   qkb_write(&ret, sizeof(ret));\n";
    for (size_t i = 0; i < f.items.size(); i++) {
        const Item &a = f.items[i];
        if (!(a.mod[1] & kOutput)) continue;
        const std::string n = argName(a, i), t = bridgeType(a.type);
        if (isPtr(a)) {
            const bool chr = a.type == kChar || a.type == kString;
            if (chr)
                w += "   len = " + n + " ? strlen(" + n + ") : 0;\n";
            else if (a.mod[1] & kInput)
                w += "   len = len_" + std::to_string(i) + ";\n";
            else
                w += "   len = " + (a.dim1 > 0 ? std::to_string(a.dim1 * (a.dim2 > 0 ? a.dim2 : 1)) : std::string("1")) +
                     ";\n";
            w += "   qkb_write(&len, sizeof(len));\n";
            w += "   if (len > 0) qkb_write(" + n + ", len*sizeof(" + t + "));\n";
        } else {
            w += "   qkb_write(&" + n + ", sizeof(" + n + "));\n";
        }
    }
    w += "\n   /* Free allocated memory */\n   (void)len;\n";
    for (size_t i = 0; i < f.items.size(); i++)
        if (isPtr(f.items[i])) w += "   if (" + argName(f.items[i], i) + ") free(" + argName(f.items[i], i) + ");\n";
    w += "}\n\n";
    return w;
}

// Opens the file for writing when the lock-down rules admit its path; no
// symbolic link is followed.  -1 on refusal or failure.
int openChecked(const std::string &path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    char real[PATH_MAX];
    if (base.empty() || !realpath(dir.c_str(), real)) return -1;
    const std::string canon = std::string(real) + (std::strcmp(real, "/") == 0 ? "" : "/") + base;
    std::u32string wide(canon.begin(), canon.end());
    QKHandle *h = Exported_QKHandle;
    QKJournalParams jp{};
    jp.size = sizeof jp;
    QKJournal *jnl = h && h->createJournal
                         ? h->createJournal(h, &jp, nullptr, reinterpret_cast<const QKChar *>(U"BRIDGEWRAP"))
                         : nullptr;
    const int allowed = cmpLockDownPath(nullptr, jnl, reinterpret_cast<const QKChar *>(wide.data()),
                                        static_cast<int64_t>(wide.size()));
    if (jnl) jnl->destroy(jnl);
    if (!allowed) return -1;
    return ::open(canon.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
}

bool writeAll(int fd, const std::string &t) {
    size_t done = 0;
    while (done < t.size()) {
        ssize_t k = ::write(fd, t.data() + done, t.size() - done);
        if (k <= 0) return false;
        done += static_cast<size_t>(k);
    }
    return true;
}

}  // namespace

int proto_writebridge(const State &s) {
    if (s.opt.bridgefile.empty()) {
        hostLogMessage(kFailed);
        return 1;
    }
    const int fd = openChecked(s.opt.bridgefile);
    if (fd < 0) {
        hostLogMessage("%1zUnable to write to bridge file.");
        return 1;
    }
    std::string text = "#include <stdlib.h>\n#include <string.h>\n#include <unistd.h>\n";
    if (s.opt.catchsignals)
        text += "#include <setjmp.h>\n#include <signal.h>\n\njmp_buf env_buffer;\n\nvoid sighandler(int);\n\n"
                "void sighandler(int signum) {\n   longjmp(env_buffer, 1);\n}\n\nvoid setupSignals(void) {\n"
                "   signal(SIGSEGV, sighandler);\n   signal(SIGINT, sighandler);\n   signal(SIGILL, sighandler);\n"
                "   signal(SIGBUS, sighandler);\n   signal(SIGSYS, sighandler);\n   signal(SIGABRT, sighandler);\n"
                "   signal(SIGFPE, sighandler);\n}\n\n";
    text += "\n";
    text += kHelpers;
    bool failed = false;
    std::string declarations, wrappers;
    for (const Decl *f : s.listOrder()) {
        if (!f->bridge || f->global) continue;
        bool refused = false;
        std::string w = wrapper(*f, s.opt.catchsignals, refused);
        if (refused) {
            failed = true;
            break;
        }
        for (const std::string &l : prototypeLines(*f, false)) declarations += l + "\n";
        wrappers += w;
    }
    text += "/* The bridged functions */\n" + declarations + "\n" + wrappers;
    if (!writeAll(fd, text)) failed = true;
    if (::close(fd) != 0) failed = true;
    if (failed) hostLogMessage(kFailed);
    return failed ? 1 : 0;
}

}  // namespace proto
