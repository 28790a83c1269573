// libtamblet.so: PROC TAMBLET, which starts a Java class through the
// kernel's external-program launcher.
//
//   PROC TAMBLET APP='class' (or APPLICATON='class') [LIBREFS] [DIRECT] [DEBUG];
//     JOPTION NAME='name' VALUE='value';      (JOPT is the same statement)
//     JOPTION NAME='name' FILE=dsname;        a data set: OLD_WORK.dsname without a library
//     PICKLIST NAME='text';                   the pick list (the last one counts)
//     JAR NAME='file';                        (JARFILE) accepted, not used
//
// The launch vector holds, each when it exists, QORROOT= (the environment
// value), CONFIG= (the system option), LIBREFS= (with LIBREFS: the data set
// QORUSER.librefs, a row per assigned library, the values of credential-like
// library options masked), CLASSNAME=, WORKLIBPATH= (the WORK
// library's folder), then one NAME=VALUE entry per option, at most 50
// entries in all (a WARNING counts those left out).  Return codes: 0 when
// the class was started (or there is no statement), 1012 when the
// statements are wrong, no launcher exists, the function viewer is asked on
// the release without it, or the launcher failed, 1016 when memory ran out.
#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "modules/common/mcn.h"
#include "qkedcm.h"
#include "qkproc.h"
#include "qkservices.h"

namespace {

constexpr int32_t kRcFailed = 1012;
constexpr int32_t kRcNoMem = 1016;
constexpr size_t kMaxEntries = 50;
// The one release in which the function viewer is not available.
constexpr char kNoViewerRelease[] = "9.04.01";
constexpr char kViewerClass[] = "ZundFunctionViewer";

struct Token {
    enum Kind { Word, Quoted, Punct, End } kind = End;
    std::string text; // a word upper-cased; a quoted string without its quotes
};

// The tokens of one statement: words, quoted strings ('' or "" doubled
// inside), "=", "(" and ")".  False for a quote that does not close.
bool tokenize(const std::string &s, std::vector<Token> &out) {
    for (size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            i++;
        } else if (c == '\'' || c == '"') {
            Token t{Token::Quoted, {}};
            size_t j = i + 1;
            for (;; j++) {
                if (j >= s.size()) return false;
                if (s[j] == c) {
                    if (j + 1 < s.size() && s[j + 1] == c) {
                        t.text += c;
                        j++;
                        continue;
                    }
                    break;
                }
                t.text += s[j];
            }
            out.push_back(t);
            i = j + 1;
        } else if (c == '=' || c == '(' || c == ')') {
            out.push_back({Token::Punct, std::string(1, c)});
            i++;
        } else {
            size_t j = i;
            while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j])) && s[j] != '=' && s[j] != '(' &&
                   s[j] != ')' && s[j] != '\'' && s[j] != '"')
                j++;
            Token t{Token::Word, s.substr(i, j - i)};
            out.push_back(t);
            i = j;
        }
    }
    return true;
}

