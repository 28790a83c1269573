// qk print [--library REF=DIR]... [--where EXPR]... LIB.DS: prints a data
// set, one line per row in the order the rows were written: column=value in column order, one
// blank between.  The columns come from the data set itself.  A number is
// written with the column's format when it has one, else BEST12., without
// leading blanks; missing values as PUT prints them (".", "A", "_");
// characters without trailing blanks.  With --csv a header line of the
// column names comes first and each row is a line of fields, numbers in
// full (csvNumber) for other programs to read.  qk reads the data set as a client of
// the kernel: the libref registry gives the folder, the data-connection
// extension "qkedcm" the rows, the format extension "qkefmt" the texts.
// With --where (repeatable) a row prints when one of the expressions holds
// for it: the WHERE-expression extension "hestrine" compiles them over the
// row buffer, whose columns lie where the data-connection extension puts
// them (attribute 10003).
//
// Exit status 0 when the data set was printed, 1 when it cannot be read or
// an expression cannot be compiled (the reason is in the log), 2 when an
// expression's run reported an error on a row (the other rows still print,
// as qk run goes on with its runs), 64 for a usage error.
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

#include "host/qkstreams.h"
#include "host/qklibopt.h"
#include "host/qkopts.h"
#include "host/qksession.h"
#include "host/qkwide.h"
#include "qkedcm.h"
#include "base/cmpnode.h"
#include "front/qkcmpaccess.h"
#include "front/qkcmpobj.h"
#include "qkefmt.h"
#include "qkhestrine.h"
#include "qkhost.h"
#include "qklockdown.h"
#include "qkservices.h"
#include "qkwidepath.h"

#include "host/qkprint.h"

int qk_cmd_print(int argc, char **argv);

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitRun = 2;
constexpr const char kUsage[] = "usage: qk print [--library REF=DIR]... [--where EXPR]... [--csv] LIB.DS\n";

bool isOk(QKStatus st) { return st == 0 || st == QKEDCM_SUCCESS_INFO; }

std::string utf8(const QKChar *w, size_t n) {
    std::string s(qkHostToUtf8(w, n, nullptr, 0) + 1, '\0');
    size_t k = qkHostToUtf8(w, n, s.data(), s.size());
    s.resize(k);
    return s;
}

// A line on a journal from a format of the kernel's formatter.
void jnlf(QKJournal *j, int level, const char32_t *fmt, ...) {
    std::u32string f(fmt);
    va_list ap;
    va_start(ap, fmt);
    j->messageToJnl(j, level, f.data(), f.size(), ap);
    va_end(ap);
}

// An "ERROR: " line on journal j.
void logError(QKJournal *j, const std::string &text) { qk_log_line(j, QK_LVL_ERROR, text); }

// True when the library folder surely holds no data set: a folder without
// the library file, while lock-down is off, is what the
// data-connection extension reads as a library whose every table is
// missing (it would open an empty database in memory to say so).
bool surelyEmpty(QKHandle *h, const QKChar *folder, size_t len) {
    void *p = nullptr;
    size_t size = sizeof p;
    static constexpr QKChar kLockdown[] = U"QKLOCKDOWN.HANDLE";
    const QKStatus st = h->nameValueGet(h, kLockdown, sizeof kLockdown / sizeof(QKChar) - 1, QK_NV_HANDLE, &p, &size);
    if (st != QK_E_NVABSENT) {
        auto *ld = static_cast<QKLockdown *>(p);
        if (st != QK_OK || !ld || !ld->isOn || ld->isOn(ld)) return false;
    }
    const std::string dir = qkWideToPath(folder, len);
    struct stat sb;
    if (dir.empty() || stat(dir.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) return false;
    return lstat((dir + "/" QKEDCM_LIBRARY_FILE).c_str(), &sb) != 0 && errno == ENOENT;
}

}  // namespace

void qk_log_line(QKJournal *j, int level, const std::string &text) {
    std::u32string w = qk_wide(text);
    // The formatter's head directives: %1z "ERROR: ", %2z "WARNING: ", %3z "NOTE: ".
    const char32_t *fmt = level >= QK_LVL_ERROR ? U"%1z%.*ls" : level == QK_LVL_WARNING ? U"%2z%.*ls" : U"%3z%.*ls";
    jnlf(j, level, fmt, static_cast<int64_t>(w.size()), w.data());
}

