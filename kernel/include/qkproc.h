/*
 * qkproc.h - procedure steps: how a host runs a step of a job through a
 * procedure module, and the records the kernel's procedure services hand
 * to modules.
 *
 * A host (qk job) reads a job file and, for each step, hands the kernel the
 * procedure's name and the step's statements.  The kernel loads the
 * procedure's module (lib<module>.so from the module folder, entered through
 * mcn_main; see qkhostvec.h), runs its handler once, and answers the step's
 * return code.  Kernel options (OPTIONS statements) live in the kernel
 * between steps.  The module reaches the kernel's services through its
 * thunks; kernel/README.md lists every service and its arguments.
 */
#ifndef QKPROC_H
#define QKPROC_H

#include <stddef.h>
#include <stdint.h>

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses of the procedure services. */
#define QKPROC_E_NOPROC     0x803FC3F0u /* no module serves the procedure */
#define QKPROC_E_REFUSED    0x803FC3F1u /* the module was refused (bad entry or record) */
#define QKPROC_E_NOOPTION   0x803FC3F2u /* the option is not set */
#define QKPROC_E_NOAPPEND   0x803FC3F3u /* no appendage of that id (or name) can be bound */
#define QKPROC_E_NOSTEP     0x803FC3F4u /* the service needs a running step */
#define QKPROC_E_NODATASET  0x803FC3F5u /* the data set does not exist */
#define QKPROC_E_LOCKDOWN   0x803FC3F6u /* the path is not allowed by the lock-down state */
#define QKPROC_E_BADNAME    0x803FC3F7u /* not a data-set, library or file-reference name */
#define QKPROC_E_NOCATALOG  0x803FC3F8u /* catalogs are not supported */
#define QKPROC_E_NOIFACE    0x80008026u /* no interface of that name is registered */
#define QKPROC_E_NOLIBRARY  0x803FC3F9u /* no library of that libref is assigned */
#define QKPROC_E_NOATTR     0x803FC3FAu /* the library has no attribute at that index */
#define QKPROC_E_NOVARIABLE 0x803FC3FBu /* the data set has no variable of that name */
#define QKPROC_E_NOROW      0x803FC3FCu /* no further observation (212/26), or none read yet (212/27) */
#define QKPROC_E_SEQUENCE   0x803FC3FDu /* a read handle used out of order (bound after its end, read before) */
#define QKPROC_E_BADVALUE   0x803FC3FEu /* a stored value the data-set layer did not write */
#define QKPROC_E_LISTFULL   0x803FC3E8u /* the variable list is full, or ended already */
#define QKPROC_E_DUPVAR     0x803FC3E9u /* the output data set has a variable of that name already */
#define QKPROC_E_VARDEF     0x803FC3EAu /* a variable definition with a bad name, type or length */
#define QKPROC_E_DSWRITE    0x803FC3EBu /* the output data set could not be made or refused the observation */
#define QKPROC_E_NOMACRO    0x803FC3FFu /* no macro variable of that name is set */
#define QKPROC_E_NOFILEREF  0x803FC3ECu /* no file reference of that name is assigned */
#define QKPROC_E_DISKFULL   0x803FC3EDu /* the output data set could not be written: the disk is full */
#define QKPROC_E_DSFAILED   0x803FC3EEu /* the output data set failed before, its cause answered then */
#define QKPROC_E_ISVIEW     0x803FC3EFu /* the output data set's name is a view of the library */

/* Statement kinds the scanner (service 40/189) answers. */
#define QKPROC_STMT_END     0 /* no statement left in the step */
#define QKPROC_STMT_PROGRAM 1 /* a statement for the procedure's parser */
#define QKPROC_STMT_OPTIONS 2 /* an OPTIONS statement inside the step (for 40/250) */

/* One statement of a step: its text without the final ';', where it
 * starts in the job file (1-based line and column) and its kind. */
typedef struct QKProcStatement {
    const char *text;
    size_t length;
    int32_t line;
    int32_t column;
    int32_t kind;
    int32_t reserved;
} QKProcStatement;

/* A step: the first statement is the procedure statement without PROC
 * ("ZUND DATA=a OUT=b"). */
typedef struct QKProcStep {
    uint32_t size;             /* sizeof(QKProcStep) or 0 */
    int32_t number;            /* 1-based step number */
    const char *procName;      /* the procedure's name as written */
    const QKProcStatement *statements;
    size_t count;
} QKProcStep;

typedef struct QKProcStepResult {
    int32_t returnCode;        /* the step's return code (service 39/4) */
    int32_t errorLines;        /* "ERROR: " lines the log received during the step */
} QKProcStepResult;

/* Runs one step.  0 when the handler ran (its return code in result);
 * QKPROC_E_NOPROC when no module of the procedure's name exists (nothing
 * written: the host reports it); QKPROC_E_REFUSED when the module exists
 * but was refused (the reason went to the log). */
