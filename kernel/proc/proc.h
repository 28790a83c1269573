// proc.h - private state of the kernel's procedure-module services: the
// host vector, the modules loaded, the appendages registered, the kernel
// options and the step that runs.  One file per service group beside it.
//
// Services are reached through module thunks, which pass only the caller's
// arguments: a service finds its kernel through procActive(), the kernel
// whose step runs (or which last loaded a module).
#ifndef KERNEL_PROC_PROC_H
#define KERNEL_PROC_PROC_H

#include <pthread.h>

#include <csetjmp>
#include <cstdarg>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/kpriv.h"
#include "qkhostvec.h"
#include "qkproc.h"

struct sqlite3;
struct QKXmlContext;

namespace qkk {

struct ProcDataSet; // dsinput.h: a data set a step opened for input (212/53)
struct ProcDataSetClose {
    void operator()(ProcDataSet *ds) const;
};

// A loaded procedure module.
struct ProcModule {
    std::string name;             // as in lib<name>.so
    void *dl = nullptr;
    const QKImageInfo *info = nullptr;
    const QKModuleTable *table = nullptr;
    bool failed = false;          // a service module whose handler failed at load
};

// A registered appendage vector: slot s is word s + 3.
struct ProcAppendage {
    void **vector = nullptr;
    uint64_t moddata = 0;
};

// A text option or a switch.
struct ProcOption {
    bool isSwitch = false;
    bool on = false;
    std::string text;
};

// A statement scanner of a client compile session (40/26): the text pushed
// since its program began (40/22), cut into statements at ';' when read
// (40/189).  Each push is one line.  Sessions live at most as long as the
// step that made them (made outside a step: as long as the proc state).
struct SessionScanner {
    std::string text;             // every push followed by a line feed
    size_t readPos = 0;           // where the next statement begins
    int line = 1, column = 1;     // of readPos
    std::string current;          // the statement last handed out
};

// The step that runs: armed by qkProcRunStep before the handler is called.
struct ProcStep {
    sigjmp_buf resume;            // 39/4 with a nonzero code and abnormal ends come back here
    pthread_t thread{};
    const QKProcStep *desc = nullptr;
    std::string procName;         // upper case
    int32_t rc = 0;
    bool abnormal = false;
    size_t nextStatement = 0;     // the scanner's position
    std::vector<std::pair<void (*)(void *), void *>> cleanups;
    QKListState list{};
    char lineBuf[256] = {};       // the listing's line under construction (list.lineBuf)
    std::string sectionLabel;     // label of the open text section, until a line or its title shows it
    void *excRegistration = nullptr;
    int32_t passes = 0;           // passes over the input begun (212/4)
    long outputCalls = 0;         // output-manager and table calls of the step (outmgr.cpp)
    std::vector<std::unique_ptr<SessionScanner>> sessions; // client session scanners (40/26)
    std::vector<std::unique_ptr<ProcDataSet, ProcDataSetClose>> dataSets; // open for input (212/53): closed with the step
};

// A code submission of a module (submit.cpp): text queued, closed into
// pieces, run together by the session's language processor.
struct ProcSubmission {
    std::string name;
    std::string queued;                // queued and not closed yet
    std::string closed;                // closed pieces, run by the next run
    bool started = false;
    bool ended = false;
    int32_t completion = 0;            // of the last run
    int32_t returnCode = 0;            // 39/25
};

struct ProcState {
    Kernel *k = nullptr;
    std::recursive_mutex mu;

    // The host vector every module of this kernel shares.
    void *hv[QKHV_WORDS] = {};
    void **subtables[QKHV_SUBTABLE_COUNT] = {};
    uint8_t used[QKHV_SUBTABLE_COUNT] = {};
    uint8_t weights[256] = {}, classes[256] = {};
    uint8_t xlate[5][256] = {};
    void *xlateRec[8] = {};
    void *textModeRec[4] = {};
    QKHostTask task{};
    QKHostPool pool{};            // words 5 and 19: blocks live until freed
    QKHostPool taskPool{};        // the task pool (task word 34): what a step leaves is freed at its end
    std::mutex taskMu;
    std::set<void *> taskBlocks;

