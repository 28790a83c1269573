// dravocauto.cpp - the automation front of the component (dravocauto.h):
// the two interface tables, the shared reference count, the type
// information entries, the apartment bracket with its exception jump point
// and the seven method stubs.
#include "modules/dravoc/dravocauto.h"

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "modules/dravoc/dravocqiv.h"
#include "qkexc.h"

namespace dravoc {
namespace {

constexpr QKAutoIid kSubroutinesIid{QKDRAVOC_SUBROUTINES_IID};
constexpr QKAutoIid kErrorInfoIid{QKDRAVOC_ERRORINFO_IID};
constexpr QKAutoIid kTypeLibId{QKDRAVOC_TYPELIB_ID};
constexpr size_t kMessageArea = 4096;
constexpr size_t kComContext = 224;  // the call context the bracket sets up

bool sameIid(const QKAutoIid *a, const QKAutoIid &b) { return a && std::memcmp(a->b, b.b, 16) == 0; }
bool nullIid(const QKAutoIid *a) { return sameIid(a, QKAutoIid{}); }

struct AutoObject;

// What both interface pointers share: the count (changed only atomically:
// clients call from any thread) and the object model's binding.
struct Shared {
    std::atomic<int32_t> refs{1};
    QKSubroutines *binding;   // the instance's plain interface
    QKQivMonitor *monitor;
    const QKAutoServices *svc;
    AutoObject *object;
};

struct SubPtr {
    const QKAutoSubroutinesVtbl *vtbl;
    Shared *shared;
    QKAutoTypeInfo *typeinfo;  // cached by the first GetTypeInfo
};
struct ErrPtr {
    const QKAutoErrorInfoVtbl *vtbl;
    Shared *shared;
};
struct AutoObject {
    SubPtr sub;
    ErrPtr err;
    Shared shared;
};

Shared *sharedOf(QKAutoSubroutines *s) { return reinterpret_cast<SubPtr *>(s)->shared; }
Shared *sharedOf(QKAutoErrorInfo *s) { return reinterpret_cast<ErrPtr *>(s)->shared; }

// The kernel's status of an exception that unwound to the bracket's jump
// point while the bracket was reporting an earlier one (its argument: the
// exception's code).
constexpr QKStatus kExceptionInReport = 0x803FE180u;

// Steps 3-5 of the bracket on a bound task: the exception jump point armed
// on the task (for the exceptions raised on the task and the thread's
// hardware exceptions), the call context, the work.  An exception that unwinds to
// the jump point is reported (severity 2): the text the exception left in
// the task's message area, or, when one unwinds while that report is being
// made, the status 0x803FE180 with its code; the answer is then E_FAIL.
// The frame holds nothing to destroy between the jump point and a raise:
// the work's objects are plain, the call context raw storage.
// A hardware exception of the thread (through the kernel's exception
// service) unwinds to the jump point too, leaving its text as the kernel
// does; the handler runs in a signal handler: it writes plain fields only.
int onException(QKExcService *x, void *context, QKStatus code, void *) {
    auto *task = static_cast<QKAutoTask *>(context);
    if (!task->jump || !task->messages || task->size < 64) return QKEXC_PASS;
    static const char kText[] = "Exception 0x00000000 raised in a call of the automation front.";
    std::memcpy(task->messages, kText, sizeof kText);
    for (int k = 0; k < 8; k++) task->messages[19 - k] = "0123456789ABCDEF"[(code >> (4 * k)) & 0xF];
    task->code = code;
    x->resume(x, task->jump, 1);
    return QKEXC_PASS;  // not reached
}

template <class Work> QKHResult armed(Shared *s, QKAutoTask *task, Work &work) {
    QKQivMonitor *m = s->monitor;
    QKExcService *x = m->exceptions;
    void *const outer = task->jump;
    sigjmp_buf jump;
    volatile bool reporting = false;
    void *const faults = x && x->registerHandler ? x->registerHandler(x, onException, task) : nullptr;
    const auto disarm = [&] {
        task->jump = outer;
        if (faults) x->unregisterHandler(x, faults);
    };
    if (sigsetjmp(jump, 1) != 0) {
        if (reporting) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(task->code));
            if (m->statusPostText) m->statusPostText(m, kExceptionInReport, 2, code);
        } else {
            reporting = true;
            if (task->messages) task->messages[task->size ? task->size - 1 : 0] = '\0';
            if (m->messagePost) m->messagePost(m, 2, "%hs", task->messages ? task->messages : "");
        }
        disarm();
        return QKAUTO_E_FAIL;
    }
    task->jump = &jump;
    alignas(16) unsigned char room[sizeof(QKQivCallCtx) > kComContext ? sizeof(QKQivCallCtx) : kComContext] = {};
    auto *ctx = reinterpret_cast<QKQivCallCtx *>(room);
    const QKHResult hr = cmpqiv_comCallContext(m, ctx, sizeof room, nullptr) == 0 ? work() : QKAUTO_E_FAIL;
    disarm();
    return hr;
}