QKStatus qkProcRunStep(QKHandle *h, const QKProcStep *step, QKProcStepResult *result);

/* Kernel options by name (letter case not significant).  A switch is on or
 * off (QKG starts on, every other switch off); a value option keeps its
 * text as written, quotes included.  A null value removes the option. */
QKStatus qkProcSetSwitch(QKHandle *h, const char *name, int on);
QKStatus qkProcSetOption(QKHandle *h, const char *name, const char *value, size_t length);

/* The start-up option text the kernel was started with (numbered option
 * 4163, read by modules through 39/51): words such as "-rngseed=42",
 * kept as given (at most 1024 bytes are ever read).  A null text removes
 * it. */
QKStatus qkProcSetStartupOptions(QKHandle *h, const char *text, size_t length);
/* The value a module reported for a setting (39/138, item), or 0. */
int32_t qkProcSetting(QKHandle *h, int32_t item);

/* Applies an OPTIONS statement: text is what follows the word OPTIONS (no
 * ';'), starting at line, column of the job file.  Items are NAME=value
 * (kept as written) or a switch QKG, GENERIC, MPRINT or its NO form.  A bad
 * item writes an error line with its line and column and answers
 * QK_E_INVALIDARG; the items before it stay applied. */
QKStatus qkProcApplyOptions(QKHandle *h, const char *text, size_t length, int32_t line, int32_t column);

/* Named interfaces that modules look up (service 39/166): a host (a test)
 * registers a record under a name; a null record withdraws it.  The
 * kernel registers none of its own. */
QKStatus qkProcRegisterInterface(QKHandle *h, const char *name, void *record);

/* Attributes of a library (service 48/73), in the order added: a host (a
 * test) gives a libref attributes; the kernel gives none of its own. */
QKStatus qkProcAddLibraryAttribute(QKHandle *h, const char *libref, const char *name, const char *value);

/* The engine the data-set service reports for every data set of a library
 * (service 212/50, item 16; up to eight characters, upper-cased and blank
 * padded).  The kernel keeps its libraries on its own engine "SQLITE  " and
 * reads and writes no other: a host (a test) names another engine to make a
 * library look like a server's, whose data sets the service then describes
 * as kind 2 (item 161). */
QKStatus qkProcSetLibraryEngine(QKHandle *h, const char *libref, const char *engine);

/* The module that serves a procedure: the kernel's table (ZUND: gorwick,
 * PROTO: pellith), else the procedure name in lower case. */
const char *qkProcModuleName(const char *procName, char *buf, size_t room);

/* The version a module gives in its module table (the module's own word:
 * major in its high byte, minor in its low byte), the module loaded as a
 * step would load it: 0; QKPROC_E_NOPROC when no such module exists;
 * QKPROC_E_REFUSED when it was refused (the reason went to the log). */
QKStatus qkProcModuleVersion(QKHandle *h, const char *module, int32_t *major, int32_t *minor);

/* Asks the work of every step to stop at its next boundary (the host does
 * so on a stop signal; safe from any thread).  Procedures read the request
 * through service 39/140, which answers 1 from then on: a procedure that
 * runs its program once per observation stops before the next one. */
void qkProcRequestStop(void);

/* The calls of outside libraries under way that cannot read the stop
 * request (service 21): a stop asked while one runs cannot be waited for.
 * Safe from any thread. */
int32_t qkProcUnstoppableCalls(void);

/* The observations procedure steps have run since the process started:
 * procedures that run their program once per observation say so after
 * each one through service 39/141.  Safe from any thread (the host's
 * progress line reads it while a step runs). */
int64_t qkProcObservations(void);

/* ------------------------------------------------------------------------
 * Macro variables and code submission.
 *
 * The kernel keeps one macro-variable table per session, under a lock:
 * names of 1 to 32 characters (a letter or underscore, then letters, digits
 * and underscores; letter case not significant), values texts.  Modules
 * reach it through services 40/277 and 49/28-32; a host (a test) through
 * the calls below.  Code submitted by modules (39/162, 40/270-289) is run
 * by the session's language processor: the kernel has none of its own, so
 * by default a run writes an error that no host code is run here, then the
 * text, and completes with QK_E_NOTSUPPORTED. */

/* Sets a macro variable (0), QKPROC_E_BADNAME for a name that is none. */
QKStatus qkProcMacroSet(QKHandle *h, const char *name, const char *value, size_t length);
/* Copies the value and its NUL into buf: 0; QKPROC_E_NOMACRO when the
 * variable is not set; QK_E_ROOM when room is short. */
QKStatus qkProcMacroGet(QKHandle *h, const char *name, char *buf, size_t room);
/* Removes every macro variable of the session. */
QKStatus qkProcMacroClear(QKHandle *h);

/* A language processor a host (a test) installs for the session: run is
 * handed each submitted text when the submission runs, with the kernel
 * handle (for qkProcMacroGet/qkProcMacroSet), and answers the completion
 * status (negative: the code failed).  A null record removes it. */
