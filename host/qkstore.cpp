// qk store and qk lib: programs and function packages kept in a library's
// program store.
//
//   qk store --outlib LIB.DS.PKG FILE          FILE's FUNCTION and SUBROUTINE
//                                              blocks as package PKG, then
//                                              the library listed as qk lib does
//   qk store --outlib LIB.DS --program NAME FILE   the whole program as NAME
//   qk store --outcat LIB.CAT --program ENTRY[.TYPE] [--hide] FILE
//                                              the whole program as a binary
//                                              program entry of catalog CAT
//   qk store --outcat LIB.CAT.PKG FILE         FILE's FUNCTION and SUBROUTINE
//                                              blocks as catalog package PKG
//                                              (a CMPSUB entry per function
//                                              and the FUNDCL entry), written
//                                              by the compiler module in a
//                                              ZUND step that does not run
//   qk store --outcat LIB.CAT --document ENTRY[.TYPE] FILE
//                                              FILE's program as a model
//                                              document (version V8), read
//                                              back into a fresh compile
//   qk lib LIB                                 "Data set NAME" per data set,
//                                              "  Package NAME" per package it
//                                              holds, then "Catalog NAME" per
//                                              catalog with its packages
//   qk lib LIB.NAME                            "Package NAME", then a line per
//                                              function of the package, for
//                                              data set NAME and for the
//                                              packages of catalog NAME;
//                                              "Entry NAME.TYPE VERSION" per
//                                              program entry of catalog NAME
//
// FILE is parsed by a compiler of the library, which then writes through its
// store entries (store/qkstoreface.h); --cmplib and --options give that
// compile the function libraries and option words qk run would give it (the
// stores through a ZUND step pass them as the step's CMPLIB= and CMPOPT=).
// Exit 0 when all went well, 1 when the compile or the store failed, 64 for
// a usage error.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/qkstreams.h"
#include "host/qkcatentry.h"
#include "host/qkjobfile.h"
#include "host/qklibopt.h"
#include "host/qkprint.h"
#include "host/qksession.h"
#include "qkhost.h"
#include "qkkernel.h"
#include "qkproc.h"

int qk_cmd_store(int argc, char **argv);
int qk_cmd_lib(int argc, char **argv);

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;

constexpr const char kStoreUsage[] =
    "usage: qk store [OPTIONS] --outlib LIB.DS.PKG FILE\n"
    "       qk store [OPTIONS] --outlib LIB.DS --program NAME FILE\n"
    "       qk store [OPTIONS] --outcat LIB.CAT --program ENTRY[.TYPE] [--hide] FILE\n"
    "       qk store [OPTIONS] --outcat LIB.CAT.PKG FILE\n"
    "       qk store [OPTIONS] --outcat LIB.CAT --document ENTRY[.TYPE] FILE\n"
    "options: [--library REF=DIR]... [--cmplib LIB.DS]... [--options TEXT]\n"
    "  --cmplib: FILE may call the functions of the library's packages\n"
    "  --options: the compile option words FILE is compiled with\n";
constexpr const char kLibUsage[] =
    "usage: qk lib [--library REF=DIR]... LIB | LIB.NAME\n"
    "  LIB: the library's data sets with their function packages, its views (read as data sets,\n"
    "       never replaced), then its catalogs with theirs\n"
    "  LIB.NAME: the packages of data set NAME, then the packages and program entries of catalog NAME\n";

// The dots of a name: parts not empty, count as asked.
bool parts(std::string_view s, size_t want) {
    size_t n = 1, from = 0;
    for (size_t at = s.find('.'); at != std::string_view::npos; at = s.find('.', from)) {
        if (at == from) return false;
        from = at + 1;
        ++n;
    }
    return from < s.size() && n == want;
}

// LIB.DS with its parts checked as names.
bool dsnameOk(std::string_view s) {
    std::string lib, member;
    return qk_dsname(std::string(s).c_str(), lib, member);
}

void printLine(void *, const char *line, int64_t len) {
    std::fwrite(line, 1, static_cast<size_t>(len), stdout);
    std::fputc('\n', stdout);
}

void printString(const std::string &line) { std::printf("%s\n", line.c_str()); }