namespace {

// The journal every line of one print goes through: a buffered journal
// over the session log, passed on in blocks of rows (one write for many
// lines instead of one a row).  The messages of the data connection and
// of the WHERE expressions go through it too, so they keep their place
// among the rows.  Destroying it delivers what it still holds; without it
// (no journal could be made) lines go to the session log one by one.
// The journal handed out is a front that passes every call on and counts
// the ERROR lines, so that the command can tell whether an expression's
// run reported an error (the evaluator answers only whether a row passed).
class PrintLog {
public:
    explicit PrintLog(QKHandle *h) {
        QKJournalParams params{};
        params.size = sizeof params;
        params.flags = QK_JNL_BUFFERED;
        own_ = h->createJournal(h, &params, nullptr, U"qk print");
        front_.to = own_ ? own_ : qkHostSessionLog(h);
        front_.pub.destroy = [](QKJournal *) {};  // the front lives with this object
        front_.pub.messageToBuf = [](QKJournal *j, const QKChar *fmt, size_t fmtlen, QKChar *buf, size_t room,
                                     size_t *written, va_list ap) {
            QKJournal *to = base(j);
            return to->messageToBuf(to, fmt, fmtlen, buf, room, written, ap);
        };
        front_.pub.messageToJnl = [](QKJournal *j, int level, const QKChar *fmt, size_t fmtlen, va_list ap) {
            count(j, level);
            QKJournal *to = base(j);
            return to->messageToJnl(to, level, fmt, fmtlen, ap);
        };
        front_.pub.statusToBuf = [](QKJournal *j, QKStatus code, QKChar *buf, size_t room, size_t *written,
                                    va_list ap) {
            QKJournal *to = base(j);
            return to->statusToBuf(to, code, buf, room, written, ap);
        };
        front_.pub.statusToJnl = [](QKJournal *j, int level, QKStatus code, va_list ap) {
            count(j, level);
            QKJournal *to = base(j);
            return to->statusToJnl(to, level, code, ap);
        };
        front_.pub.getLocale = [](QKJournal *j) {
            QKJournal *to = base(j);
            return to->getLocale(to);
        };
    }
    ~PrintLog() {
        if (own_) own_->destroy(own_);
    }
    PrintLog(const PrintLog &) = delete;
    PrintLog &operator=(const PrintLog &) = delete;
    QKJournal *get() { return &front_.pub; }
    // ERROR lines written so far.
    uint64_t errors() const { return front_.errors; }
    // Passes the held lines on after every kBlock rows.
    void row() {
        if (own_ && ++rows_ % kBlock == 0) qkHostFlushJournal(own_);
    }

private:
    struct Front {
        QKJournal pub{};  // first: the address handed out is the front's
        QKJournal *to = nullptr;
        uint64_t errors = 0;
    };
    static Front *front(QKJournal *j) { return reinterpret_cast<Front *>(j); }
    static QKJournal *base(QKJournal *j) { return front(j)->to; }
    static void count(QKJournal *j, int level) {
        if (level >= QK_LVL_ERROR) front(j)->errors++;
    }

