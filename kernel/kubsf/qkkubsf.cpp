// qkkubsf.cpp - the scoring service "qkkubsf" (qkkubsf.h): Python modules
// compiled and called through the embedded CPython of the system.
//
// Built as the module extension lib/libqkkubsf.so, linked with libpython3;
// the kernel opens it only when a client loads "qkkubsf" by name.  One
// interpreter per process: started on the first initialise (no signal
// handlers), never finalized.  Every entry that touches Python objects takes
// the interpreter lock (struct Gil), so worker threads may call at once and
// run one after the other.  Arguments are kept as C values until execute,
// and outputs are converted to C values inside execute: the lock is taken
// once per call.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <datetime.h>
#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <string>
#include <string_view>
#include <vector>

#include "qkkubsf.h"

struct QKKubModule;

namespace {

QKHandle *gKernel = nullptr;

// The interpreter's recursion limit counts Python frames and C recursion
// alike; a limit deeper than the calling thread's stack holds lets a deep
// recursion (through map, sorted, a __getattr__, ...) overflow the stack,
// and a thread whose stack overflowed inside the interpreter leaves it
// broken for every later call.  So the limit in force during a call is the
// lower of the one the program asked for (sys.setrecursionlimit, which is
// replaced by a version that keeps to this rule) and what the thread's
// stack left at the call's start holds at kStackPerLevel bytes a level,
// less kStackReserve for the interpreter's own error path: the recursion
// then ends with RecursionError, that call's error.  A level of C
// recursion was measured at up to some 1.8 KB (sorted with a key).
constexpr size_t kStackPerLevel = 4096;
constexpr size_t kStackReserve = 256 * 1024;
constexpr int kMinLimit = 50;
int gWantedLimit = 0;               // the program's limit (0: not read yet)
PyObject *gSetLimit = nullptr;      // the interpreter's own sys.setrecursionlimit

// A thread's interpreter state is made on its first call and kept until
// the thread ends: making and dropping one per call costs a mapping of its
// frame stack each time.
struct ThreadState {
    PyThreadState *kept = nullptr;
    int depth = 0;          // Gil objects alive on this thread
    int stackLimit = 0;     // levels the stack held at the outermost Gil
    uintptr_t stackLow = 0; // the lowest address of the thread's stack (0 unknown)
    bool stackAsked = false;
    ~ThreadState() {
        if (!kept || !Py_IsInitialized()) return;
        // Lock held, then the kept state dropped with it.
        PyGILState_Ensure();
        PyGILState_Release(PyGILState_LOCKED);
        PyGILState_Release(PyGILState_UNLOCKED);
    }
    // The levels the stack below here holds (INT_MAX when unknown).
    int levelsLeft() {
        if (!stackAsked) {
            stackAsked = true;
            pthread_attr_t attr;
            if (pthread_getattr_np(pthread_self(), &attr) == 0) {
                void *addr = nullptr;
                size_t size = 0;
                if (pthread_attr_getstack(&attr, &addr, &size) == 0) stackLow = reinterpret_cast<uintptr_t>(addr);
                pthread_attr_destroy(&attr);
            }
        }
        const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        if (!stackLow || here <= stackLow) return INT_MAX;
        const uintptr_t left = here - stackLow;
        const auto levels = left > kStackReserve ? static_cast<int64_t>((left - kStackReserve) / kStackPerLevel) : 0;
        return static_cast<int>(std::clamp<int64_t>(levels, kMinLimit, INT_MAX));
    }
};

// Sets the limit for this thread's call (the lock is held).
void applyLimit(int stackLimit) {
    if (!gWantedLimit) gWantedLimit = Py_GetRecursionLimit();
    const int want = std::min(gWantedLimit, stackLimit);
    if (Py_GetRecursionLimit() != want) Py_SetRecursionLimit(want);
}

// The interpreter lock, held for the life of the object.  The thread's kept
// state is made current directly (PyEval_RestoreThread / SaveThread): the
// lock itself without the bookkeeping of PyGILState_Ensure and Release,
// which a call pays twice.  A Gil made while the thread holds one already
// leaves the lock as it is.  The outermost one sets the recursion limit
// for the thread's stack.
struct Gil {
    ThreadState &ts;
    Gil() : ts(state()) {
        if (ts.depth++) return;
        if (!ts.kept) {
            PyGILState_Ensure();
            ts.kept = PyThreadState_Get();
        } else {
            PyEval_RestoreThread(ts.kept);
        }
        ts.stackLimit = ts.levelsLeft();
        applyLimit(ts.stackLimit);
    }
    ~Gil() {
        if (--ts.depth == 0) PyEval_SaveThread();
    }
    Gil(const Gil &) = delete;
    Gil &operator=(const Gil &) = delete;
    static ThreadState &state() {
        static thread_local ThreadState ts;
        return ts;
    }
};

// sys.setrecursionlimit as the program sees it: the interpreter's own
// checks the value, then the limit is kept to the calling thread's stack.
PyObject *setRecursionLimit(PyObject *, PyObject *arg) {
    PyObject *r = PyObject_CallOneArg(gSetLimit, arg);
    if (!r) return nullptr;
    Py_DECREF(r);
    gWantedLimit = Py_GetRecursionLimit();
    ThreadState &ts = Gil::state();
    applyLimit(ts.depth ? ts.stackLimit : ts.levelsLeft());
    Py_RETURN_NONE;
}

PyMethodDef kSetLimitDef = {"setrecursionlimit", setRecursionLimit, METH_O,
                            "Sets the recursion limit, kept to what the calling thread's stack holds."};

// Puts setRecursionLimit in the place of sys.setrecursionlimit.
bool guardRecursionLimit() {
    PyObject *sys = PyImport_ImportModule("sys");
    if (!sys) return false;
    gSetLimit = PyObject_GetAttrString(sys, "setrecursionlimit");
    PyObject *mine = gSetLimit ? PyCFunction_New(&kSetLimitDef, nullptr) : nullptr;
    const bool ok = mine && PyObject_SetAttrString(sys, "setrecursionlimit", mine) == 0;
    Py_XDECREF(mine);
    Py_DECREF(sys);
    return ok;
}

bool gPythonUp = false;
PyObject *gFormatOnly = nullptr;  // traceback.format_exception_only
PyObject *gMillis = nullptr;      // milliseconds of a date or datetime from 1960-01-01

const char kHelpers[] =
    "import datetime as _d\n"
    "def _ms(v):\n"
    "    if isinstance(v, _d.datetime):\n"
    "        t = v.replace(tzinfo=None) - _d.datetime(1960, 1, 1)\n"
    "    else:\n"
    "        t = v - _d.date(1960, 1, 1)\n"
    "    return (t.days * 86400 + t.seconds) * 1000 + t.microseconds // 1000\n";

// Starts the interpreter once per process.  libpython is made global
// first: the standard library's extension modules bind its symbols.
bool startPython() {
    static std::once_flag once;
    std::call_once(once, [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void *>(&Py_InitializeEx), &info) && info.dli_fname)
            dlopen(info.dli_fname, RTLD_NOW | RTLD_GLOBAL | RTLD_NOLOAD | RTLD_NODELETE);
        const bool mine = !Py_IsInitialized();
        if (mine) Py_InitializeEx(0);
        if (!Py_IsInitialized()) return;
        PyGILState_STATE st{};
        if (!mine) st = PyGILState_Ensure();
        bool ok = false;
        PyDateTime_IMPORT;
        if (PyDateTimeAPI) {
            PyObject *tb = PyImport_ImportModule("traceback");
            if (tb) gFormatOnly = PyObject_GetAttrString(tb, "format_exception_only");
            Py_XDECREF(tb);
            PyObject *ns = PyDict_New();
            if (ns) {
                PyDict_SetItemString(ns, "__builtins__", PyEval_GetBuiltins());
                PyObject *r = PyRun_String(kHelpers, Py_file_input, ns, ns);
                Py_XDECREF(r);
                gMillis = PyDict_GetItemString(ns, "_ms");
                Py_XINCREF(gMillis);
                Py_DECREF(ns);
            }
            ok = gFormatOnly && gMillis && guardRecursionLimit();
        }
        PyErr_Clear();
        // The lock is given back: worker threads take it per call.
        if (mine) PyEval_SaveThread();
        else PyGILState_Release(st);
        gPythonUp = ok;
    });
    return gPythonUp;
}