typedef struct QKLangProcessor {
    void *self;
    int32_t (*run)(void *self, QKHandle *h, const char *text, size_t length);
} QKLangProcessor;
QKStatus qkProcSetLanguageProcessor(QKHandle *h, const QKLangProcessor *processor);

/* File references (service 39/200): a host (a test) assigns a name of 1
 * to 8 characters to a path; null removes it.  The kernel assigns none. */
QKStatus qkProcAssignFileref(QKHandle *h, const char *name, const char *path);

/* ------------------------------------------------------------------------
 * Records the procedure services hand to modules. */

/* A statement as the scanner hands it (service 40/189). */
typedef struct QKProcStmtOut {
    const char *text;   /* not NUL-terminated; valid for the step */
    int64_t length;
    int32_t line;
    int32_t column;
} QKProcStmtOut;

/* The kernel's release record (0/313): the seven-character release tag,
 * NUL-ended. */
typedef struct QKProcRelease {
    char tag[8];
    char reserved[56];
} QKProcRelease;

/* A text object (services 329/16, 329/18, 329/19): given back with 1/6. */
typedef struct QKTextObj {
    char *text;         /* NUL-terminated */
    int64_t length;
} QKTextObj;

/* The open request of service 212/53: a data set of a library, for input
 * or output. */
typedef struct QKProcDsOpen {
    const char *libref;   /* NUL-terminated; null or blank: WORK */
    const char *member;   /* NUL-terminated data-set name */
    char memtype[8];      /* "DATA    " */
    int32_t mode;         /* QKPROC_DSOPEN_INPUT or QKPROC_DSOPEN_OUTPUT */
    int32_t reserved;
} QKProcDsOpen;

/* Modes of 212/53.  An output data set is made anew when its variable list
 * ends (212/70) and takes the place of an older one of its name when it is
 * closed (212/11); until then nothing of the library changes for others. */
#define QKPROC_DSOPEN_INPUT  1
#define QKPROC_DSOPEN_OUTPUT 2

/* A variable definition: 212/66 initialises one for a value location, the
 * caller fills it, 212/69 (or 212/153 for a varying-length value) adds it to
 * an output variable list; 48/42 answers one for a variable of an input
 * data set. */
typedef struct QKProcVarDef {
    char name[33];        /* NUL-terminated */
    char pad_[3];
    int32_t namelen;
    int32_t type;         /* 1 numeric, 2 character, 6 varying-length character */
    int64_t length;       /* 8 for a number, a character value's length */
    int64_t maxlen;       /* varying-length: the longest value */
    int64_t curlen;       /* varying-length: the length when added */
    int32_t flags;        /* varying-length: 4 */
    int32_t labellen;     /* at most 256 */
    const char *label;    /* the caller's bytes, copied when the variable is added */
    char format[32];      /* format name, blank padded */
    int32_t formatlen;    /* 0: no format */
    int32_t width;
    int32_t decimals;
    int32_t reserved_;
    int64_t offset;       /* 48/42: the variable's offset in the observation */
    void *place;          /* 212/66: the value location given */
} QKProcVarDef;

/* A variable of an open data set (service 212/60). */
typedef struct QKProcDsVar {
    int32_t number;       /* 1-based */
    char type;            /* 'n' numeric, 'c' character */
    char pad[3];
    int64_t length;       /* 8 for a number; a character column's length */
} QKProcDsVar;

/* A statement as the kernel's statement parser records it: a head (a
 * 32-bit length and its text) in front of the argument list, the source
 * text of the statement, and the chain of its arguments.  An operand of
 * kind 1 stands for a record of the caller's (ref); the other kinds carry
 * values the modules of this system do not read. */
typedef struct QKProcOperand {
    int32_t kind;
    int32_t reserved;
    void *ref;
} QKProcOperand;

typedef struct QKProcArgument {
    struct QKProcArgument *next;
    int32_t operandCount;
    int32_t reserved;
    QKProcOperand *operands;
} QKProcArgument;

typedef struct QKProcStmtRecord {
    int32_t headLength;
    int32_t reserved;
    const char *head;
    const char *text;       /* not NUL-terminated */
    int64_t textLength;
    QKProcArgument *arguments;
} QKProcStmtRecord;

/* The event a condition handler (service 0/202) receives. */
typedef struct QKProcEvent {
    int32_t code;       /* 3 arithmetic, 4 underflow, 14 memory fault (and other hardware faults) */
    int32_t subcode;    /* event 3: 13 division by zero */
    void *task;         /* the task record (1: the current task) */
} QKProcEvent;

/* A condition handler answers 0 after it resumed, or QKPROC_EVENT_PASS. */
typedef int (*QKProcEventHandler)(QKProcEvent *event);
#define QKPROC_EVENT_PASS 12302

#ifdef __cplusplus
}
#endif

#endif /* QKPROC_H */