std::string upper(std::string s) {
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A statement: its keyword, flags and NAME/VALUE/FILE operands.
struct Stmt {
    std::string keyword;
    std::string app, name, value, file;
    bool hasApp = false, hasName = false, hasValue = false, hasFile = false;
    bool librefs = false, direct = false, debug = false;
};

// Reads KEY=operand pairs and flags after the keyword; the error text, or
// "" when the statement is one of TAMBLET's.
std::string parse(const std::vector<Token> &t, size_t from, Stmt &st) {
    const bool proc = st.keyword == "TAMBLET";
    for (size_t i = from; i < t.size(); i++) {
        if (t[i].kind != Token::Word) return "unexpected '" + t[i].text + "'";
        const std::string key = upper(t[i].text);
        if (proc && (key == "LIBREFS" || key == "DIRECT" || key == "DEBUG")) {
            (key == "LIBREFS" ? st.librefs : key == "DIRECT" ? st.direct : st.debug) = true;
            continue;
        }
        const bool known = proc ? (key == "APP" || key == "APPLICATON")
                                : (key == "NAME" || ((st.keyword == "JOPTION" || st.keyword == "JOPT") &&
                                                     (key == "VALUE" || key == "FILE")));
        if (!known) return "unknown option " + key;
        if (i + 2 >= t.size() || t[i + 1].text != "=" || t[i + 1].kind != Token::Punct)
            return key + "= needs a value";
        const Token &v = t[i + 2];
        i += 2;
        if (key == "FILE") {
            // A data-set name: a name or a quoted string, optionally with ().
            if (v.kind == Token::Punct) return "FILE= needs a data-set name";
            st.file = v.text;
            st.hasFile = true;
            if (i + 2 < t.size() && t[i + 1].text == "(" && t[i + 2].text == ")") i += 2;
            continue;
        }
        if (v.kind != Token::Quoted) return key + "= needs a quoted string";
        if (key == "APP" || key == "APPLICATON") st.app = v.text, st.hasApp = true;
        else if (key == "NAME") st.name = v.text, st.hasName = true;
        else st.value = v.text, st.hasValue = true;
    }
    if ((st.keyword == "JOPTION" || st.keyword == "JOPT") && (!st.hasName || st.hasValue == st.hasFile))
        return "JOPTION takes NAME= with VALUE= or FILE=";
    if (st.keyword == "PICKLIST" && !st.hasName) return "PICKLIST takes NAME=";
    return {};
}

// The WORK library's folder, or "".
// The folder of a library (UTF-8), or empty when it is not assigned.
std::string libraryPath(const char *libref) {
    if (!mcn_khandle) return {};
    QKChar ref[8];
    size_t n = 0;
    for (; libref[n] && n < 8; n++) ref[n] = static_cast<QKChar>(static_cast<unsigned char>(libref[n]));
    QKChar buf[1100];
    size_t room = sizeof buf;
    QKSvcLibref rec{ref, n, buf, &room};
    if (mcn_khandle->service(mcn_khandle, QK_SVC_LIBREF, &rec, 0) != 0) return {};
    std::string out;
    for (size_t i = 0; i < room / sizeof(QKChar) && buf[i]; i++) {
        const uint32_t c = buf[i];
        if (c < 0x80) out += static_cast<char>(c);
        else if (c < 0x800) out += static_cast<char>(0xC0 | (c >> 6)), out += static_cast<char>(0x80 | (c & 0x3F));
        else if (c < 0x10000)
            out += static_cast<char>(0xE0 | (c >> 12)), out += static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                out += static_cast<char>(0x80 | (c & 0x3F));
        else
            out += static_cast<char>(0xF0 | (c >> 18)), out += static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F)), out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

std::string workPath() { return libraryPath("WORK"); }

// ---- the library list (LIBREFS) ----------------------------------------------

bool isOk(QKStatus st) { return st == 0 || st == QKEDCM_SUCCESS_INFO; }

std::u32string wide(const std::string &s) {
    std::u32string w;
    for (unsigned char c : s) w += static_cast<char32_t>(c);
    return w;
}

// Whether a library option names a credential: its value is not written.
bool secretName(std::string name) {
    for (char &c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char *w : {"PASSWORD", "PASSWD", "PWD", "SECRET", "TOKEN", "KEY", "CREDENTIAL", "AUTH"})
        if (name.find(w) != std::string::npos) return true;
    return false;
}

// The options of an assigned library, "NAME=VALUE" apart by blanks, the
// value of a credential-like name masked.
std::string libraryOptions(const char *libref) {
    std::string out;
    char name[256], value[1024];
    for (int32_t i = 0; hostSvc48_73(libref, i, name, int64_t{sizeof name}, value, int64_t{sizeof value}) == 0; i++) {
        if (!out.empty()) out += ' ';
        out += std::string(name) + "=" + (secretName(name) ? std::string("********") : std::string(value));
    }
    return out;
}

// The text of a column cut to its length.
std::string cut(const std::string &s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// Writes the assigned libraries (less the system's own) as the data set
// QORUSER.librefs, a row each: false when it cannot be written (the
// library QORUSER not assigned, the data set refused).
bool writeLibraryList() {
    const std::string folder = libraryPath("QORUSER");
    if (folder.empty()) {
        hostLogMessage("%2zTAMBLET LIBREFS: the library QORUSER is not assigned; no library list is passed.");
        return false;
    }
    auto *x = static_cast<QKEdcmInterface *>(
        mcn_khandle->loadExtension(mcn_khandle, reinterpret_cast<const QKChar *>(U"qkedcm"), 6, nullptr));
    if (!x) return false;
    QKEdcmHandle *env = nullptr, *dbc = nullptr, *stmt = nullptr;
    bool ok = isOk(x->allocEnv(x, &env)) && isOk(x->allocConnect(env, &dbc));
    if (ok) {
        const std::u32string wf = wide(folder);
        x->setConnectAttr(dbc, QKEDCM_ATTR_ACCESS_MODE, nullptr, 0);
        ok = isOk(x->setConnectAttr(dbc, QKEDCM_ATTR_PATH, wf.data(), static_cast<int64_t>(wf.size())));
        static constexpr char32_t kText[] = U"(DRIVER=BASE;CATALOG=BASE;schema=(name=BASE))";
        ok = ok && isOk(x->connect(dbc, reinterpret_cast<const QKChar *>(kText), sizeof kText / sizeof(char32_t) - 1)) &&
             isOk(x->allocStmt(dbc, &stmt));
    }
    auto run = [&](const std::string &sql) {
        const std::u32string w = wide(sql);
        return isOk(x->prepare(stmt, reinterpret_cast<const QKChar *>(w.data()), w.size()));
    };
    struct Column {
        const char *name;
        size_t length;
        const char *label;
    };
    static const Column kColumns[5] = {{"LIBNAME", 8, "Logical Library Name"},
                                       {"PATH", 256, "Full Pathname"},
                                       {"ENGNAME", 8, "Engine Name"},
                                       {"OPTIONS", 512, "Options"},
                                       {"COMPRESS", 8, "Compression"}};
    if (ok) {
        const std::u32string drop = wide("DROP TABLE \"librefs\"");
        const QKStatus st = x->execDirect(stmt, reinterpret_cast<const QKChar *>(drop.data()), drop.size());
        ok = isOk(st) || st == QKEDCM_E_NOTABLE;
    }
    if (ok) {
        std::string sql = "CREATE TABLE \"librefs\" (";
        for (int i = 0; i < 5; i++)
            sql += std::string(i ? ", " : "") + "\"" + kColumns[i].name + "\" CHAR(" + std::to_string(kColumns[i].length) +
                   ") LABEL ?";
        ok = run(sql + ")");
        int64_t lens[5];
        for (int i = 0; ok && i < 5; i++) {
            lens[i] = static_cast<int64_t>(std::strlen(kColumns[i].label));
            ok = isOk(x->bindParameter(stmt, static_cast<uint16_t>(i + 1), QKEDCM_C_CHAR, QKEDCM_SQL_CHAR,
                                       static_cast<uint64_t>(lens[i]), const_cast<char *>(kColumns[i].label), lens[i],
                                       &lens[i]));
        }
        ok = ok && isOk(x->execute(stmt));
    }
    static const char *const kPassedOver[] = {"QORHELP", "GISMAPS", "MAPS", "QORUSER", "MAPSQOR", "MAPSGFK"};
    if (ok) ok = run("INSERT INTO \"librefs\" VALUES (?, ?, ?, ?, ?)");
    int64_t cursor = 0;
    char ref[16];
    while (ok && hostSvc48_103(&cursor, ref, int64_t{sizeof ref}) == 0) {
        bool skip = false;
        for (const char *p : kPassedOver) skip = skip || std::strcmp(p, ref) == 0;
        if (skip) continue;
        char engine[16] = {};
        if (hostSvc212_50(ref, "", 16, engine, int64_t{sizeof engine}) != 0) std::strcpy(engine, "SQLITE");
        std::string eng(engine);
        while (!eng.empty() && eng.back() == ' ') eng.pop_back();
        std::string values[5] = {std::strcmp(ref, "WORK") == 0 ? "OLD_WORK" : ref, libraryPath(ref), eng,
                                 libraryOptions(ref), "NO"};
        int64_t lens[5];
        for (int i = 0; ok && i < 5; i++) {
            values[i] = cut(values[i], kColumns[i].length);
            lens[i] = static_cast<int64_t>(values[i].size());
            ok = isOk(x->bindParameter(stmt, static_cast<uint16_t>(i + 1), QKEDCM_C_CHAR, QKEDCM_SQL_CHAR,
                                       kColumns[i].length, values[i].data(), lens[i], &lens[i]));
        }
        ok = ok && isOk(x->execute(stmt));
    }
    if (dbc) {
        if (!ok) x->endTran(dbc, QKEDCM_ROLLBACK);
        if (stmt) x->freeHandle(stmt);
        if (!isOk(x->disconnect(dbc))) ok = false;
        x->freeHandle(dbc);
    }
    if (env) x->freeHandle(env);
    x->hdr.release(x);
    if (!ok) hostLogMessage("%2zTAMBLET LIBREFS: the data set QORUSER.librefs cannot be written; no library list is passed.");
    return ok;
}

// A JOPTION entry: NAME=VALUE, a FILE value qualified by OLD_WORK when it
// names no library.
std::string option(const Stmt &st) {
    if (!st.hasFile) return st.name + "=" + st.value;
    const std::string v = st.file.find('.') == std::string::npos ? "OLD_WORK." + st.file : st.file;
    return st.name + "=" + v;
}

// The class's last name part ("a.b.C" and "a/b/C" end in "C").
std::string lastPart(const std::string &cls) {
    const size_t p = cls.find_last_of("./");
    return p == std::string::npos ? cls : cls.substr(p + 1);
}

// A Java class name: parts of letters, digits, "_" and "$", none starting
// with a digit, joined by "." (or "/"); never empty, never an option.
bool javaClassName(const std::string &cls) {
    bool partStart = true;
    for (unsigned char c : cls) {
        if (c == '.' || c == '/') {
            if (partStart) return false;
            partStart = true;
            continue;
        }
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' || c >= 0x80;
        if (!letter && !(c >= '0' && c <= '9' && !partStart)) return false;
        partStart = false;
    }
    return !partStart;
}

int32_t step() {
    void *scanner = reinterpret_cast<void *>(hostSvc40_137());
    QKProcStmtOut out{};
    std::vector<Stmt> stmts;
    bool first = true;
    int kind;
    while ((kind = static_cast<int>(hostSvc40_189(scanner, &out))) != QKPROC_STMT_END && kind >= 0) {
        if (kind == QKPROC_STMT_OPTIONS) {
            hostSvc40_250(scanner, &out);
            continue;
        }
        const std::string text(out.text ? out.text : "", static_cast<size_t>(out.length > 0 ? out.length : 0));
        std::vector<Token> t;
        if (!tokenize(text, t)) {
            hostLogMessage("%1zTAMBLET: a quoted string does not end in: %s", text.c_str());
            return kRcFailed;
        }
        // The procedure statement begins with the procedure's name; the
        // others with their keyword.
        const size_t from = 1;
        Stmt st;
        if (first) {
            first = false;
            st.keyword = "TAMBLET";
        } else if (t.empty()) {
            continue;
        } else {
            st.keyword = upper(t[0].text);
        }
        if (st.keyword == "JARFILE") st.keyword = "JAR";
        if (st.keyword != "TAMBLET" && st.keyword != "JOPTION" && st.keyword != "JOPT" && st.keyword != "PICKLIST" &&
            st.keyword != "JAR") {
            hostLogMessage("%1zTAMBLET does not know the statement %s.", st.keyword.c_str());
            return kRcFailed;
        }
        const std::string err = parse(t, from, st);
        if (!err.empty()) {
            hostLogMessage("%1z%s statement: %s.", st.keyword.c_str(), err.c_str());
            return kRcFailed;
        }
        stmts.push_back(st);
    }
    if (stmts.empty()) return 0;
    const Stmt &proc = stmts[0];
    if (proc.app.empty()) {
        hostLogMessage("%1zTAMBLET needs APP= with the Java class to start.");
        return kRcFailed;
    }
    // The class is the launcher's operand: a name that began with "-" would
    // be read as one of java's options (APP='-version' ran java -version).
    if (!javaClassName(proc.app)) {
        hostLogMessage("%1zTAMBLET: APP= takes a Java class name (names of letters, digits, _ and $ joined by "
                       "dots), not %s.", proc.app.c_str());
        return kRcFailed;
    }
    QKProcRelease rel{};
    if (hostReleaseInfo(&rel) == 0 && std::strcmp(rel.tag, kNoViewerRelease) == 0 && lastPart(proc.app) == kViewerClass) {
        hostLogMessage("%1zThe function viewer is not supported in release %s.", rel.tag);
        return kRcFailed;
    }
    // The launch vector.
    std::vector<std::string> entries;
    char buf[512];
    int64_t len = 0;
    if (hostEnvGet("QORROOT", static_cast<int64_t>(7), buf, static_cast<int64_t>(sizeof buf), &len) == 0 && len > 0)
        entries.push_back("QORROOT=" + std::string(buf, static_cast<size_t>(len)));
    len = 0;
    // Without the system option the class gets no CONFIG= entry, and the
    // log says why.
    if (const auto st = static_cast<QKStatus>(hostOptionGetText("CONFIG", buf, static_cast<int64_t>(sizeof buf), &len));
        st != 0)
        hostLogMessage("%3zTAMBLET: the system option CONFIG is not available (status 0x%08X); the class is started "
                       "without CONFIG=.",
                       st);
    else if (len > 0 && len < static_cast<int64_t>(sizeof buf))
        entries.push_back("CONFIG=" + std::string(buf, static_cast<size_t>(len)));
    if (proc.librefs && writeLibraryList()) entries.push_back("LIBREFS=QORUSER.librefs");
    entries.push_back("CLASSNAME=" + proc.app);
    if (std::string w = workPath(); !w.empty()) entries.push_back("WORKLIBPATH=" + w);
    const std::string *picklist = nullptr;
    size_t dropped = 0;
    for (size_t k = 1; k < stmts.size(); k++) {
        const Stmt &st = stmts[k];
        if (st.keyword == "PICKLIST") {
            picklist = &st.name;
        } else if (st.keyword == "JOPTION" || st.keyword == "JOPT") {
            if (entries.size() < kMaxEntries) entries.push_back(option(st));
            else dropped++;
        }
    }
    if (dropped > 0)
        hostLogMessage("%2zTAMBLET passes at most %d launch entries: %d options were left out.",
                       static_cast<int>(kMaxEntries), static_cast<int>(dropped));
    if (proc.debug) {
        hostLogMessage("%3zTAMBLET launches %s with these entries:", proc.app.c_str());
        for (const std::string &e : entries) hostLogMessage("%3z   %s", e.c_str());
    }
    void *launcher = reinterpret_cast<void *>(hostLauncherGet(0));
    if (!launcher) launcher = reinterpret_cast<void *>(hostLauncherGetAlt(0));
    if (!launcher) {
        hostLogMessage("%1zTAMBLET found no Java launcher (QK_JAVA, else java in PATH); %s was not started.",
                       proc.app.c_str());
        return kRcFailed;
    }
    std::vector<char *> argv;
    for (std::string &e : entries) argv.push_back(e.data());
    const intptr_t rc = hostLauncherStart(launcher, proc.app.c_str(), picklist ? picklist->c_str() : nullptr,
                                          argv.data(), static_cast<int32_t>(argv.size()));
    if (static_cast<int32_t>(rc) < 0) {
        hostLogMessage("%1zTAMBLET: the Java class %s could not be started or ended with an error.", proc.app.c_str());
        return kRcFailed;
    }
    return 0;
}

extern "C" intptr_t tambletHandler(void *a, void *b, void *c, void *d) {
    mcn_procinit(a, b, c, d);
    int32_t rc;
    try {
        rc = step();
    } catch (const std::bad_alloc &) {
        hostLogMessage("%1zTAMBLET ran out of memory.");
        rc = kRcNoMem;
    }
    hostSetReturnCode(rc, 0, 0);
    return 0;
}

} // namespace

MCN_MODULE("tamblet ", tambletHandler, QK_MODULE_KIND_PROCEDURE, 0x0101);
