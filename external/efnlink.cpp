// Load modules of prototype packages: where a LINK module may be loaded from
// (the compile option PROTOLIBS=(T:F:item:...) and the lock-down policy),
// loading it, binding functions to its symbols, and unloading.
//
// A module is only ever loaded from a place that was checked: a module
// named with a directory is loaded by the canonical path of the file that
// passed the checks (opened without following a final symbolic link, and
// loaded through that open file), so a link swapped in after the check is
// not followed.  Under lock-down every module needs a directory that
// PROTOLIBS lists and the lock-down policy admits; a bare name, which only
// the system's own search would resolve, is refused.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/client/qkclient.h"
#include "base/lockdown.h"
#include "external/efnmodel.h"
#include "runtime/cmpfunc.h"

// The compiler module's build: the job's OPTIONS PROTOLIBS= (length, or -1
// when not set).  Absent from libquelix.so, where the compile option rules.
extern "C" int64_t cmpproto_sysoption(char *buf, int64_t size) __attribute__((weak));

namespace {

constexpr size_t kNameMax = 32;
constexpr size_t kListMax = 4096;
constexpr size_t kPathMax = 260;
constexpr QKStatus kLoadSystem = 0x80FFC99Bu, kLoadPath = 0x80FFC99Cu, kLoadExt = 0x80FFC99Du, kNoLoad = 0x80FFC99Eu;
constexpr QKStatus kNone = 0x80FFC9FDu, kNotAlone = 0x80FFC9FEu;
enum : unsigned { kGiven = 0x02, kOsPaths = 0x04, kQorPaths = 0x08, kNoneFlag = 0x10 };

QKJournal *journal(GCMP *ctx) { return ctx ? ctx->errjnl : nullptr; }

// A message of this file's own, formatted here and written as one text.
template <class... A>
void say(QKJournal *j, int level, const char *fmt, A... args) {
    if (!j) return;
    char buf[2048];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    if (n < 0) return;
    const size_t len = static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1;
    static const char32_t kError[] = U"%1z%.*hS", kWarning[] = U"%2z%.*hS", kNote[] = U"%3z%.*hS";
    const char32_t *head = level == QK_LVL_ERROR ? kError : level == QK_LVL_WARNING ? kWarning : kNote;
    qklMessageToJnl(j, level, reinterpret_cast<const QKChar *>(head), 8, static_cast<int64_t>(len), buf);
}

void status(QKJournal *j, int level, QKStatus code, std::string_view a = {}) {
    if (j) qklStatusToJnl(j, level, code, static_cast<int64_t>(a.size()), a.data());
}

std::string canonical(const std::string &p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

CMPSTATE *mainstate(GCMP *ctx) { return ctx->outer ? ctx->outer : ctx->cs; }

void *open_checked(const std::string &path) { return efn_openChecked(path.c_str()); }

// What the locations allow, in order: the checked directory by its
// canonical path, the system's search, the deliverables' folder.  Under
// lock-down only a listed directory the policy admits.  The module form
// (job option PROTOLIBS=) writes its own texts; fromdefault: the option was
// not set and the default QOR_PATHS stands.  ctx may be null or a
// policy context (the PROTO step binds modules without a compiler); messages go to jnl.
int bind_module(GCMP *ctx, QKJournal *jnl, EFNLINK *link, unsigned flags, const std::string &candir, const std::string &image,
                const std::string &value, bool quiet, bool moduleform, bool fromdefault) {
    static const char kNotValid[] =
        "The path to the load module '%s' specified in the LINK statement is not a valid path. Use the PROTOLIBS "
        "option or the LOCKDOWN PATH statement to specify the path to load modules.";
    if (!(flags & (kNoneFlag | kOsPaths | kQorPaths | kGiven))) {
        say(jnl, QK_LVL_ERROR, kNotValid, quiet ? "<path>" : value.c_str());
        return 1;
    }
    if (cmpLockDown(ctx)) {
        // Only a listed directory that the policy admits; never a search.
        if (moduleform && (fromdefault || !(flags & kGiven))) {
            say(jnl, QK_LVL_ERROR, "In LOCKDOWN mode, the PROTOLIBS option must contain a physical path matching a "
                                   "path in the LOCKDOWN path list.");
            return 1;
        }
        if (!(flags & kNoneFlag)) {
            std::u32string wide(candir.begin(), candir.end());
            if (!(flags & kGiven) || candir.empty() ||
                !cmpLockDownPath(ctx, jnl, reinterpret_cast<const QKChar *>(wide.data()),
                                 static_cast<int64_t>(wide.size()))) {
                say(jnl, QK_LVL_ERROR, kNotValid, quiet ? "<path>" : value.c_str());
                return 1;
            }
            flags = kGiven;
        }
    }
    if (flags & kNoneFlag) {
        status(jnl, QK_LVL_ERROR, (flags & (kGiven | kOsPaths | kQorPaths)) ? kNotAlone : kNone);
        return 1;
    }
    auto note = [&](QKStatus code, int msg, const char *where) {
        if (quiet) return;
        if (moduleform) say(jnl, QK_LVL_NOTE, "'%s' loaded from %s. [673/%d]", image.c_str(), where, msg);
        else status(jnl, QK_LVL_NOTE, code, image);
    };
    void *h = nullptr;
    if ((flags & kGiven) && !candir.empty()) {
        const std::string file = canonical(candir + "/" + image);
        // The file itself must still lie in the checked directory.
        if (!file.empty() && file.compare(0, candir.size() + 1, candir + "/") == 0 &&
            file.find('/', candir.size() + 1) == std::string::npos)
            h = open_checked(file);
        if (h) note(kLoadPath, 494, "the specified path");
    }
    if (!h && (flags & kOsPaths) && image.find('/') == std::string::npos) {
        h = dlopen(image.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (h) note(kLoadSystem, 493, "the operating system paths");
    }
    if (!h && (flags & kQorPaths)) {
        const char *mods = std::getenv("QK_MODULE_DIR");
        const std::string base = mods ? canonical(mods) : std::string();
        if (!base.empty()) {
            const std::string file = canonical(base + "/" + image);
            if (!file.empty() && file.compare(0, base.size() + 1, base + "/") == 0) h = open_checked(file);
        }
        if (h) note(kLoadExt, 495, "the product paths");
    }
    if (!h) {
        if (moduleform) say(jnl, QK_LVL_ERROR, "Unable to load the module '%s'. [673/492]", image.c_str());
        else status(jnl, QK_LVL_ERROR, kNoLoad, image);
        return 1;
    }
    link->module = h;
    return 0;
}

// The job option's items (the compiler module's form): a value that starts
// with "(" or a quote is a list whose items commas and blanks separate
// (quoted items unquoted, doubled quotes made single; 32 items at most);
// any other value is one item.  False when a quoted item does not end.
bool split_items(std::string_view v, std::vector<std::string> &items) {
    items.clear();
    if (v.empty()) {
        items.emplace_back();
        return true;
    }
    if (v[0] != '(' && v[0] != '\'' && v[0] != '"') {
        items.emplace_back(v.substr(0, 255));
        return true;
    }
    std::string w(v);
    for (char &c : w)
        if (c == ',') c = ' ';
    if (w[0] == '(') w = w.size() >= 2 ? w.substr(1, w.size() - 2) : std::string();
    size_t i = 0;
    while (i < w.size()) {
        while (i < w.size() && w[i] == ' ') i++;
        if (i >= w.size()) break;
        std::string item;
        if (w[i] == '\'' || w[i] == '"') {
            const char q = w[i++];
            bool closed = false;
            while (i < w.size()) {
                if (w[i] == q) {
                    if (i + 1 < w.size() && w[i + 1] == q) {
                        item += q;
                        i += 2;
                        continue;
                    }
                    closed = true;
                    i++;
                    break;
                }
                item += w[i++];
            }
            if (!closed) return false;
        } else {
            while (i < w.size() && w[i] != ' ') item += w[i++];
        }
        if (items.size() < 32) items.push_back(item.substr(0, 255));
    }
    return true;
}

// The compiler module's binding of a module under the job option.
int module_form(GCMP *ctx, QKJournal *jnl, EFNLINK *link, const std::string &value, const std::string &image,
                const std::string &candir, bool quiet) {
    std::vector<char> buf(kListMax + 2);
    const int64_t n = cmpproto_sysoption(buf.data(), static_cast<int64_t>(buf.size()));
    if (n > static_cast<int64_t>(kListMax)) {
        say(jnl, QK_LVL_ERROR, "The PROTOLIBS option value starting with '%.1024s' exceeds %i characters.",
            std::string(buf.data(), 1024).c_str(), static_cast<int>(kListMax));
        return 1;
    }
    const bool fromdefault = n < 0;
    const std::string text = fromdefault ? std::string("QOR_PATHS") : std::string(buf.data(), static_cast<size_t>(n));
    std::vector<std::string> items;
    if (!split_items(text, items)) items.clear();
    unsigned flags = 0;
    for (const std::string &item : items) {
        std::string up = item;
        for (char &c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (item.size() <= 9 && up == "NONE") flags |= kNoneFlag;
        else if (item.size() <= 9 && up == "OS_PATHS") flags |= kOsPaths;
        else if (item.size() <= 9 && up == "QOR_PATHS") flags |= kQorPaths;
        else if (!item.empty() && item.size() <= kPathMax) {
            const std::string c = canonical(item);
            if (!c.empty() && !candir.empty() && c == candir) flags |= kGiven;
        }
    }
    return bind_module(ctx, jnl, link, flags, candir, image, value, quiet, true, fromdefault);
}

// The parts of a LINK value: the image name (after the last "/" or "\\")
// and the canonical directory (empty without a directory part); false
// after reporting a value that cannot be loaded.
bool link_parts(QKJournal *jnl, const std::string &value, std::string &image, std::string &candir) {
    const size_t cut = value.find_last_of("/\\");
    image = cut == std::string::npos ? value : value.substr(cut + 1);
    const std::string dir = cut == std::string::npos ? std::string() : value.substr(0, cut == 0 ? 1 : cut);
    if (value.size() > kNameMax) {
        if (cmpproto_sysoption)
            say(jnl, QK_LVL_ERROR,
                "The value specified in the LINK statement, '%s', cannot be loaded because it is longer than %i bytes.",
                value.c_str(), static_cast<int>(kNameMax));
        else
            say(jnl, QK_LVL_ERROR,
                "The length of a path or image name in the LINK statement cannot exceed %i bytes.",
                static_cast<int>(kNameMax));
        return false;
    }
    candir.clear();
    if (!dir.empty() && (dir.size() > kPathMax || (candir = canonical(dir)).empty() || candir.size() > kPathMax)) {
        status(jnl, QK_LVL_ERROR, kNoLoad, image);
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

int efn_linkModule(GCMP *policy, QKJournal *jnl, int quiet, EFNLINK *link) {
    if (!link || !link->name.text || !cmpproto_sysoption) return 1;
    const std::string value(link->name.text, static_cast<size_t>(link->name.len));
    std::string image, candir;
    if (!link_parts(jnl, value, image, candir)) return 1;
    return module_form(policy, jnl, link, value, image, candir, quiet != 0);
}

int efn_loadModule(GCMP *ctx, EFNSTATE *st, EFNHDR *hdr, EFNLINK *link) {
    (void)hdr;
    if (!ctx || !ctx->cs || !link || !link->name.text) return 1;
    QKJournal *jnl = journal(ctx);
    const bool quiet = st && st->quiet;
    const std::string value(link->name.text, static_cast<size_t>(link->name.len));
    std::string image, candir;
    if (!link_parts(jnl, value, image, candir)) return 1;
    if (cmpproto_sysoption) return module_form(ctx, jnl, link, value, image, candir, quiet);
    CMPSTATE *cs = mainstate(ctx);
    const std::string_view list = cs->protolibs && cs->protolibslen > 0
                                      ? std::string_view(cs->protolibs, static_cast<size_t>(cs->protolibslen))
                                      : std::string_view();
    if (list.empty()) {
        status(jnl, QK_LVL_ERROR, kNoLoad, image);
        return 1;
    }
    if (list.size() > kListMax) {
        say(jnl, QK_LVL_ERROR, "The PROTOLIBS option value starting with '%.1024s' exceeds %i characters.",
            std::string(list.substr(0, 1024)).c_str(), static_cast<int>(kListMax));
        return 1;
    }
    // The head: T or F, ":", T or F, ":".
    for (int pos = 1; pos <= 4; pos++) {
        const char c = static_cast<size_t>(pos) <= list.size() ? list[pos - 1] : ' ';
        const bool ok = (pos % 2 == 1) ? (c == 'T' || c == 'F') : c == ':';
        if (ok) continue;
        if (pos % 2 == 1)
            say(jnl, QK_LVL_ERROR,
                "The PROTOLIBS option value has a bad character at position %i. The character '%c' was found "
                "where the character 'T' or 'F' was expected.",
                pos, c);
        else
            say(jnl, QK_LVL_ERROR,
                "The PROTOLIBS option value has a bad character at position %i. The character '%c' was found "
                "where the character '%c' was expected.",
                pos, c, ':');
        return 1;
    }
    unsigned flags = 0;
    size_t i = 4;
    while (i < list.size()) {
        while (i < list.size() && list[i] == ' ') i++;
        if (i >= list.size()) break;
        std::string item;
        const char q = list[i];
        if ((q == '\'' || q == '"') && list.find(q, i + 1) != std::string_view::npos) {
            const size_t end = list.find(q, i + 1);
            item = std::string(list.substr(i + 1, end - i - 1));
            i = list.find(':', end);
            i = i == std::string_view::npos ? list.size() : i + 1;
            const std::string c = item.size() < kListMax ? canonical(item) : std::string();
            if (!c.empty() && !candir.empty() && c == candir) flags |= kGiven;
            continue;
        }
        size_t end = list.find(':', i);
        if (end == std::string_view::npos) end = list.size();
        item = std::string(list.substr(i, end - i));
        while (!item.empty() && item.back() == ' ') item.pop_back();
        i = end + 1;
        std::string up = item;
        for (char &c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (up == "NONE") flags |= kNoneFlag;
        else if (up == "OS_PATHS") flags |= kOsPaths;
        else if (up == "QOR_PATHS") flags |= kQorPaths;
        else {
            say(jnl, QK_LVL_ERROR,
                "The PROTOLIBS option value has a bad keyword. The unquoted '%.1024s' value was found where the "
                "QOR_PATHS or OS_PATHS keyword was expected. For the PROTOLIBS option, enclose each path in quotes.",
                item.c_str());
            return 1;
        }
    }
    return bind_module(ctx, jnl, link, flags, candir, image, value, quiet, false, false);
}

// The entry point of an external function in its package's modules.
int efnload(CMPFUNC *f, GCMP *ctx) {
    auto *d = f ? static_cast<EFNDECL *>(f->user) : nullptr;
    if (!d || !(f->flags2 & CMPFN_F2_EXTERNC)) return 1;
    if (d->src) return 0;
    if (!d->hdr) return 1;
    if (d->hdr->version == 0) {
        // A package written before load modules carried their version: its
        // links cannot be trusted to name what the declarations describe.
        int n = static_cast<int>(sizeof d->hdr->regname);
        while (n > 0 && (d->hdr->regname[n - 1] == ' ' || d->hdr->regname[n - 1] == 0)) n--;
        say(journal(ctx), QK_LVL_ERROR,
            "Cannot load pre-Version 9.0 load modules. Must rerun PROC PROTO step for %.*s.", n, d->hdr->regname);
        return 1;
    }
    return efn_address(d) ? 0 : 1;
}

void efnunload(void *rec) {
    auto *st = static_cast<EFNSTATE *>(rec);
    if (!st) return;
    for (EFNPKG *p = st->pkgs; p; p = p->next)
        for (EFNHDR *h = p->first; h; h = h->next)
            for (int32_t i = 0; i < h->nlinks; i++)
                if (h->links[i].module && !h->links[i].nounload) {
                    dlclose(h->links[i].module);
                    h->links[i].module = nullptr;
                }
}

void efnterm(void *rec) {
    auto *st = static_cast<EFNSTATE *>(rec);
    if (!st) return;
    efnunload(st);
    if (st->imc) cmpimcDestroy(st->imc);
    st->imc = nullptr;
}

}  // extern "C"

// Loads the file at a canonical path through a descriptor opened without
// following a final symbolic link: a link put in place of the file after
// its path was checked is not followed.
extern "C" void *efn_openChecked(const char *path) {
    if (!path) return nullptr;
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat sb {};
    void *h = nullptr;
    if (fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode)) {
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        h = dlopen(proc.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    close(fd);
    return h;
}