// The apartment bracket: the object model's apartment "COM MTA", a task
// bound in it, the jump point, a call context; the work, then all of it
// given back.
template <class Work> QKHResult bracket(Shared *s, Work work) {
    const QKAutoServices *svc = s->svc;
    void *apartment = svc->apartmentEnter ? svc->apartmentEnter("COM MTA") : nullptr;
    if (!apartment) return QKAUTO_E_FAIL;
    QKAutoTask *task = svc->taskBind ? svc->taskBind(apartment, kMessageArea, svc->userData) : nullptr;
    QKHResult hr = QKAUTO_E_FAIL;
    if (task) {
        hr = armed(s, task, work);
        svc->taskRelease(task);
    }
    svc->apartmentLeave(apartment);
    return hr;
}

QKHResult queryInterface(Shared *s, const QKAutoIid *iid, void **out) {
    if (!out) return QKAUTO_E_POINTER;
    *out = nullptr;
    return bracket(s, [&]() -> QKHResult {
        const int32_t status = s->svc->queryInterface(s, iid, out);
        if (status != 0) return s->svc->statusToHResult(status);
        return *out ? QKAUTO_S_OK : QKAUTO_E_NOINTERFACE;
    });
}

uint32_t addRef(Shared *s) { return static_cast<uint32_t>(s->refs.fetch_add(1) + 1); }

uint32_t release(Shared *s) {
    const int32_t n = s->refs.fetch_sub(1) - 1;
    if (n != 0) return static_cast<uint32_t>(n);
    // The object model frees the object, in the apartment.
    bracket(s, [&]() -> QKHResult {
        s->svc->freeObject(s);
        return QKAUTO_S_OK;
    });
    return 0;
}

QKHResult sQueryInterface(QKAutoSubroutines *self, const QKAutoIid *iid, void **out) {
    return queryInterface(sharedOf(self), iid, out);
}
uint32_t sAddRef(QKAutoSubroutines *self) { return addRef(sharedOf(self)); }
uint32_t sRelease(QKAutoSubroutines *self) { return release(sharedOf(self)); }

QKHResult sGetTypeInfoCount(QKAutoSubroutines *, uint32_t *count) {
    if (!count) return QKAUTO_E_POINTER;
    *count = 1;
    return QKAUTO_S_OK;
}

QKHResult sGetTypeInfo(QKAutoSubroutines *self, uint32_t index, uint32_t lcid, QKAutoTypeInfo **out) {
    if (index != 0) return QKAUTO_TYPE_E_ELEMENTNOTFOUND;
    if (!out) return QKAUTO_E_POINTER;
    *out = nullptr;
    const uint32_t language = lcid & 0x3FF;
    if (language != 0 && language != 9) return QKAUTO_DISP_E_UNKNOWNLCID;
    auto *p = reinterpret_cast<SubPtr *>(self);
    if (!p->typeinfo) {
        QKAutoTypeLib *lib = nullptr;
        const QKHResult hr = p->shared->svc->LoadRegTypeLib(&kTypeLibId, 1, 0, lcid, &lib);
        if (hr != QKAUTO_S_OK) return hr;
        QKAutoTypeInfo *ti = nullptr;
        const QKHResult got = lib->vtbl->GetTypeInfoOfGuid(lib, &kSubroutinesIid, &ti);
        lib->vtbl->Release(lib);
        if (got != QKAUTO_S_OK) return got;
        p->typeinfo = ti;
    }
    p->typeinfo->vtbl->AddRef(p->typeinfo);
    *out = p->typeinfo;
    return QKAUTO_S_OK;
}

QKHResult sGetIDsOfNames(QKAutoSubroutines *self, const QKAutoIid *iid, const char *const *names, uint32_t count,
                         uint32_t lcid, int32_t *ids) {
    if (!nullIid(iid)) return QKAUTO_DISP_E_UNKNOWNINTERFACE;
    QKAutoTypeInfo *ti = nullptr;
    QKHResult hr = self->vtbl->GetTypeInfo(self, 0, lcid, &ti);
    if (hr != QKAUTO_S_OK) return hr;
    hr = ti->vtbl->GetIDsOfNames(ti, names, count, ids);
    ti->vtbl->Release(ti);
    return hr;
}

QKHResult sInvoke(QKAutoSubroutines *self, int32_t member, const QKAutoIid *iid, uint32_t lcid, uint16_t flags,
                  QKAutoParams *params, QKAutoVariant *result, void *excepInfo, uint32_t *argErr) {
    if (!nullIid(iid)) return QKAUTO_DISP_E_UNKNOWNINTERFACE;
    QKAutoTypeInfo *ti = nullptr;
    QKHResult hr = self->vtbl->GetTypeInfo(self, 0, lcid, &ti);
    if (hr != QKAUTO_S_OK) return hr;
    const QKAutoServices *svc = sharedOf(self)->svc;
    if (svc->SetErrorInfo) svc->SetErrorInfo(0, nullptr);
    hr = ti->vtbl->Invoke(ti, self, member, flags, params, result, excepInfo, argErr);
    ti->vtbl->Release(ti);
    return hr;
}

