// qk export --store PATH | --file PATH FILE: compiles FILE and exports it as
// source, either into an item store (the program's statements, the
// functions it references and its symbols with their initial values, in
// format 1) that qk run --import reads back, or into a text file, a
// statement a line, that qk run reads as a program; --file - writes the
// text to standard output.  Exit 0 when the export succeeded, 1 when the
// compile or the export failed, 64 for a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

#include "host/qkcatentry.h"
#include "host/qkdata.h"
#include "host/qkopts.h"
#include "host/qksession.h"
#include "qkhost.h"
#include "store/cmpexport.h"

int qk_cmd_export(int argc, char **argv);

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr const char kUsage[] =
    "usage: qk export [--library REF=DIR]... [--cmplib LIB.DS]... [--options TEXT] [--data LIB.DS]...\n"
    "                 --store PATH FILE|-\n"
    "       qk export [OPTIONS] --file PATH|- FILE|-\n";

typedef int (*ExportFn)(QKCMP *obj, CMPEXPREQ *req);

// Characters of a UTF-8 text (bytes that start a character).
size_t chars(const std::string &s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// The file export to standard output goes through a private folder: the
// kernel opens no path that leads through a link, as /dev/stdout does.
int exportToStdout(const QKSTOREFACE *face, QKCMP *obj) {
    char tmpl[] = "/tmp/qkexport-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("qk: export: no temporary folder");
        return kExitFailed;
    }
    const std::string file = std::string(tmpl) + "/export.qk";
    int rc = face->exportFile(obj, file.c_str()) == 0 ? kExitOk : kExitFailed;
    if (FILE *f = rc == kExitOk ? std::fopen(file.c_str(), "rb") : nullptr) {
        std::fflush(stdout);
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) std::fwrite(buf, 1, n, stdout);
        std::fclose(f);
    }
    std::remove(file.c_str());
    rmdir(tmpl);
    return rc;
}

}  // namespace

int qk_cmd_export(int argc, char **argv) {
    QkCompileOptions compile;
    const char *store = nullptr, *textfile = nullptr, *file = nullptr;
    auto take = [&](std::string_view a, const char *v) -> int {
        if (const int rc = compile.take("export", kUsage, a, v); rc != kQkNotCompileOption) return rc;
        if (store || textfile) return qk_usage(kUsage, "qk: export takes one --store or --file, not also '%s'", v);
        (a == "store" ? store : textfile) = v;
        return 0;
    };
    std::vector<const char *> operands;
    if (const int rc = qk_options("export", kUsage, {QK_COMPILE_OPTIONS, {"store", true, true}, {"file", true, true}}, argc, argv,
                                  take, operands);
        rc != kQkOptionsRead)
        return rc;
    if (operands.size() > 1) return qk_usage(kUsage, "qk: export takes one FILE, not also '%s'", operands[1]);
    if (!operands.empty()) file = operands[0];
    const std::vector<std::string> &cmplibs = compile.cmplibs;
    if (!store && !textfile) return qk_usage(kUsage, "qk: export needs --store PATH or --file PATH", nullptr);
    if (!file) return qk_usage(kUsage, "qk: export needs a FILE", nullptr);
    const std::string path = store ? store : textfile;
    if (path.empty() || chars(path) > CMPEXP_PATHMAX)
        return qk_usage(kUsage, "qk: export: the path takes 1 to 1024 characters, not '%s'", path.c_str());
    std::string text;
    if (!qk_read_file(file, text)) return kExitFailed;
    int rc = kExitFailed;
    {
        QkSession s(0, compile.options, compile.libs, cmplibs);
        qk_name_source(s.kernel(), file);
        QkDataSets data;
        const bool dataOk = !s.ready() || data.open(s.kernel(), s.get(), compile.datasets, 1);
        if (s.ready() && dataOk && qk_warn_absent_libraries(s, cmplibs) && qk_load_catalog_packages(s, cmplibs) &&
            qk_parse_program(s.get(), std::move(text)) && qk_generate_program(s.get())) {
            if (store) {
                CMPEXPREQ req{};
                req.pathlen = static_cast<int64_t>(path.size());
                req.path = path.data();
                req.functions = req.symbols = req.source = 1;
                req.format = 1;
                std::strcpy(req.version, CMPEXP_VERSION);
                if (qk_word<ExportFn>(s.get(), QKCMPW_qkcmp_export)(s.get(), &req) == 0) rc = kExitOk;
            } else if (const QKSTOREFACE *face = s.store()) {
                if (path == "-") rc = exportToStdout(face, s.get());
                else if (face->exportFile(s.get(), path.c_str()) == 0) rc = kExitOk;
            }
        }
    }
    std::fflush(stdout);
    return rc;
}