// A data set's function packages listed for the user, with a note when it
// holds none (its prototype packages are not listed).
void printListed(void *arg, const char *line, int64_t len) {
    if (len >= 8 && std::memcmp(line, "Package ", 8) == 0) ++*static_cast<int *>(arg);
    printLine(nullptr, line, len);
}

int listPrinted(const QKSTOREFACE *face, QKCMP *obj, const std::string &ds) {
    int packages = 0;
    const int rc = face->listLibrary(obj, ds.c_str(), &packages, printListed);
    if (rc == 0 && packages == 0) {
        std::string name = ds;
        for (char &c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        std::fflush(stdout);
        std::fprintf(stderr, "NOTE: The library %s holds no function package.\n", name.c_str());
    }
    return rc;
}

// --outcat LIB.CAT --program ENTRY[.TYPE]: the entry's name, checked; the
// usage status after the usage error, else 0.
int entryName(const char *outcat, const char *program, QkCatEntryName &n) {
    if (!program) return qk_usage(kStoreUsage, "qk: store: --outcat needs --program ENTRY%s", "");
    const std::string_view o = outcat, p = program;
    if (!parts(o, 2) || !dsnameOk(o))
        return qk_usage(kStoreUsage, "qk: store: --outcat takes LIB.CAT (" QK_DSNAME_RULE "), not '%s'", outcat);
    const size_t dot = p.find('.');
    n.lib = std::string(o.substr(0, o.find('.')));
    n.catalog = std::string(o.substr(o.find('.') + 1));
    n.entry = std::string(p.substr(0, dot));
    n.type = dot == std::string_view::npos ? "MODEL" : std::string(p.substr(dot + 1));
    for (char &c : n.type) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (!qk_pkgname(n.entry))
        return qk_usage(kStoreUsage, "qk: store: --program takes an ENTRY of " QK_PKGNAME_RULE ", not '%s'", program);
    if (n.type != "MODEL" && n.type != "CMPSUB")
        return qk_usage(kStoreUsage, "qk: store: the entry type is MODEL or CMPSUB, not '%s'", program);
    return 0;
}

void setItem(QKHandle *h, std::u32string_view name, const std::string &value) {
    const std::u32string v(value.begin(), value.end());
    if (value.empty()) h->nameValueSet(h, name.data(), name.size(), QK_NV_WTEXT, nullptr, 0);
    else h->nameValueSet(h, name.data(), name.size(), QK_NV_WTEXT, v.data(), v.size() * sizeof(QKChar));
}

// Why TEXT (the step's PROC statement on line 0, then FILE from line 1)
// and ITEMS (TEXT read with the step's RUN after it) make no store step, or
// "" when they make one.
std::string stepError(const char *name, const std::string &text, const std::vector<QkJobItem> &items) {
    if (!items.empty() && items[0].kind == QkJobItem::Error) return qk_job_error(qk_source_label(name), items[0]);
    if (items.size() != 1 || items[0].kind != QkJobItem::Step)
        return "qk: store: FILE is one program: it holds no PROC, RUN or OPTIONS statement of its own";
    // A last statement of FILE left without its ';' would take in the RUN
    // that ends the step ("y = 2 +" read as "y = 2 + run"): FILE is read
    // without it for that.
    for (const QkJobItem &it : qk_read_job(text, 0))
        if (it.kind == QkJobItem::Error) return qk_job_error(qk_source_label(name), it);
    return {};
}

// Runs HEAD (the step's PROC statement) and FILE (a program, or nothing) as
// one ZUND step that does not run the program, with the name-value item set
// for that step only: true when the step ended with return code 0 and no
// error line.
bool runStoreStep(QKHandle *h, const char *name, const std::string &head, const std::string &file,
                  std::u32string_view item, const std::string &value) {
    // The statements of FILE go into the step as written, the step's PROC
    // statement on a line of its own before FILE's first, numbered 0 (the
    // compiler keeps it there): FILE's lines and columns stay FILE's.
    const std::string text = head + "\n" + file;
    const std::vector<QkJobItem> items = qk_read_job(text + "\nrun;\n", 0);
    if (const std::string error = stepError(name, text, items); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    if (!item.empty()) setItem(h, item, value);
    std::vector<QKProcStatement> stmts;
    for (const QkJobStatement &st : items[0].statements)
        stmts.push_back({st.text.data(), st.text.size(), st.line, st.column,
                         st.options ? QKPROC_STMT_OPTIONS : QKPROC_STMT_PROGRAM, 0});
    QKProcStep step{sizeof(QKProcStep), 1, items[0].proc.c_str(), stmts.data(), stmts.size()};
    QKProcStepResult result{};
    // The step runs no program: what it would list is its page heading, a
    // listing of a job's step that no store asked for.
    qk_streams_drop_output(true);
    const bool ok = qkProcRunStep(h, &step, &result) == 0 && result.returnCode == 0 && result.errorLines == 0;
    qk_streams_drop_output(false);
    if (!item.empty()) setItem(h, item, "");
    return ok;
}

// A kernel with the libraries assigned and, for the ZUND steps that store,
// the function libraries and compile options set as a job's OPTIONS
// CMPLIB= and CMPOPT= would set them; null after saying why not.
QKHandle *startKernel(const std::vector<QkLibrary> &libs, const std::vector<std::string> &cmplibs = {},
                      const char *options = nullptr) {
    QKHandle *h = qk_kernel_start();
    if (!h) {
        return nullptr;
    }
    if (!qk_assign_libraries(h, libs)) {
        qkHostStop(h);
        return nullptr;
    }
    std::string list;
    for (const std::string &name : cmplibs) list += (list.empty() ? "(" : " ") + name;
    if (!list.empty()) list += ")";
    const bool set = (list.empty() || qkProcSetOption(h, "CMPLIB", list.data(), list.size()) == QK_OK) &&
                     (!options || !*options || qkProcSetOption(h, "CMPOPT", options, std::strlen(options)) == QK_OK);
    if (!set) {
        std::fputs("qk: store: the options of the store step cannot be set\n", stderr);
        qkHostStop(h);
        return nullptr;
    }
    return h;
}

// --outcat LIB.CAT.PKG FILE: FILE is compiled by the compiler module in a
// ZUND step that does not run the program; the item QKSTORE.OUTCAT tells
// the step to write its functions as the catalog package.  Then the
// catalog's packages are listed as qk lib lists them.
int storeCatalogPackage(const QkCompileOptions &c, const std::string &outcat, const char *file, const std::string &text) {
    QKHandle *h = startKernel(c.libs, c.cmplibs, c.options);
    if (!h) return kExitFailed;
    qk_name_source(h, file);
    bool ok = runStoreStep(h, file, "proc zund noexecute;", text, U"QKSTORE.OUTCAT", outcat);
    if (ok) {
        const std::string_view o = outcat;
        const std::string lib(o.substr(0, o.find('.')));
        const std::string cat(o.substr(o.find('.') + 1, o.rfind('.') - o.find('.') - 1));
        ok = qk_list_catalog_packages(h, lib, cat, printString) > 0;
    }
    std::fflush(stdout);
    qkHostStop(h);
    return ok ? kExitOk : kExitFailed;
}

// --outcat LIB.CAT --document ENTRY[.TYPE] FILE: FILE's statements kept as a
// model document in the entry (the item QKSTORE.OUTDOC tells the step),
// read back into a fresh compile (a second step loads it with MODEL=),
// then the catalog's program entries listed.
int storeModelDocument(const QkCompileOptions &c, const QkCatEntryName &n, const char *file, const std::string &text) {
    QKHandle *h = startKernel(c.libs, c.cmplibs, c.options);
    if (!h) return kExitFailed;
    qk_name_source(h, file);
    const std::string name = n.lib + "." + n.catalog + "." + n.entry + "." + n.type;
    bool ok = runStoreStep(h, file, "proc zund noexecute;", text, U"QKSTORE.OUTDOC", name) &&
              runStoreStep(h, file, "proc zund noexecute model=" + name + ";", "", U"", "") &&
              qk_list_program_entries(h, n.lib, n.catalog, printString) > 0;
    std::fflush(stdout);
    qkHostStop(h);
    return ok ? kExitOk : kExitFailed;
}

}  // namespace

int qk_cmd_store(int argc, char **argv) {
    // --data is not taken: a stored program keeps no data set, and READ_ARRAY
    // reads its own when the stored program runs (qk run --data).
    QkCompileOptions compile;
    const std::vector<QkLibrary> &libs = compile.libs;
    const std::vector<std::string> &cmplibs = compile.cmplibs;
    const char *outlib = nullptr, *outcat = nullptr, *program = nullptr, *document = nullptr, *file = nullptr;
    bool hide = false;
    auto take = [&](std::string_view a, const char *v) -> int {
        if (const int rc = compile.take("store", kStoreUsage, a, v); rc != kQkNotCompileOption) return rc;
        if (a == "hide") hide = true;
        else (a == "outlib" ? outlib : a == "outcat" ? outcat : a == "document" ? document : program) = v;
        return 0;
    };
    std::vector<const char *> operands;
    if (const int rc = qk_options("store", kStoreUsage,
                                  {{"library", true}, {"cmplib", true}, {"options", true}, {"outlib", true},
                                   {"outcat", true}, {"program", true}, {"document", true}, {"hide", false}},
                                  argc, argv, take, operands);
        rc != kQkOptionsRead)
        return rc;
    if (operands.size() > 1) return qk_usage(kStoreUsage, "qk: store takes one FILE, not also '%s'", operands[1]);
    if (!operands.empty()) file = operands[0];
    // The function libraries, read before FILE is parsed, as qk run reads them.
    auto usable = [&](QkSession &s) { return qk_warn_absent_libraries(s, cmplibs) && qk_load_catalog_packages(s, cmplibs); };
    if (document && (!outcat || program || hide))
        return qk_usage(kStoreUsage, "qk: store: --document goes with --outcat LIB.CAT alone%s", "");
    if (outcat) {
        if (outlib) return qk_usage(kStoreUsage, "qk: store takes --outlib or --outcat, not both%s", "");
        if (document) {
            QkCatEntryName n;
            if (int rc = entryName(outcat, document, n); rc != 0) return rc;
            if (!file) return qk_usage(kStoreUsage, "qk: store needs a FILE%s", "");
            std::string text;
            if (!qk_read_file(file, text)) return kExitFailed;
            return storeModelDocument(compile, n, file, text);
        }
        if (!program && !hide && parts(outcat, 3)) {
            const std::string_view o = outcat;
            if (!dsnameOk(o.substr(0, o.rfind('.'))) || !qk_pkgname(std::string(o.substr(o.rfind('.') + 1))))
                return qk_usage(kStoreUsage, "qk: store: --outcat takes LIB.CAT.PKG (" QK_DSNAME_RULE ", then a package of " QK_PKGNAME_RULE "), not '%s'", outcat);
            if (!file) return qk_usage(kStoreUsage, "qk: store needs a FILE%s", "");
            std::string text;
            if (!qk_read_file(file, text)) return kExitFailed;
            return storeCatalogPackage(compile, outcat, file, text);
        }
        QkCatEntryName n;
        if (int rc = entryName(outcat, program, n); rc != 0) return rc;
        if (!file) return qk_usage(kStoreUsage, "qk: store needs a FILE%s", "");
        std::string text;
        if (!qk_read_file(file, text)) return kExitFailed;
        int rc = kExitFailed;
        {
            QkSession s(0, compile.options, libs, cmplibs);
            qk_name_source(s.kernel(), file);
            if (s.ready() && s.store() && usable(s) && qk_parse_program(s.get(), std::move(text)) && qk_store_program_entry(s, n, hide) &&
                qk_list_program_entries(s, n.lib, n.catalog, printString) >= 0)
                rc = kExitOk;
        }
        std::fflush(stdout);
        return rc;
    }
    if (hide) return qk_usage(kStoreUsage, "qk: store: --hide goes with --outcat%s", "");
    if (!outlib) return qk_usage(kStoreUsage, "qk: store needs --outlib or --outcat%s", "");
    if (!file) return qk_usage(kStoreUsage, "qk: store needs a FILE%s", "");
    if (!parts(outlib, program ? 2 : 3))
        return qk_usage(kStoreUsage, program ? "qk: store: --outlib takes LIB.DS with --program, not '%s'"
                                          : "qk: store: --outlib takes LIB.DS.PKG, not '%s'",
                     outlib);
    if (program && !qk_pkgname(program))
        return qk_usage(kStoreUsage, "qk: store: --program takes a NAME of " QK_PKGNAME_RULE ", not '%s'", program);
    {
        const std::string_view o = outlib;
        const size_t dot = program ? std::string_view::npos : o.rfind('.');
        if (!dsnameOk(o.substr(0, dot)))
            return qk_usage(kStoreUsage, "qk: store: --outlib takes LIB.DS (" QK_DSNAME_RULE "), not '%s'", outlib);
        if (!program && !qk_pkgname(std::string(o.substr(dot + 1))))
            return qk_usage(kStoreUsage, "qk: store: the package of --outlib is " QK_PKGNAME_RULE ", not '%s'", outlib);
    }
    std::string text;
    if (!qk_read_file(file, text)) return kExitFailed;
    int rc = kExitFailed;
    {
        QkSession s(0, compile.options, libs, cmplibs);
        qk_name_source(s.kernel(), file);
        const QKSTOREFACE *face = s.ready() ? s.store() : nullptr;
        if (face && usable(s) && qk_parse_program(s.get(), std::move(text))) {
            if (program) {
                rc = face->storeProgram(s.get(), outlib, program) == 0 ? kExitOk : kExitFailed;
            } else {
                std::string o = outlib;
                size_t dot = o.rfind('.');
                std::string ds = o.substr(0, dot), pkg = o.substr(dot + 1);
                if (face->storePackage(s.get(), ds.c_str(), pkg.c_str()) == 0 &&
                    listPrinted(face, s.get(), ds) == 0)
                    rc = kExitOk;
            }
        }
    }
    std::fflush(stdout);
    return rc;
}

int qk_cmd_lib(int argc, char **argv) {
    std::vector<QkLibrary> libs;
    const char *name = nullptr;
    if (int rc = qk_library_operand("lib", "LIB or LIB.NAME", kLibUsage, argc, argv, libs, name, false);
        rc != kQkOptionsRead)
        return rc;
    if (std::strchr(name, '.') == nullptr) {
        // LIB alone: the library's data sets and catalogs.
        std::string lib, member;
        if (!qk_dsname((std::string(name) + ".X").c_str(), lib, member))
            return qk_usage(kLibUsage, "qk: lib takes LIB or LIB.NAME (" QK_DSNAME_RULE "), not '%s'", name);
        QKHandle *h = startKernel(libs);
        if (!h) return kExitFailed;
        for (char &c : lib) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        const int n = qk_list_library(h, lib, printString);
        std::fflush(stdout);
        qkHostStop(h);
        return n >= 0 ? kExitOk : kExitFailed;
    }
    if (!parts(name, 2) || !dsnameOk(name))
        return qk_usage(kLibUsage, "qk: lib takes LIB or LIB.NAME (" QK_DSNAME_RULE "), not '%s'", name);
    int rc = kExitFailed;
    {
        // The data set of that name, then the catalog of that name.
        QkSession s(0, nullptr, libs);
        const QKSTOREFACE *face = s.ready() ? s.store() : nullptr;
        if (face) {
            const std::string_view n = name;
            const std::string lib(n.substr(0, n.find('.'))), cat(n.substr(n.find('.') + 1));
            const bool hasDs = face->size >= static_cast<int32_t>(sizeof(QKSTOREFACE)) &&
                               face->datasetExists(s.get(), name) != 0;
            bool listed = false;
            if (hasDs) listed = listPrinted(face, s.get(), name) == 0;
            const int packages = qk_list_catalog_packages(s.kernel(), lib, cat, printString);
            const int entries = qk_list_program_entries(s, lib, cat, printString);
            if (!hasDs && entries < 0) listed = listPrinted(face, s.get(), name) == 0;
            rc = (hasDs ? listed : entries >= 0 || packages >= 0 || listed) && packages != -2 ? kExitOk : kExitFailed;
        }
    }
    std::fflush(stdout);
    return rc;
}