    static constexpr unsigned kBlock = 512;
    QKJournal *own_ = nullptr;
    Front front_;
    unsigned rows_ = 0;
};

// A CSV field: as it is, or in double quotes (each quote doubled) when it
// holds a comma, a quote, a line end or blanks at either end.
std::string csvField(const std::string &v) {
    const bool quote = v.find_first_of(",\"\r\n") != std::string::npos ||
                       (!v.empty() && (v.front() == ' ' || v.back() == ' '));
    if (!quote) return v;
    std::string q = "\"";
    for (char c : v) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + '"';
}

bool validName(const std::string &s, size_t max) {
    if (s.empty() || s.size() > max || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

// Extension references given back at the end.
struct Extensions {
    QKEdcmInterface *edcm = nullptr;
    QKEfmtInterface *efmt = nullptr;
    QKFmtService *fmtsvc = nullptr;
    QKEdcmHandle *env = nullptr, *dbc = nullptr, *stmt = nullptr;
    std::vector<const QKFormat *> formats;
    ~Extensions() {
        if (edcm) {
            if (stmt) edcm->freeHandle(stmt);
            if (dbc) edcm->freeHandle(dbc);
            if (env) edcm->freeHandle(env);
            edcm->hdr.release(edcm);
        }
        if (efmt) {
            for (const QKFormat *f : formats)
                if (f) efmt->release(fmtsvc, f);
            if (fmtsvc) efmt->destroyService(fmtsvc);
            efmt->hdr.release(efmt);
        }
    }
};

struct Column {
    std::string name;
    int sqltype = 0;
    int64_t size = 0, offset = 0;
    const QKFormat *format = nullptr;
    int32_t width = 0, decimals = 0;
};

// The row filter of --where: an evaluator instance over the row buffer.
struct Where {
    QKHandle *h = nullptr;
    QKJournal *log = nullptr;
    QKHestrineInterface *ext = nullptr;
    QKHestrineInstance *in = nullptr;
    const std::vector<Column> *cols = nullptr;
    std::string dsname;
    ~Where() {
        if (ext) {
            if (in) ext->destroyInstance(ext, in);
            ext->hdr.release(ext);
        }
    }

    // Where a variable lies in the row: its column, names compared
    // without regard to case.
    static int32_t resolve(void *ctx, const char *name, int16_t len, QKHestrineLocation *loc) {
        auto *w = static_cast<Where *>(ctx);
        const std::string n(name, static_cast<size_t>(len > 0 ? len : 0));
        for (const Column &c : *w->cols) {
            if (c.name.size() != n.size() || strncasecmp(c.name.c_str(), n.c_str(), n.size()) != 0) continue;
            const bool character = c.sqltype == QKEDCM_SQL_CHAR;
            loc->offset = static_cast<int32_t>(c.offset);
            loc->length = character ? static_cast<int32_t>(c.size) : 8;
            loc->type = character ? 2 : 1;
            return 0;
        }
        logError(w->log, "Variable " + n + " is not on data set " + w->dsname + ".");
        return 1;
    }

    // Compiles the expressions: true when the rows can be filtered.
    bool prepare(const std::vector<std::string> &exprs) {
        ext = static_cast<QKHestrineInterface *>(h->loadExtension(h, U"hestrine", 8, nullptr));
        if (!ext) {
            logError(log, "The WHERE-expression extension hestrine cannot be loaded.");
            return false;
        }
        in = ext->createInstance(ext, log, 1, resolve, this);
        if (!in) {
            logError(log, "The WHERE-expression extension could not start a compiler.");
            return false;
        }
        // Every column is declared, with its type, as a variable of the
        // data set before the expressions are read: a number not so marked
        // would take the type of its first use ("x = 'a'" made x character,
        // and the filter was refused without a word).
        auto *cmp = static_cast<QKCMP *>(in->cmp);
        // The word is called by the library's own declaration: a call
        // through a pointer of another function type is undefined.
        auto define = reinterpret_cast<decltype(&qkcmp_symdefine)>(
            cmp->api[static_cast<int>(QKCMPW_qkcmp_symdefine) - static_cast<int>(QKCMP_W_API)]);
        for (const Column &c : *cols) {
            const bool character = c.sqltype == QKEDCM_SQL_CHAR;
            CMPSYM *sym = define(cmp, c.name.data(), static_cast<int64_t>(c.name.size()), character ? 'c' : 'n', 'v');
            if (sym) sym->flag1 |= SYM_F1_DATA;
        }
        int32_t rc = 0;
        for (size_t k = 0; k < exprs.size() && rc == 0; k++) {
            const std::string &e = exprs[k];
            const int32_t n = static_cast<int32_t>(e.size() < INT32_MAX ? e.size() : INT32_MAX);
            rc = k + 1 < exprs.size() ? in->addexpr(in, e.data(), n, 0) : in->setexpr(in, e.data(), n, 0);
        }
        if (rc == 0) rc = in->prepare(in);
        if (rc == QKHESTRINE_E_PARSE) {
            logError(log, "A WHERE expression is not one valid expression.");
        } else if (rc != 0 && rc != QKHESTRINE_E_VARIABLE) {
            logError(log, "The WHERE expression could not be compiled.");
        }
        return rc == 0;
    }
};

// A format text "NAME[w][.d]" split into its parts; false when it is none.
// A width without a name ("8.3", as `format x 8.3;` keeps it) is the plain
// fixed-point format F, as PUT takes it.
bool splitFormat(const std::string &text, std::string &name, int32_t &w, int32_t &d) {
    size_t i = 0;
    while (i < text.size() && (std::isalpha(static_cast<unsigned char>(text[i])) || text[i] == '$' || text[i] == '_')) i++;
    name = text.substr(0, i);
    w = d = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && w < 1000) w = w * 10 + (text[i++] - '0');
    if (i < text.size() && text[i] == '.') {
        i++;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && d < 1000) d = d * 10 + (text[i++] - '0');
    }
    if (name.empty() && w > 0) name = "F";
    return !name.empty() && i == text.size();
}

// A missing value as PUT prints it, or "" for a number.
std::string missingText(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    constexpr uint64_t kUnderscore = 0xFFFFFF0000000000ull, kStep = 0x10000000000ull;
    if (v == v || b > kUnderscore || (b & (kStep - 1))) return {};
    uint64_t k = (kUnderscore - b) / kStep;
    if (k == 0) return "_";
    if (k == 1) return ".";
    if (k < 28) return std::string(1, static_cast<char>('A' + k - 2));
    return {};
}

// A number as a CSV field, for other programs to read: the ordinary
// missing value empty, a special one as print writes it; an integer in all
// its digits; any other double in the shortest text that reads back to the
// same bits (17 significant digits at most), as the sqlite3 tool writes
// it.  Formats are not applied: they round.
std::string csvNumber(double v) {
    const std::string miss = missingText(v);
    if (!miss.empty()) return miss == "." ? std::string() : miss;
    if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
    char buf[64];
    if (v == std::trunc(v) && std::fabs(v) < 0x1p63 && !(v == 0 && std::signbit(v))) {
        const int n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
        return std::string(buf, static_cast<size_t>(n));
    }
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string numberText(const Column &c, const QKFormat *best, double v) {
    std::string miss = missingText(v);
    if (!miss.empty()) return miss;
    const QKFormat *f = c.format ? c.format : best;
    char out[256];
    QKFmtWork work{};
    work.width = c.format ? (c.width ? c.width : f->lead.defWidth) : 12;
    work.decimals = c.format ? c.decimals : 0;
    work.value = &v;
    work.valueSize = 8;
    work.out = out;
    work.room = sizeof out;
    if (!f || QK_FAILED(qkfmtRun(f, &work, nullptr)) || work.written <= 0) return "*";
    std::string s(out, static_cast<size_t>(work.written));
    size_t lead = s.find_first_not_of(' ');
    return lead == std::string::npos ? std::string() : s.substr(lead);
}

} // namespace

bool qk_dsname(const char *name, std::string &lib, std::string &member) {
    std::string full = name;
    size_t dot = full.find('.');
    lib = dot == std::string::npos ? "WORK" : full.substr(0, dot);
    member = dot == std::string::npos ? full : full.substr(dot + 1);
    return validName(lib, 8) && qk_dsmember(member);
}

bool qk_dsmember(const std::string &member) {
    // sqlite_ names belong to the library file's own tables.
    return validName(member, 32) && strncasecmp(member.c_str(), "sqlite_", 7) != 0;
}

bool qk_pkgname(const std::string &name) {
    return validName(name, 32);
}

int qk_print_dataset(QKHandle *h, const std::string &lib, const std::string &member, bool absentOk,
                     const std::vector<std::string> &where, bool csv) {
    int rc = kExitFailed;
    // Declared first: the extensions below may still write to it as they end.
    PrintLog out(h);
    QKJournal *const log = out.get();
    Extensions x;
    Where filter;
    std::u32string wref = qk_wide(lib);
    QKChar folder[1100];
    size_t room = sizeof folder;
    QKSvcLibref rec{wref.data(), wref.size(), folder, &room};
    // Where an absent data set is no failure, a WORK that nothing has made
    // yet, or a folder that surely holds nothing, ends here: neither a
    // folder made (and removed again) nor a connection only to learn that.
    QKStatus st = h->service(h, QK_SVC_LIBREF, &rec, absentOk ? QK_SVC_LIBREF_MADE : 0);
    if (absentOk && (st == QKLIBREF_E_NOTMADE || (st == QK_OK && surelyEmpty(h, folder, room / sizeof(QKChar)))))
        return kExitOk;
    x.edcm = static_cast<QKEdcmInterface *>(h->loadExtension(h, U"qkedcm", 6, nullptr));
    x.efmt = static_cast<QKEfmtInterface *>(h->loadExtension(h, U"qkefmt", 6, nullptr));
    if (st == QK_E_NVABSENT) {
        logError(log, "Library " + lib + " is not assigned.");
    } else if (st != QK_OK || !x.edcm || !x.efmt) {
        logError(log, "Library " + lib + " cannot be reached.");
    } else if (isOk(x.edcm->allocEnv(x.edcm, &x.env)) && isOk(x.edcm->allocConnect(x.env, &x.dbc))) {
        QKEdcmInterface *e = x.edcm;
        e->setConnectAttr(x.dbc, QKEDCM_ATTR_ACCESS_MODE, reinterpret_cast<void *>(uintptr_t(1)), 0);
        e->setConnectAttr(x.dbc, QKEDCM_ATTR_JOURNAL, log, 0);
        e->setConnectAttr(x.dbc, QKEDCM_ATTR_PATH, folder, static_cast<int64_t>(room / sizeof(QKChar)));
        static constexpr QKChar kText[] = U"(DRIVER=BASE;CATALOG=BASE;schema=(name=BASE))";
        std::u32string sql = qk_wide("SELECT * FROM \"" + member + "\"");
        int16_t ncols = 0;
        if (isOk(e->connect(x.dbc, kText, sizeof kText / sizeof(QKChar) - 1)) && isOk(e->allocStmt(x.dbc, &x.stmt))) {
            // The rows are shown as text: a value that is not UTF-8 is
            // refused by its column and row.
            e->setStmtAttr(x.stmt, QKEDCM_ATTR_TEXT_UTF8, reinterpret_cast<void *>(uintptr_t(1)), 0);
            st = e->prepare(x.stmt, sql.data(), sql.size());
            if (st == QKEDCM_E_NOTABLE) {
                if (absentOk) return kExitOk;
                logError(log, "Data set " + lib + "." + member + " does not exist.");
            }
            if (isOk(st)) st = e->numResultCols(x.stmt, &ncols);
        } else {
            st = QKEDCM_E_OPEN;
        }
        if (isOk(st)) {
            x.fmtsvc = x.efmt->createService(x.efmt, h->defaultLocale);
            const QKFormat *best = x.fmtsvc ? x.efmt->load(x.fmtsvc, U"BEST", 4, QKFMT_MODE_FORMAT, h->defaultLocale) : nullptr;
            x.formats.push_back(best);
            std::vector<Column> cols(static_cast<size_t>(ncols));
            int64_t rowlen = 0;
            for (int16_t i = 0; i < ncols && isOk(st); i++) {
                Column &c = cols[static_cast<size_t>(i)];
                QKChar cname[64];
                int16_t nlen = 0, type = 0;
                uint64_t size = 0;
                st = e->describeCol(x.stmt, static_cast<uint16_t>(i + 1), cname, 64, &nlen, &type, &size);
                c.name = utf8(cname, static_cast<size_t>(nlen < 63 ? nlen : 63));
                c.sqltype = type;
                c.size = static_cast<int64_t>(size);
                e->colAttribute(x.stmt, static_cast<uint16_t>(i + 1), QKEDCM_COL_OFFSET, nullptr, 0, nullptr, &c.offset);
                rowlen = c.offset + (c.size + 7) / 8 * 8;
                char ftext[64];
                int64_t flen = 0;
                e->colAttribute(x.stmt, static_cast<uint16_t>(i + 1), QKEDCM_COL_FORMAT, ftext, sizeof ftext, &flen, nullptr);
                std::string fname;
                if (flen > 0 && flen < 64 && x.fmtsvc && type != QKEDCM_SQL_CHAR &&
                    splitFormat(std::string(ftext, static_cast<size_t>(flen)), fname, c.width, c.decimals)) {
                    std::u32string wf = qk_wide(fname);
                    c.format = x.efmt->load(x.fmtsvc, wf.data(), wf.size(), QKFMT_MODE_FORMAT, h->defaultLocale);
                    x.formats.push_back(c.format);
                }
            }
            std::vector<char> row(static_cast<size_t>(rowlen) + 8);
            for (size_t i = 0; i < cols.size() && isOk(st); i++) {
                const Column &c = cols[i];
                int16_t ctype = c.sqltype == QKEDCM_SQL_CHAR ? QKEDCM_C_CHAR : QKEDCM_C_DOUBLE;
                st = e->bindCol(x.stmt, static_cast<uint16_t>(i + 1), ctype, row.data() + c.offset,
                                c.sqltype == QKEDCM_SQL_CHAR ? c.size : 8, nullptr);
            }
            if (isOk(st) && !where.empty()) {
                filter.h = h;
                filter.log = log;
                filter.cols = &cols;
                filter.dsname = lib + "." + member;
                if (!filter.prepare(where)) return kExitFailed;
            }
            if (isOk(st)) st = e->execute(x.stmt);
            if (isOk(st) && csv) {
                std::string header;
                for (size_t i = 0; i < cols.size(); i++) header += (i ? "," : "") + csvField(cols[i].name);
                std::u32string w = qk_wide(header);
                jnlf(log, QK_LVL_PLAIN, U"%.*lS", static_cast<int64_t>(w.size()), w.data());
            }
            const uint64_t errorsBefore = out.errors();
            while (isOk(st) && isOk(st = e->fetch(x.stmt))) {
                if (filter.in && filter.in->eval(filter.in, row.data(), 0) != 1) continue;
                std::string line;
                for (size_t i = 0; i < cols.size(); i++) {
                    const Column &c = cols[i];
                    const char *p = row.data() + c.offset;
                    std::string value;
                    if (c.sqltype == QKEDCM_SQL_CHAR) {
                        size_t n = static_cast<size_t>(c.size);
                        while (n > 0 && p[n - 1] == ' ') n--;
                        value.assign(p, n);
                    } else {
                        double v;
                        std::memcpy(&v, p, 8);
                        value = csv ? csvNumber(v) : numberText(c, best, v);
                    }
                    if (csv) line += (i ? "," : "") + csvField(value);
                    else line += (i ? " " : "") + c.name + "=" + value;
                }
                std::u32string w = qk_wide(line);
                jnlf(log, QK_LVL_PLAIN, U"%.*lS", static_cast<int64_t>(w.size()), w.data());
                out.row();
            }
            // A row whose expression failed did not print; the rows after
            // it did, and the status says that not all went well.
            if (st == QKEDCM_NO_DATA) rc = out.errors() != errorsBefore ? kExitRun : kExitOk;
        }
    }
    return rc;
}

int qk_cmd_print(int argc, char **argv) {
    std::vector<QkLibrary> libs;
    std::vector<std::string> where;
    bool csv = false;
    auto take = [&](std::string_view a, const char *v) -> int {
        if (a == "csv") {
            csv = true;
        } else if (a == "where") {
            if (!*v) return qk_usage(kUsage, "qk: print: %s needs an expression", "--where");
            where.emplace_back(v);
        } else if (!qk_library_option("print", v, libs)) {
            return qk_usage(kUsage, nullptr, nullptr);
        }
        return 0;
    };
    std::vector<const char *> operands;
    if (const int rc = qk_options("print", kUsage, {{"library", true}, {"where", true}, {"csv", false}}, argc, argv,
                                  take, operands, false);
        rc != kQkOptionsRead)
        return rc;
    if (operands.size() != 1)
        return qk_usage(kUsage, operands.empty() ? "qk: print needs a LIB.DS%s" : "qk: print takes one LIB.DS, not also '%s'",
                        operands.empty() ? "" : operands[1]);
    const char *name = operands[0];
    std::string lib, member;
    if (!qk_dsname(name, lib, member))
        return qk_usage(kUsage, "qk: print: '%s' is not LIB.DS (a libref of 1 to 8 and a data-set name of 1 to 32 letters, digits or underscores, not starting with sqlite_)", name);

    QKHandle *h = qk_kernel_start();
    if (!h) {
        return kExitFailed;
    }
    // The messages about an expression name it by its option.
    qk_name_source(h, "--where");
    int rc = qk_assign_libraries(h, libs) ? qk_print_dataset(h, lib, member, false, where, csv) : kExitFailed;
    qkHostStop(h);
    std::fflush(stdout);
    return rc;
}