    std::map<std::string, ProcModule *> modules;
    std::map<uint32_t, ProcAppendage> appendages;
    std::map<std::string, ProcOption> options; // upper-cased names
    std::string startup;                        // the start-up option text (numbered option 4163)
    std::map<int32_t, int32_t> settings;        // settings modules reported (39/138)
    std::map<std::string, void *> interfaces;   // named interfaces (iface.cpp)
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> libAttrs; // upper-cased librefs
    std::map<std::string, std::string> libEngines; // upper-cased librefs a host put on another engine (iface.cpp)
    ProcStep *step = nullptr;
    uint64_t nextModData = 1;
    std::vector<QKXmlContext *> xmlContexts; // document contexts handed out outside a step (funcmgr.cpp)
    std::vector<std::unique_ptr<SessionScanner>> clientSessions; // session scanners made outside a step (40/26)
    // Macro variables and code submission (submit.cpp).
    std::mutex macroMu;
    std::map<std::string, std::string> macros;  // upper-cased names
    std::map<void *, std::unique_ptr<ProcSubmission>> submissions; // live submission handles
    QKLangProcessor langProc{};                  // run null: none installed
    std::map<std::string, std::string> filerefs; // upper-cased names
};

// The state of kernel k, made on first use (null when memory is short).
ProcState *procState(Kernel *k);
// The kernel the services act for.
ProcState *procActive();

// Host vector (hostvec.cpp): fills ps->hv and the kernel sub-tables.
void procHostVectorInit(ProcState *ps);
// From a fault no module handler resumed: ends the step that runs on this
// thread (resumes at its armed point); returns when none runs.
void procStepFault(QKExcService *svc);
// Frees the blocks of the task pool still live (at the end of a step).
void procTaskPoolEmpty(ProcState *ps);
// Gives the task record its identity (task.cpp).
void procTaskInit(ProcState *ps);
// The function-manager appendage (funcmgr.cpp): registered with every
// state; its document contexts made outside a step are destroyed at stop.
void procFuncMgrInit(ProcState *ps);
void procFuncMgrShutdown(ProcState *ps);
// Makes sub-table k reach the given entries, or the unsupported table (null).
void procSetSubtable(ProcState *ps, int k, void **entries);

// Loader (modload.cpp): the module of that name, loaded and entered; null
// after an error line (refused) or, with *absent set, when no file exists.
ProcModule *procLoadModule(ProcState *ps, const std::string &name, bool *absent);
void procUnloadModules(ProcState *ps);

// Log output of the services (log.cpp): one line, with its severity head;
// level 0 is a line of the procedure's output (what a listing writes).
void procLine(ProcState *ps, int level, std::string_view text);
// A line of the log without a severity head (what the log services write
// without one: a message's further lines, diagnostics): it goes with the
// messages, not with the procedure's output.
void procLogLine(ProcState *ps, std::string_view text);
// A message about a place in the job: procLine's line with the place of
// line and column in front ("job.qk:3:9: ERROR: ...").
void procPlacedLine(ProcState *ps, int level, long line, long column, std::string_view text);
// The error lines (level 4) procLine has written on the calling thread: a
// routine called for a program compares the count before and after.
long procErrorLinesHere();
// One line of the step's listing (listing.cpp), after the state's left
// margin, counted on its page.
void procListLine(const std::string &text);
// The same line held back as the title of the output that follows it
// (sessionHold): a run report takes it to the log, anything else written
// first sends it out as a listing line.
void procListTitle(const std::string &text);
// A text section opened with a label (outmgr.cpp): the label is the
// section's first listing line unless the section prints its own title
// (39/94) first; a section closed before any line shows the label alone.
void procSectionOpen(const std::string &label);
void procSectionClose();
// The listing state of a new step: line and page sizes from the job options
// LINESIZE= and PAGESIZE=, the line buffer.
void procListStart(ProcState *ps, QKListState &list, char *lineBuf);
// The text of message (group, number) with its arguments (log.cpp).
std::string procMessageText(int group, int number, va_list ap, int *level);
// Formats a UTF-8 format with the kernel formatter (directives of
// kernel/README.md); severity directives %1z-%3z become heads.
std::string procFormat(const char *fmt, va_list ap);
// The same with the listing meanings of the directives (kernel/README.md):
// the text after "%a" is centred on its line in centreWidth columns (0: not
// centred).
std::string procListFormat(const char *fmt, va_list ap, int64_t centreWidth);

// Libraries (dataset.cpp): the folder the libref names ("" when none is
// assigned) and its library file opened read-only (null when the folder or
// its file is absent).
std::string procLibraryFolder(ProcState *ps, const char *libref);
// The engine of a library's data sets (iface.cpp): "SQLITE  " unless a host
// named another (qkProcSetLibraryEngine), always eight characters.
std::string procLibraryEngine(ProcState *ps, const char *libref);
// A libref as the kernel compares it: upper-cased, without trailing blanks
// (iface.cpp).
std::string procLibrefKey(const char *libref);
// Copies text and its NUL into buf: 0, or QK_E_ROOM when room is short.
QKStatus procCopyText(const std::string &text, char *buf, int64_t room);
sqlite3 *procOpenLibrary(ProcState *ps, const char *libref);

// Options (options.cpp) and the OPTIONS statement (optstmt.cpp).
bool procApplyOptions(ProcState *ps, const char *text, size_t len, int line, int col);
const ProcOption *procOption(ProcState *ps, std::string_view name);

// Entries of each service group, installed by hostvec.cpp.
struct SlotEntry {
    int subtable;
    int slot;
    void *fn;
};
template <class F> inline SlotEntry slot(int k, int n, F *fn) { return {k, n, reinterpret_cast<void *>(fn)}; }
// Each service file lists its entries; hostvec.cpp installs them all.
const std::vector<SlotEntry> &procAppendageEntries(); // appendage.cpp: 0/71, 0/79, 0/84, 0/76, 0/77
const std::vector<SlotEntry> &procConditionEntries(); // condition.cpp: 0/201, 0/202, 0/407, 0/187
const std::vector<SlotEntry> &procTextEntries();      // text.cpp: 0/330, 0/331, 0/320, 1/6, 1/44, 4/7, 4/39, 4/65, 4/66, 39/188
const std::vector<SlotEntry> &procStepEntries();      // step.cpp: 39/4, 39/30, 39/38, 39/120, 39/132, 39/140, 39/141
const std::vector<SlotEntry> &procOptionEntries();    // options.cpp: 39/39-57, 39/51, 39/138
const std::vector<SlotEntry> &procLogEntries();       // log.cpp: messages, log lines, 206/6, 329/*
const std::vector<SlotEntry> &procListEntries();      // listing.cpp: titles, listing output, 40/244, 39/27
const std::vector<SlotEntry> &procUtilEntries();      // utilfile.cpp: 39/32, 39/34, 39/35, 39/204
const std::vector<SlotEntry> &procInterfaceEntries(); // iface.cpp: 39/166, 48/73
const std::vector<SlotEntry> &procDsOutputEntries();    // dsoutput.cpp: 212/25, 28, 66, 68-71, 153, 48/42, 39/193
const std::vector<SlotEntry> &procScanEntries();      // scanner.cpp: sub-table 40
const std::vector<SlotEntry> &procOutputEntries();    // outmgr.cpp: 335/27
const std::vector<SlotEntry> &procTaskEntries();      // task.cpp: 206/22, 0/192, 39/194
const std::vector<SlotEntry> &procDataSetEntries();   // dataset.cpp: 212/98, 212/50, 48/104
const std::vector<SlotEntry> &procCatalogEntries();   // catalog.cpp: catalogs (48/35-37, 48/120-142)
const std::vector<SlotEntry> &procInputEntries();     // dsinput.cpp: 212/53, 212/11, 212/59, 212/60, 212/26
const std::vector<SlotEntry> &procReadHandleEntries(); // dsbind.cpp: 212/63, 212/61, 212/62, 212/27, 212/23
const std::vector<SlotEntry> &procXmlDocEntries();     // xmldoc.cpp: tagged documents (sub-table 241)
const std::vector<SlotEntry> &procLauncherEntries();   // launcher.cpp: 0/313, 0/316, 329/9, 329/49, 329/102
const std::vector<SlotEntry> &procCodecEntries();      // codec.cpp: 437/4 text codec
const std::vector<SlotEntry> &procFnModuleEntries();   // fnmodule.cpp: 242/16, 242/24, 242/25
// The value of a macro variable of the active session: false when the name
// is none or not set (submit.cpp).
bool procMacroValue(std::string_view name, std::string *value);
const std::vector<SlotEntry> &procSubmitEntries();     // submit.cpp: code submission, macro variables, filerefs

// A callable of the function module `module` by registration position,
// the module loaded and registered on the first call (fnmodule.cpp); null
// when it cannot be loaded or has no callable there.
void *procFnModuleCallable(QKHandle *h, const char *module, int position);

} // namespace qkk

#endif