// A method stub: the descriptors (the texts in, the result pointer last),
// handed with the method number to the object model's dispatcher.
QKHResult call(QKAutoSubroutines *self, int32_t method, const char *a1, const char *a2, int nin, char **out) {
    Shared *s = sharedOf(self);
    QKAutoArg args[3] = {};
    int n = 0;
    for (const char *a : {a1, a2}) {
        if (n == nin) break;
        args[n++] = QKAutoArg{10, 1, 0, const_cast<char *>(a)};
    }
    args[n++] = QKAutoArg{26, 2, 0, out};
    QKAutoCall c{s, method, 4, n, 0, args, QKAUTO_E_FAIL};
    s->svc->dispatch(&c);
    return c.hr;
}

QKHResult sGetEntry(QKAutoSubroutines *s, const char *e, const char *p, char **o) { return call(s, 3, e, p, 2, o); }
QKHResult sGetPackage(QKAutoSubroutines *s, const char *p, char **o) { return call(s, 4, p, nullptr, 1, o); }
QKHResult sCheckEntry(QKAutoSubroutines *s, const char *x, char **o) { return call(s, 5, x, nullptr, 1, o); }
QKHResult sSaveEntry(QKAutoSubroutines *s, const char *x, char **o) { return call(s, 6, x, nullptr, 1, o); }
QKHResult sNewEntry(QKAutoSubroutines *s, const char *p, char **o) { return call(s, 7, p, nullptr, 1, o); }
QKHResult sDeleteEntry(QKAutoSubroutines *s, const char *e, const char *p, char **o) { return call(s, 8, e, p, 2, o); }
QKHResult sNewPackage(QKAutoSubroutines *s, const char *p, char **o) { return call(s, 9, p, nullptr, 1, o); }

const QKAutoSubroutinesVtbl kSubroutinesVtbl = {sQueryInterface, sAddRef,    sRelease,    sGetTypeInfoCount,
                                                sGetTypeInfo,    sGetIDsOfNames, sInvoke, sGetEntry,
                                                sGetPackage,     sCheckEntry, sSaveEntry, sNewEntry,
                                                sDeleteEntry,    sNewPackage};
static_assert(sizeof kSubroutinesVtbl == 14 * sizeof(void *), "fourteen slots");

QKHResult eQueryInterface(QKAutoErrorInfo *self, const QKAutoIid *iid, void **out) {
    return queryInterface(sharedOf(self), iid, out);
}
uint32_t eAddRef(QKAutoErrorInfo *self) { return addRef(sharedOf(self)); }
uint32_t eRelease(QKAutoErrorInfo *self) { return release(sharedOf(self)); }
QKHResult eSupports(QKAutoErrorInfo *, const QKAutoIid *iid) {
    return sameIid(iid, kSubroutinesIid) ? QKAUTO_S_OK : QKAUTO_S_FALSE;
}

const QKAutoErrorInfoVtbl kErrorInfoVtbl = {eQueryInterface, eAddRef, eRelease, eSupports};

}  // namespace

// The automation table: each interface id with its table.
struct AutomationEntry {
    const QKAutoIid *iid;
    const void *table;
};
extern const AutomationEntry kAutomationTable[2];
const AutomationEntry kAutomationTable[2] = {{&kSubroutinesIid, &kSubroutinesVtbl}, {&kErrorInfoIid, &kErrorInfoVtbl}};

// The interface of the automation object that answers iid, with one more
// reference; null for another id.
void *automationInterface(void *object, const QKAutoIid *iid) {
    auto *o = static_cast<AutoObject *>(object);
    for (const AutomationEntry &e : kAutomationTable) {
        if (!sameIid(iid, *e.iid)) continue;
        addRef(&o->shared);
        return e.table == &kSubroutinesVtbl ? static_cast<void *>(&o->sub) : static_cast<void *>(&o->err);
    }
    return nullptr;
}

QKSubroutines *automationBinding(void *shared) { return static_cast<Shared *>(shared)->binding; }
void *automationOf(void *shared) { return static_cast<Shared *>(shared)->object; }

void automationFree(void *shared) {
    auto *s = static_cast<Shared *>(shared);
    AutoObject *o = s->object;
    if (o->sub.typeinfo) o->sub.typeinfo->vtbl->Release(o->sub.typeinfo);
    QKSubroutines *client = s->binding;
    QKQivMonitor *m = s->monitor;
    o->~AutoObject();
    m->free(m, o);
    client->vtbl->Release(client);
}

QKAutoSubroutines *automationNew(QKSubroutines *client, QKQivMonitor *m, const QKAutoServices *services) {
    if (!client || !m) return nullptr;
    void *block = m->alloc(m, sizeof(AutoObject), 2);
    if (!block) return nullptr;
    auto *o = new (block) AutoObject{};
    o->shared.binding = client;
    o->shared.monitor = m;
    o->shared.svc = services ? services : automationServices();
    o->shared.object = o;
    o->sub = SubPtr{&kSubroutinesVtbl, &o->shared, nullptr};
    o->err = ErrPtr{&kErrorInfoVtbl, &o->shared};
    client->vtbl->AddRef(client);
    return reinterpret_cast<QKAutoSubroutines *>(&o->sub);
}

}  // namespace dravoc
