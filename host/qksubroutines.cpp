// qk subroutines [--library REF=DIR]... FILE: one instance of the component
// DRAVOC (qkdravoc.h) driven by a request file.
//
// A request a line: METHOD ARG... (the method's name in any case; "..."
// keeps blanks, "" inside it is one quote); CheckEntry and SaveEntry take
// their document from the lines after it up to a line holding only ".".
// Blank lines and lines starting with # are skipped.  The whole file is
// read first: a malformed file runs nothing (exit 64).  Each request
// prints "> METHOD rc=N" and the document as returned.  Exit 0 when every
// result is 0, 2 when one is not, 1 when the component cannot be loaded.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "host/qkstreams.h"
#include "host/qklibopt.h"
#include "host/qksession.h"
#include "qkdravoc.h"
#include "qkhost.h"

namespace {

constexpr const char kUsage[] = "usage: qk subroutines [--library REF=DIR]... FILE\n";

struct MethodInfo {
    const char *name;  // the interface's spelling
    int args;          // text arguments on the line
    bool document;     // the document follows on the next lines
};
constexpr MethodInfo kMethods[] = {
    {"GetEntry", 2, false},   {"GetPackage", 1, false}, {"CheckEntry", 0, true}, {"SaveEntry", 0, true},
    {"NewEntry", 1, false},   {"DeleteEntry", 2, false}, {"NewPackage", 1, false},
};

struct Request {
    const MethodInfo *method;
    std::vector<std::string> args;
    std::string document;
};

bool sameNoCase(const std::string &a, const char *b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// The words of a line; false when a quote is not closed.
bool words(const std::string &line, std::vector<std::string> &out) {
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) i++;
        if (i >= line.size()) break;
        std::string w;
        if (line[i] == '"') {
            i++;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        w += '"';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    i++;
                    break;
                }
                w += line[i++];
            }
            if (!closed) return false;
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) w += line[i++];
        }
        out.push_back(w);
    }
    return true;
}

// Reads the requests; an error names the line and the fault.
bool parse(std::istream &in, std::vector<Request> &out, std::string &why) {
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        n++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        std::vector<std::string> w;
        if (!words(line, w)) {
            why = "line " + std::to_string(n) + ": a quoted argument is not closed";
            return false;
        }
        const MethodInfo *m = nullptr;
        for (const MethodInfo &k : kMethods)
            if (sameNoCase(w[0], k.name)) m = &k;
        if (!m) {
            why = "line " + std::to_string(n) + ": '" + w[0] + "' is not a method of Subroutines";
            return false;
        }
        if (static_cast<int>(w.size()) - 1 != m->args) {
            why = "line " + std::to_string(n) + ": " + m->name + " takes " + std::to_string(m->args) + " argument" +
                  (m->args == 1 ? "" : "s");
            return false;
        }
        Request r{m, std::vector<std::string>(w.begin() + 1, w.end()), {}};
        if (m->document) {
            const int start = n;
            bool ended = false;
            while (std::getline(in, line)) {
                n++;
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line == ".") {
                    ended = true;
                    break;
                }
                r.document += line;
                r.document += '\n';
            }
            if (!ended) {
                why = "line " + std::to_string(start) + ": the document of " + m->name + " has no ending line '.'";
                return false;
            }
        }
        out.push_back(std::move(r));
    }
    return true;
}

int32_t call(QKSubroutines *s, const Request &r, char **doc) {
    const auto &a = r.args;
    const std::string &m = r.method->name;
    if (m == "GetEntry") return s->vtbl->GetEntry(s, a[0].c_str(), a[1].c_str(), doc);
    if (m == "GetPackage") return s->vtbl->GetPackage(s, a[0].c_str(), doc);
    if (m == "CheckEntry") return s->vtbl->CheckEntry(s, r.document.c_str(), doc);
    if (m == "SaveEntry") return s->vtbl->SaveEntry(s, r.document.c_str(), doc);
    if (m == "NewEntry") return s->vtbl->NewEntry(s, a[0].c_str(), doc);
    if (m == "DeleteEntry") return s->vtbl->DeleteEntry(s, a[0].c_str(), a[1].c_str(), doc);
    return s->vtbl->NewPackage(s, a[0].c_str(), doc);
}

}  // namespace

int qk_cmd_subroutines(int argc, char **argv) {
    std::vector<QkLibrary> libs;
    const char *file = nullptr;
    if (int rc = qk_library_operand("subroutines", "FILE", kUsage, argc, argv, libs, file); rc != kQkOptionsRead) return rc;
    // Read whole with the host's reader, so that a folder or a read error is
    // said and not taken for an empty file.
    std::string text;
    if (!qk_read_file(file, text)) return 1;
    std::vector<Request> requests;
    std::string why;
    if (const size_t nul = text.find('\0'); nul != std::string::npos) {
        // The requests and documents are handed on as C strings: a NUL byte
        // would silently cut what follows it.
        const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(nul), '\n');
        std::fprintf(stderr, "qk: subroutines: %s: line %ld: holds a NUL byte\n", file, static_cast<long>(line));
        return 64;
    }
    std::istringstream in(text);
    if (!parse(in, requests, why)) {
        std::fprintf(stderr, "qk: subroutines: %s: %s\n", file, why.c_str());
        return 64;
    }
    QKHandle *h = qk_kernel_start();
    if (!h) {
        return 1;
    }
    if (!qk_assign_libraries(h, libs)) {
        qkHostStop(h);
        return 1;
    }
    QKStatus st = 0;
    QKSubroutines *s = qkSubroutinesNew(h, &st);
    if (!s) {
        std::fprintf(stderr, "qk: subroutines: the component DRAVOC cannot be loaded (status 0x%08X)\n", st);
        qkHostStop(h);
        return 1;
    }
    bool allZero = true;
    for (const Request &r : requests) {
        char *doc = nullptr;
        const int32_t rc = call(s, r, &doc);
        if (rc != 0) allZero = false;
        std::printf("> %s rc=%d\n", r.method->name, rc);
        if (doc) {
            std::printf("%s\n", doc);
            s->vtbl->FreeString(doc);
        }
        std::fflush(stdout);
    }
    s->vtbl->Release(s);
    qkHostStop(h);
    return allZero ? 0 : 2;
}