// The last line of the pending exception ("ValueError: text"); a syntax
// error adds its line number.  Clears the exception.
std::string exceptionText() {
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    if (!type) return "Unknown error";
    PyErr_NormalizeException(&type, &value, &tb);
    std::string out;
    if (gFormatOnly) {
        PyObject *lines = PyObject_CallFunctionObjArgs(gFormatOnly, type, value ? value : Py_None, nullptr);
        if (lines && PyList_Check(lines)) {
            for (Py_ssize_t i = PyList_GET_SIZE(lines) - 1; i >= 0 && out.empty(); i--) {
                const char *s = PyUnicode_AsUTF8(PyList_GET_ITEM(lines, i));
                if (!s) {
                    PyErr_Clear();
                    continue;
                }
                out = s;
                while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
            }
        }
        Py_XDECREF(lines);
        PyErr_Clear();
    }
    if (out.empty()) {
        const char *n = reinterpret_cast<PyTypeObject *>(type)->tp_name;
        out = n ? n : "Exception";
    }
    if (value && PyErr_GivenExceptionMatches(type, PyExc_SyntaxError)) {
        PyObject *line = PyObject_GetAttrString(value, "lineno");
        if (line && PyLong_Check(line)) out += " (line " + std::to_string(PyLong_AsLong(line)) + ")";
        Py_XDECREF(line);
        PyErr_Clear();
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    return out;
}

char **copyTexts(const std::vector<std::string> &v, int32_t *count) {
    *count = 0;
    if (v.empty()) return nullptr;
    auto **a = new (std::nothrow) char *[v.size()];
    if (!a) return nullptr;
    for (size_t i = 0; i < v.size(); i++) {
        a[i] = new (std::nothrow) char[v[i].size() + 1];
        if (a[i]) std::memcpy(a[i], v[i].c_str(), v[i].size() + 1);
    }
    *count = static_cast<int32_t>(v.size());
    return a;
}

void freeTexts(char **texts, int32_t count) {
    if (!texts) return;
    for (int32_t i = 0; i < count; i++) delete[] texts[i];
    delete[] texts;
}

bool validUtf8(const char *s, size_t n) {
    for (size_t i = 0; i < n;) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t k;
        uint32_t cp;
        if (c < 0x80) {
            i++;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            k = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            k = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            k = 3, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + k >= n) return false;
        for (size_t j = 1; j <= k; j++) {
            const auto d = static_cast<unsigned char>(s[i + j]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((k == 1 && cp < 0x80) || (k == 2 && cp < 0x800) || (k == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += k + 1;
    }
    return true;
}

// A function of a published module.
struct Func {
    std::string name;
    PyObject *fn = nullptr;  // owned
    bool callable = false;   // has its "Output:" line
    std::vector<std::string> in, out;
};

// An argument as given: kept in C until the call.
struct Arg {
    int kind = 0;  // 0 unset, 1 number, 2 numbers, 3 text, 4 texts
    double num = 0;
    std::vector<double> nums;
    std::string text;
    std::vector<std::string> texts;
};

// An output converted after the call.
struct Out {
    int32_t code = QKKUB_T_DOUBLE;
    bool missing = true;
    double num = 0;
    int64_t i64 = 0;
    std::string text;
    std::vector<double> nums;
    std::vector<std::string> texts;
    std::vector<const char *> ptrs;
    std::vector<int64_t> lens;
};

struct Service;

}  // namespace

struct QKKubUser {
    Service *svc;
    std::string name;
};

struct QKKubModule {
    QKKubUser *user;
    std::string name;
    PyObject *ns = nullptr;  // the module object, owned
    int32_t revision = 0;
    int32_t published = 0;   // revisions made so far
    std::vector<std::string> messages;
    std::map<std::string, Func, std::less<>> funcs;
    // The function list as the caller reads it.
    QKKubFuncList list{};
    std::vector<QKKubSig> sigs;
    std::vector<QKKubParm> parms;
    // The argument list of the last call, kept for the next one.
    QKKubArgs *spare = nullptr;
    ~QKKubModule();
};

struct QKKubArgs {
    QKKubModule *m;
    const Func *f;
    std::vector<Arg> in;
    std::vector<Out> out;
    std::vector<std::string> messages;
};

QKKubModule::~QKKubModule() { delete spare; }

namespace {

struct Service {
    QKKubInterface rec{};
    std::mutex mu;
    std::vector<std::unique_ptr<QKKubUser>> users;
    std::vector<std::unique_ptr<QKKubModule>> modules;
    bool up = false;
};

Service *svcOf(void *self) { return static_cast<Service *>(static_cast<QKKubInterface *>(self)->hdr.priv); }

// Drops a module's Python objects (the lock is held).
void dropPython(QKKubModule *m) {
    for (auto &kv : m->funcs) Py_XDECREF(kv.second.fn);
    m->funcs.clear();
    Py_XDECREF(m->ns);
    m->ns = nullptr;
    m->sigs.clear();
    m->parms.clear();
    m->list = QKKubFuncList{};
}

QKStatus initialise(void *self, QKJournal *, const QKKubStart *) {
    Service *s = svcOf(self);
    if (!startPython()) return QKKUB_E_PYTHON;
    std::lock_guard g(s->mu);
    s->up = true;
    return QK_OK;
}

void terminate(void *self, QKJournal *) {
    Service *s = svcOf(self);
    std::lock_guard g(s->mu);
    if (!s->modules.empty() && gPythonUp) {
        Gil gil;
        for (auto &m : s->modules) dropPython(m.get());
    }
    s->modules.clear();
    s->users.clear();
    s->up = false;
}

QKKubUser *createUser(void *self, QKJournal *, const char *name, int32_t) {
    Service *s = svcOf(self);
    std::lock_guard g(s->mu);
    if (!s->up) return nullptr;
    try {
        s->users.push_back(std::make_unique<QKKubUser>(QKKubUser{s, name ? name : ""}));
        return s->users.back().get();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void destroyUser(void *self, QKJournal *, QKKubUser *u) {
    Service *s = svcOf(self);
    std::lock_guard g(s->mu);
    for (auto it = s->modules.begin(); it != s->modules.end();) {
        if ((*it)->user == u) {
            {
                Gil gil;
                dropPython(it->get());
            }
            it = s->modules.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = s->users.begin(); it != s->users.end(); ++it)
        if (it->get() == u) {
            s->users.erase(it);
            break;
        }
}

QKKubModule *createModule(void *self, QKJournal *, QKKubUser *u, int32_t, const char *name, int64_t) {
    Service *s = svcOf(self);
    if (!u || !name || !*name) return nullptr;
    std::lock_guard g(s->mu);
    if (!s->up) return nullptr;
    try {
        auto m = std::make_unique<QKKubModule>();
        m->user = u;
        m->name = name;
        s->modules.push_back(std::move(m));
        return s->modules.back().get();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// The names of an "Output: a, b" line, or false when the docstring's first
// line is not one.
bool outputNames(PyObject *fn, std::vector<std::string> &names) {
    PyObject *doc = PyObject_GetAttrString(fn, "__doc__");
    if (!doc) {
        PyErr_Clear();
        return false;
    }
    bool ok = false;
    if (PyUnicode_Check(doc)) {
        if (const char *d = PyUnicode_AsUTF8(doc)) {
            std::string text(d);
            size_t at = text.find_first_not_of(" \t\r\n");
            if (at != std::string::npos) {
                std::string line = text.substr(at, text.find('\n', at) - at);
                if (line.compare(0, 7, "Output:") == 0) {
                    ok = true;
                    std::string rest = line.substr(7);
                    size_t p = 0;
                    while (p <= rest.size()) {
                        size_t c = rest.find(',', p);
                        if (c == std::string::npos) c = rest.size();
                        std::string n = rest.substr(p, c - p);
                        const size_t b = n.find_first_not_of(" \t\r"), e = n.find_last_not_of(" \t\r");
                        n = b == std::string::npos ? std::string() : n.substr(b, e - b + 1);
                        if (n.empty()) ok = false;
                        else names.push_back(n);
                        p = c + 1;
                    }
                }
            }
        } else {
            PyErr_Clear();
        }
    }
    Py_DECREF(doc);
    return ok && !names.empty();
}

// The positional parameter names of a function.
bool inputNames(PyObject *fn, std::vector<std::string> &names) {
    PyObject *code = PyObject_GetAttrString(fn, "__code__");
    if (!code) {
        PyErr_Clear();
        return false;
    }
    PyObject *argc = PyObject_GetAttrString(code, "co_argcount");
    PyObject *vars = PyObject_GetAttrString(code, "co_varnames");
    bool ok = argc && vars && PyLong_Check(argc) && PyTuple_Check(vars);
    if (ok) {
        const long n = PyLong_AsLong(argc);
        for (long i = 0; i < n && i < PyTuple_GET_SIZE(vars); i++) {
            const char *s = PyUnicode_AsUTF8(PyTuple_GET_ITEM(vars, i));
            names.push_back(s ? s : "");
        }
    }
    Py_XDECREF(argc);
    Py_XDECREF(vars);
    Py_DECREF(code);
    PyErr_Clear();
    return ok;
}

void buildList(QKKubModule *m) {
    size_t nparms = 0, nsigs = 0;
    for (auto &kv : m->funcs)
        if (kv.second.callable) nsigs++, nparms += kv.second.in.size() + kv.second.out.size();
    m->sigs.assign(nsigs, QKKubSig{});
    m->parms.assign(nparms, QKKubParm{});
    size_t si = 0, pi = 0;
    for (auto &kv : m->funcs) {
        Func &f = kv.second;
        if (!f.callable) continue;
        QKKubSig &sig = m->sigs[si++];
        sig.name = kv.first.c_str();
        sig.nin = static_cast<int32_t>(f.in.size());
        sig.nout = static_cast<int32_t>(f.out.size());
        sig.parms = m->parms.data() + pi;
        for (auto &n : f.in) m->parms[pi++].name = n.c_str();
        for (auto &n : f.out) m->parms[pi++].name = n.c_str();
    }
    m->list = QKKubFuncList{};
    m->list.count = static_cast<int32_t>(nsigs);
    m->list.sigs = m->sigs.empty() ? nullptr : m->sigs.data();
}

int32_t publish(void *, QKJournal *, QKKubModule *m, const char *source, const char *) {
    if (!m || !source || !gPythonUp) return 0;
    Gil gil;
    m->messages.clear();
    dropPython(m);
    m->revision = 0;
    try {
        PyObject *mod = PyModule_New(m->name.c_str());
        PyObject *code = mod ? Py_CompileString(source, m->name.c_str(), Py_file_input) : nullptr;
        PyObject *dict = mod ? PyModule_GetDict(mod) : nullptr;
        if (dict) PyDict_SetItemString(dict, "__builtins__", PyEval_GetBuiltins());
        PyObject *r = code ? PyEval_EvalCode(code, dict, dict) : nullptr;
        Py_XDECREF(code);
        if (!r) {
            m->messages.push_back(exceptionText());
            Py_XDECREF(mod);
            return 0;
        }
        Py_DECREF(r);
        m->ns = mod;
        PyObject *key = nullptr, *val = nullptr;
        Py_ssize_t pos = 0;
        while (PyDict_Next(dict, &pos, &key, &val)) {
            if (!PyUnicode_Check(key) || !PyCallable_Check(val) || PyType_Check(val)) continue;
            const char *k = PyUnicode_AsUTF8(key);
            if (!k) {
                PyErr_Clear();
                continue;
            }
            Func f;
            f.name = k;
            f.callable = PyFunction_Check(val) && outputNames(val, f.out) && inputNames(val, f.in);
            if (!f.callable) f.in.clear(), f.out.clear();
            Py_INCREF(val);
            f.fn = val;
            m->funcs.emplace(k, std::move(f));
        }
        PyErr_Clear();
        buildList(m);
    } catch (const std::bad_alloc &) {
        dropPython(m);
        return 0;
    }
    m->revision = ++m->published;
    return m->revision;
}

QKStatus compileMessages(void *, QKJournal *, QKKubModule *m, char ***texts, int32_t *count) {
    if (!m || !texts || !count) return QK_E_INVALIDARG;
    *texts = copyTexts(m->messages, count);
    return QK_OK;
}

void freeCompileMessages(void *, QKJournal *, QKKubModule *, char **texts, int32_t count) { freeTexts(texts, count); }

QKKubFuncList *functionList(void *, QKJournal *, QKKubModule *m) {
    return m && m->revision > 0 ? &m->list : nullptr;
}

QKStatus createArgs(void *, QKKubModule *m, int32_t revision, const char *fname, QKKubArgs **out, int64_t) {
    if (!out) return QK_E_INVALIDARG;
    *out = nullptr;
    if (!m || !fname || m->revision <= 0 || revision != m->revision) return QK_E_INVALIDARG;
    auto it = m->funcs.find(std::string_view(fname));
    if (it == m->funcs.end()) return QKKUB_E_NOFUNC;
    if (!it->second.callable) return QKKUB_E_NOSIG;
    QKKubArgs *a = m->spare;
    m->spare = nullptr;
    if (!a && !(a = new (std::nothrow) QKKubArgs{m, nullptr, {}, {}, {}})) return QK_E_NOMEM;
    a->f = &it->second;
    try {
        a->in.resize(it->second.in.size());
        for (Arg &g : a->in) g.kind = 0;
        a->messages.clear();
    } catch (const std::bad_alloc &) {
        delete a;
        return QK_E_NOMEM;
    }
    *out = a;
    return QK_OK;
}

Arg *argAt(QKKubArgs *a, int32_t i) {
    return a && i >= 0 && static_cast<size_t>(i) < a->in.size() ? &a->in[static_cast<size_t>(i)] : nullptr;
}

QKStatus setNumber(void *, QKKubArgs *a, int32_t i, double v) {
    Arg *g = argAt(a, i);
    if (!g) return QKKUB_E_ARG;
    g->kind = 1;
    g->num = v;
    return QK_OK;
}

QKStatus setNumbers(void *, QKKubArgs *a, int32_t i, const double *v, int64_t n) {
    Arg *g = argAt(a, i);
    if (!g || n < 0 || (n && !v)) return QKKUB_E_ARG;
    try {
        g->nums.assign(v, v + n);
    } catch (const std::bad_alloc &) {
        return QK_E_NOMEM;
    }
    g->kind = 2;
    return QK_OK;
}

QKStatus setText(void *, QKKubArgs *a, int32_t i, const char *t) {
    Arg *g = argAt(a, i);
    if (!g || !t) return QKKUB_E_ARG;
    const size_t n = std::strlen(t);
    if (!validUtf8(t, n)) return QKKUB_E_UTF8;
    try {
        g->text.assign(t, n);
    } catch (const std::bad_alloc &) {
        return QK_E_NOMEM;
    }
    g->kind = 3;
    return QK_OK;
}

QKStatus setTexts(void *, QKKubArgs *a, int32_t i, const char *const *t, int64_t n) {
    Arg *g = argAt(a, i);
    if (!g || n < 0 || (n && !t)) return QKKUB_E_ARG;
    try {
        g->texts.clear();
        for (int64_t k = 0; k < n; k++) {
            const char *s = t[k] ? t[k] : "";
            const size_t len = std::strlen(s);
            if (!validUtf8(s, len)) return QKKUB_E_UTF8;
            g->texts.emplace_back(s, len);
        }
    } catch (const std::bad_alloc &) {
        return QK_E_NOMEM;
    }
    g->kind = 4;
    return QK_OK;
}

PyObject *number(double d) { return std::isnan(d) ? Py_NewRef(Py_None) : PyFloat_FromDouble(d); }

PyObject *toPython(const Arg &g) {
    switch (g.kind) {
    case 1: return number(g.num);
    case 2: {
        PyObject *l = PyList_New(static_cast<Py_ssize_t>(g.nums.size()));
        for (size_t k = 0; l && k < g.nums.size(); k++) {
            PyObject *e = number(g.nums[k]);
            if (!e) {
                Py_DECREF(l);
                return nullptr;
            }
            PyList_SET_ITEM(l, static_cast<Py_ssize_t>(k), e);
        }
        return l;
    }
    case 3: return PyUnicode_DecodeUTF8(g.text.data(), static_cast<Py_ssize_t>(g.text.size()), "strict");
    case 4: {
        PyObject *l = PyList_New(static_cast<Py_ssize_t>(g.texts.size()));
        for (size_t k = 0; l && k < g.texts.size(); k++) {
            PyObject *e = PyUnicode_DecodeUTF8(g.texts[k].data(), static_cast<Py_ssize_t>(g.texts[k].size()), "strict");
            if (!e) {
                Py_DECREF(l);
                return nullptr;
            }
            PyList_SET_ITEM(l, static_cast<Py_ssize_t>(k), e);
        }
        return l;
    }
    default: return Py_NewRef(Py_None);
    }
}

// The items a list or tuple holds (of a subclass too), in a tuple of their
// own: read from its storage, never through __len__ or __iter__, which a
// subclass may make lie.  The tuple holds its items, so Python code run
// while they are converted cannot free them.  Null (exception set) when
// memory runs out.
PyObject *heldItems(PyObject *v) {
    return PyList_Check(v) ? PyList_AsTuple(v) : PyTuple_GetSlice(v, 0, PyTuple_GET_SIZE(v));
}

bool isNumber(PyObject *v) { return PyFloat_Check(v) || PyLong_Check(v) || v == Py_None; }

// Converts one returned value; false with a message when it cannot be.
// The output record is reused from call to call: its buffers keep their room.
bool convert(PyObject *v, const std::string &name, Out &o, std::string &err) {
    o.code = QKKUB_T_DOUBLE;
    o.missing = true;
    o.num = 0;
    o.i64 = 0;
    if (!o.text.empty()) o.text.clear();
    if (!o.nums.empty()) o.nums.clear();
    if (!o.texts.empty()) {
        o.texts.clear();
        o.ptrs.clear();
        o.lens.clear();
    }
    if (v == Py_None) return true;  // missing, code 6
    o.missing = false;
    if (PyBool_Check(v)) {
        o.code = QKKUB_T_BYTE;
        o.i64 = v == Py_True ? 1 : 0;
    } else if (PyLong_Check(v)) {
        int overflow = 0;
        const long long x = PyLong_AsLongLongAndOverflow(v, &overflow);
        if (overflow || (x == -1 && PyErr_Occurred())) {
            PyErr_Clear();
            err = "OverflowError: output '" + name + "' does not fit in 64 bits";
            return false;
        }
        o.code = QKKUB_T_INT64;
        o.i64 = x;
    } else if (PyFloat_Check(v)) {
        o.code = QKKUB_T_DOUBLE;
        o.num = PyFloat_AS_DOUBLE(v);
    } else if (PyUnicode_Check(v)) {
        Py_ssize_t n = 0;
        const char *s = PyUnicode_AsUTF8AndSize(v, &n);
        if (!s) {
            err = exceptionText();
            return false;
        }
        o.code = QKKUB_T_TEXT;
        o.text.assign(s, static_cast<size_t>(n));
    } else if (PyDate_Check(v)) {
        PyObject *ms = PyObject_CallOneArg(gMillis, v);
        int overflow = 0;
        const long long x = ms ? PyLong_AsLongLongAndOverflow(ms, &overflow) : 0;
        Py_XDECREF(ms);
        if (!ms || overflow) {
            err = ms ? "OverflowError: output '" + name + "' is out of range" : exceptionText();
            PyErr_Clear();
            return false;
        }
        o.code = PyDateTime_Check(v) ? QKKUB_T_DATETIME : QKKUB_T_DATE;
        o.i64 = x;
    } else if (PyList_Check(v) || PyTuple_Check(v)) {
        PyObject *seq = heldItems(v);
        if (!seq) {
            err = exceptionText();
            return false;
        }
        const Py_ssize_t n = PyTuple_GET_SIZE(seq);
        PyObject **items = PySequence_Fast_ITEMS(seq);
        bool nums = true, texts = n > 0;
        for (Py_ssize_t k = 0; k < n; k++) {
            nums = nums && isNumber(items[k]);
            texts = texts && PyUnicode_Check(items[k]);
        }
        if (nums) {
            o.code = QKKUB_T_DOUBLES;
            o.nums.reserve(static_cast<size_t>(n));
            for (Py_ssize_t k = 0; k < n; k++) {
                PyObject *e = items[k];
                double d = NAN;
                if (e != Py_None) {
                    d = PyFloat_Check(e) ? PyFloat_AS_DOUBLE(e) : PyLong_AsDouble(e);
                    if (d == -1.0 && PyErr_Occurred()) {
                        Py_DECREF(seq);
                        err = exceptionText();
                        return false;
                    }
                }
                o.nums.push_back(d);
            }
        } else if (texts) {
            o.code = QKKUB_T_TEXTS;
            for (Py_ssize_t k = 0; k < n; k++) {
                Py_ssize_t len = 0;
                const char *s = PyUnicode_AsUTF8AndSize(items[k], &len);
                if (!s) {
                    Py_DECREF(seq);
                    err = exceptionText();
                    return false;
                }
                o.texts.emplace_back(s, static_cast<size_t>(len));
            }
            for (auto &t : o.texts) {
                o.ptrs.push_back(t.c_str());
                o.lens.push_back(static_cast<int64_t>(t.size()));
            }
        } else {
            o.code = QKKUB_T_OTHER;
        }
        Py_DECREF(seq);
    } else {
        o.code = QKKUB_T_OTHER;
    }
    return true;
}

QKStatus execute(void *, QKKubArgs *a) {
    if (!a || !a->f || !a->f->fn || !gPythonUp) return QK_E_INVALIDARG;
    if (!a->messages.empty()) a->messages.clear();
    const Func &f = *a->f;
    const size_t nout = f.out.size();
    Gil gil;
    try {
        // The output records stay from the last call when the count agrees.
        if (a->out.size() != nout) a->out.resize(nout);
        PyObject *args = PyTuple_New(static_cast<Py_ssize_t>(a->in.size()));
        for (size_t k = 0; args && k < a->in.size(); k++) {
            PyObject *v = toPython(a->in[k]);
            if (!v) {
                Py_DECREF(args);
                args = nullptr;
                break;
            }
            PyTuple_SET_ITEM(args, static_cast<Py_ssize_t>(k), v);
        }
        PyObject *r = args ? PyObject_Call(f.fn, args, nullptr) : nullptr;
        Py_XDECREF(args);
        if (!r) {
            a->out.clear();
            a->messages.push_back(exceptionText());
            return QKKUB_E_EXEC;
        }
        // One output is the value itself; several are a tuple or list of
        // that many values, read by the items it holds (converting a date
        // runs Python code, which may change the list meanwhile).
        PyObject *items = nullptr;
        if (nout != 1 && (PyTuple_Check(r) || PyList_Check(r))) {
            items = heldItems(r);
            if (!items) {
                Py_DECREF(r);
                a->out.clear();
                a->messages.push_back(exceptionText());
                return QKKUB_E_EXEC;
            }
        }
        const Py_ssize_t got = items ? PyTuple_GET_SIZE(items) : 1;
        if (nout != 1 && !(items && static_cast<size_t>(got) == nout)) {
            Py_XDECREF(items);
            Py_DECREF(r);
            a->out.clear();
            a->messages.push_back("ValueError: function '" + f.name + "' returned " + std::to_string(got) +
                                  (got == 1 ? " value, " : " values, ") + std::to_string(nout) + " expected");
            return QKKUB_E_EXEC;
        }
        for (size_t k = 0; k < nout; k++) {
            PyObject *v = items ? PyTuple_GET_ITEM(items, static_cast<Py_ssize_t>(k)) : r;
            std::string err;
            if (!convert(v, f.out[k], a->out[k], err)) {
                Py_XDECREF(items);
                Py_DECREF(r);
                a->out.clear();
                a->messages.push_back(err);
                return QKKUB_E_EXEC;
            }
        }
        Py_XDECREF(items);
        Py_DECREF(r);
    } catch (const std::bad_alloc &) {
        PyErr_Clear();
        a->out.clear();
        return QK_E_NOMEM;
    }
    return QK_OK;
}

QKStatus execMessages(void *, QKKubArgs *a, char ***texts, int32_t *count) {
    if (!a || !texts || !count) return QK_E_INVALIDARG;
    *texts = copyTexts(a->messages, count);
    return QK_OK;
}

void freeExecMessages(void *, QKKubArgs *, char **texts, int32_t count) { freeTexts(texts, count); }

const Out *outAt(QKKubArgs *a, int32_t index) {
    if (!a) return nullptr;
    const int64_t k = static_cast<int64_t>(index) - static_cast<int64_t>(a->in.size());
    return k >= 0 && static_cast<size_t>(k) < a->out.size() ? &a->out[static_cast<size_t>(k)] : nullptr;
}

QKStatus outputMissing(void *, QKKubArgs *a, int32_t i, uint8_t *missing) {
    const Out *o = outAt(a, i);
    if (!o || !missing) return QKKUB_E_ARG;
    *missing = o->missing ? 1 : 0;
    return QK_OK;
}

QKStatus outputType(void *, QKKubArgs *a, int32_t i, int32_t *code) {
    const Out *o = outAt(a, i);
    if (!o || !code) return QKKUB_E_ARG;
    *code = o->code;
    return QK_OK;
}

QKStatus getText(void *, QKKubArgs *a, int32_t i, const char **text, int64_t *len) {
    const Out *o = outAt(a, i);
    if (!o || !text || !len) return QKKUB_E_ARG;
    if (o->code != QKKUB_T_TEXT) return QKKUB_E_TYPE;
    *text = o->text.c_str();
    *len = static_cast<int64_t>(o->text.size());
    return QK_OK;
}

QKStatus getTexts(void *, QKKubArgs *a, int32_t i, const char *const **texts, const int64_t **lens, int64_t *count) {
    const Out *o = outAt(a, i);
    if (!o || !texts || !lens || !count) return QKKUB_E_ARG;
    if (o->code != QKKUB_T_TEXTS) return QKKUB_E_TYPE;
    *texts = o->ptrs.data();
    *lens = o->lens.data();
    *count = static_cast<int64_t>(o->ptrs.size());
    return QK_OK;
}

QKStatus getInt64(void *, QKKubArgs *a, int32_t i, int64_t *v) {
    const Out *o = outAt(a, i);
    if (!o || !v) return QKKUB_E_ARG;
    if (o->code != QKKUB_T_INT64 && o->code != QKKUB_T_DATETIME && o->code != QKKUB_T_DATE) return QKKUB_E_TYPE;
    *v = o->i64;
    return QK_OK;
}

QKStatus getDouble(void *, QKKubArgs *a, int32_t i, double *v) {
    const Out *o = outAt(a, i);
    if (!o || !v) return QKKUB_E_ARG;
    if (o->code != QKKUB_T_DOUBLE) return QKKUB_E_TYPE;
    *v = o->missing ? NAN : o->num;
    return QK_OK;
}

QKStatus getDoubles(void *, QKKubArgs *a, int32_t i, const double **v, int64_t *n) {
    const Out *o = outAt(a, i);
    if (!o || !v || !n) return QKKUB_E_ARG;
    if (o->code != QKKUB_T_DOUBLES) return QKKUB_E_TYPE;
    *v = o->nums.data();
    *n = static_cast<int64_t>(o->nums.size());
    return QK_OK;
}

QKStatus getByte(void *, QKKubArgs *a, int32_t i, uint8_t *v) {
    const Out *o = outAt(a, i);
    if (!o || !v) return QKKUB_E_ARG;
    if (o->code != QKKUB_T_BYTE) return QKKUB_E_TYPE;
    *v = static_cast<uint8_t>(o->i64);
    return QK_OK;
}

void freeArgs(void *, QKKubArgs *a) {
    if (a && a->m && !a->m->spare) {
        a->m->spare = a;
        return;
    }
    delete a;
}

QKStatus destroyService(void *record) {
    auto *s = static_cast<Service *>(static_cast<QKKubInterface *>(record)->hdr.priv);
    terminate(record, nullptr);
    delete s;
    return QK_OK;
}

QKStatus version100(void *, int64_t *major, int64_t *minor, int64_t *level) {
    if (major) *major = 1;
    if (minor) *minor = 0;
    if (level) *level = 0;
    return QK_OK;
}

}  // namespace

extern "C" {

// The entries the kernel's loader calls, held to its types.
QKExtVer qkextver;
QKExtEnt qkextent;
QKExtNamedEntry qkkubsf;

__attribute__((visibility("default"))) QKStatus qkextent(QKHandle *h) {
    gKernel = h;
    return QK_OK;
}

__attribute__((visibility("default"))) QKStatus qkextver(QKHandle *h, int64_t *major, int64_t *minor) {
    if (major) *major = 1;
    if (minor) *minor = 0;
    return qkextent(h);
}

// The named entry: a new service record (one per load).
__attribute__((visibility("default"))) void *qkkubsf(void *, QKJournal *) {
    auto *s = new (std::nothrow) Service;
    if (!s) return nullptr;
    QKKubInterface &r = s->rec;
    r.hdr.tag = QK_EXT_TAG;
    r.hdr.reqVersion = version100;
    r.hdr.version = version100;
    r.hdr.destroy = destroyService;
    r.hdr.priv = s;
    r.initialise = initialise;
    r.terminate = terminate;
    r.createUser = createUser;
    r.destroyUser = destroyUser;
    r.createModule = createModule;
    r.publish = publish;
    r.compileMessages = compileMessages;
    r.freeCompileMessages = freeCompileMessages;
    r.functionList = functionList;
    r.createArgs = createArgs;
    r.setNumber = setNumber;
    r.setNumbers = setNumbers;
    r.setText = setText;
    r.setTexts = setTexts;
    r.execute = execute;
    r.execMessages = execMessages;
    r.freeExecMessages = freeExecMessages;
    r.outputMissing = outputMissing;
    r.outputType = outputType;
    r.getText = getText;
    r.getTexts = getTexts;
    r.getInt64 = getInt64;
    r.getDouble = getDouble;
    r.getDoubles = getDoubles;
    r.getByte = getByte;
    r.freeArgs = freeArgs;
    return &s->rec;
}

}  // extern "C"
