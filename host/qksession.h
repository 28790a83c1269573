// The kernel, the library loaded by name and one compiler, as every qk
// command uses them: started in that order and given back in reverse.
#ifndef HOST_QKSESSION_H
#define HOST_QKSESSION_H

#include <string>
#include <vector>

#include "external/efnbridge.h"
#include "front/qkcmpobj.h"
#include "runtime/cmpinst.h"
#include "host/qklibopt.h"
#include "host/qkranks.h"
#include "front/quelix.h"
#include "front/qkrunface.h"
#include "qkkernel.h"
#include "store/qkstoreface.h"

// A QKCMP word by its number, as the client calls it.
template <class F>
F qk_word(QKCMP *obj, int w) {
    return reinterpret_cast<F>(obj->api[w - QKCMP_W_API]);
}

// The most worker threads a qk command runs.
constexpr int kQkMaxThreads = 256;

class QkSession {
public:
    // nthreads 0 leaves the library's default; options is the compile option
    // text; libs are assigned before the compiler is set up; ranks, when
    // given, is the grid rank the compilers run as (else rank 0 of 1).
    QkSession(int nthreads, const char *options, const std::vector<QkLibrary> &libs = {},
              const std::vector<std::string> &cmplibs = {}, const QkRanks *ranks = nullptr);
    ~QkSession();
    QkSession(const QkSession &) = delete;
    QkSession &operator=(const QkSession &) = delete;

    QKHandle *kernel() const { return h_; }
    QUELIXIFACE *library() const { return iface_; }
    QKCMP *get() const { return obj_; }
    // The library's store entries, or null after printing why there are none.
    const QKSTOREFACE *store() const;
    // The library's run entries besides the QKCMP words, or null when this
    // build has none (a host then runs through qkcmp_run).
    const QKRUNFACE *runs() const;
    // Prints why the session is not usable on standard error; true when it is.
    bool ready() const;

    // One journal per worker thread: with several, buffered ones delivered
    // to the session log when flushed; with one, a journal that passes
    // each line on at once.
    bool makeJournals(int n);
    QKJournal *journal(int t) const { return journals_[static_cast<size_t>(t)]; }

    // Tears the compiler down (its journals with it) while the kernel and
    // its WORK library stay, so that what the tear-down wrote can be read.
    void endCompiler();

private:
    QKHandle *h_ = nullptr;
    QUELIXIFACE *iface_ = nullptr;
    QKCMP *obj_ = nullptr;
    std::vector<QKJournal *> journals_;
    bool libsFailed_ = false; // the reason is printed already
    mutable bool reported_ = false; // ready() printed why the session is not usable
    std::vector<QKCMPLIBNODE> libnodes_;
    std::vector<EFNBRIDGETHREAD> bridge_; // the bridge table, handed to the library
    void installBridge();
    QKCMPLIBLIST liblist_{};
};

// Whether the kernel's module folder holds the deliverables; false after
// one message naming the folder and how to point at another.
bool qk_deliverables_found(QKHandle *h);

// Loads the stored program MODEL of data set DSNAME ("LIB.DS") into the
// compiler and parses it; true when it loaded and parsed without an error.
bool qk_load_program(const QkSession &s, const std::string &dsname, const std::string &model);

// Whether the data set DSNAME ("LIB.DS") exists (its library assigned and
// the table there); false too when the session has no program store.
bool qk_dataset_exists(const QkSession &s, const std::string &dsname);

// Imports the program exported to the item store PATH (UTF-8) into the
// compiler and parses it; true when it imported and parsed without an error.
bool qk_import_program(QKCMP *obj, const char *path);

// The name messages give the text of FILE: FILE as the user named it, "-"
// (standard input) as "<stdin>".
const char *qk_source_label(const char *file);

// Names the text the compiles of h read next, as their messages name it in
// front of their places: FILE as the user named it, "-" as "<stdin>".
void qk_name_source(QKHandle *h, const char *file);

// Pushes a program one chunk per source line and parses it; true when it
// parsed without an error.  The compiler keeps its own copy of what was
// pushed, so the text is given back (left empty) before the parse, whose
// records may then take its room: a statement of 100,000 terms is 400 kB of
// source, held otherwise until the program has run.
bool qk_parse_program(QKCMP *obj, std::string &&text);

// Lays out the PDV of a parsed program and generates and compiles its code
// (what a run needs before its first run); true when all went well.  The
// compile messages go to the session log.
bool qk_generate_program(QKCMP *obj);

// The whole file, or false after printing why it cannot be read.
bool qk_read_file(const char *path, std::string &text);

#endif  // HOST_QKSESSION_H
