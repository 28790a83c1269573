// libdravoc.so - the component DRAVOC (interface "Subroutines") on the
// kernel's stand-in object model (qkqiv.h): the module handler
// DRAVOCU_MAIN and the class data, the class object, instances
// (DRAVOCClassNew, CompDtor), the call wrappers (instance lock, loggers,
// trace lines, metric and call events), the timed dispatchers and direct
// callers, and the plain C interface a client calls (qkdravoc.h).
//
// What a platform's automation front would add (type information, a
// dispatcher, an apartment) has no counterpart here: clients call the
// plain interface, whose reference counts are atomic.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "modules/common/mcn.h"
#include "modules/dravoc/dravocclass.h"
#include "modules/dravoc/dravocauto.h"
#include "modules/dravoc/dravocqiv.h"
#include "qkdravoc.h"
#include "qkqiv.h"

// Builds the class data, class object, instances and client objects through which the subroutine
// methods are called. DRAVOCU_MAIN fills a ClassData with entry points and loggers;
// initClassObject makes the counted class object from it, classNew an instance, and clientOf wraps
// that instance for a client. A client call goes through callMethod with a fresh call context to
// stub and wrap, which takes the instance lock, traces and posts events, then to implCall, which
// runs the work function and hands back a string. Objects point into the class data, so it must
// outlive them.
extern "C" const uint8_t kDravocClassId[16] = QKDRAVOC_CLASS_ID;

namespace dravoc {
namespace {

// The class data stores only the address of this array, and each class object the address of that
// stored pointer, so the array has to keep static storage.
constexpr uint8_t kInterfaceId[16] = {0x5d, 0x1a, 0x7c, 0x21, 0x43, 0x91, 0x4e, 0x2b,
                                      0x9f, 0x06, 0xd3, 0x71, 0x28, 0xc4, 0x0e, 0x56};
constexpr char kFile[] = "CQIVcmpici";
// The position in this table is the method number k, which also indexes kLabels, kDescriptors, the
// wrappers and the per-method loggers. A method added or moved here must move in all of them. The
// names also become the ends of the logger names asked for in DRAVOCU_MAIN.
constexpr const char *kMethodNames[kMethods] = {"SetParent",  "GetEntry", "GetPackage",  "CheckEntry",
                                                "SaveEntry",  "NewEntry", "DeleteEntry", "NewPackage"};
// Trace labels of the in-arguments of the detailed forms.
constexpr const char *kLabels[kMethods][2] = {{nullptr, nullptr},
                                              {" EntryName=", " PackageName="},
                                              {" PackageName=", nullptr},
                                              {" xmlEntry=", nullptr},
                                              {" xmlEntry=", nullptr},
                                              {" packageName=", nullptr},
                                              {" EntryName=", " PackageName="},
                                              {" PackageName=", nullptr}};

// The method descriptors (the one of method k at 72 + 24 k bytes).
struct DescriptorTable {
    uint8_t head[72];
    MethodDescriptor m[kMethods];
};
static_assert(sizeof(MethodDescriptor) == 24 && offsetof(DescriptorTable, m) == 72);
// The first number of each row equals its index, because wrap, timed and direct select a row with
// the method number and leave its address in the call context.
const DescriptorTable kDescriptors = {{}, {{0, 1, "SetParent", nullptr}, {1, 2, "GetEntry", nullptr},
                                           {2, 1, "GetPackage", nullptr}, {3, 1, "CheckEntry", nullptr},
                                           {4, 1, "SaveEntry", nullptr}, {5, 1, "NewEntry", nullptr},
                                           {6, 2, "DeleteEntry", nullptr}, {7, 1, "NewPackage", nullptr}}};

// A trace event: the message made by the logger's formatter from the
// format as 16-bit characters (u"" joined to the format's literal).
#define TRACE(m, lg, level, line, ...) traceEvent((m), (lg), (level), (line), u"" __VA_ARGS__)
// N is deduced from the literal and counts its terminator, so the formatter is given N - 1
// characters. For example, u"QIV" has N = 4 and passes 3.
template <size_t N, class... Values>
void traceEvent(QKQivMonitor *m, QKQivLogger *lg, int level, int line, const char16_t (&fmt)[N], Values... values) {
    // The level is asked first, so a trace that is switched off costs no formatting or allocation.
    if (!m->takes(m, lg, level)) return;
    if (char *msg = cmpqiv_traceFormat(m, lg, fmt, N - 1, values...)) {
        // The finished message goes through "%s" because it may hold client text; a percent sign
        // in an entry name would otherwise be read as a format directive.
        m->trace(m, lg, level, line, kFile, "%s", msg);
        std::free(msg);
    }
}

// ---- class data and class object --------------------------------------------

int32_t termClassObject(ClassObject *co, void *, void *, void *);
// Declares a function through its function type, since initClassObject stores its address before
// the definition further down. The definition must keep exactly this signature.
QKQivClientMaker clientOf;

int32_t classAddRef(ClassObject *co) { return ++co->refs; }
// The last release frees the class object, so the caller may not touch co after a result of 0. The
// class data stays, as termClassData ends it separately.
int32_t classRelease(ClassObject *co) {
    const int32_t n = --co->refs;
    if (n == 0) termClassObject(co, nullptr, nullptr, nullptr);
    return n;
}

// The object model's words (class data 0, 504; class object 48) have its
// types (qkqiv.h), the records they take being opaque there.
int32_t initClassObject(void *classData, void *monitorValue, void **classObject, void *) {
    // The class data must already carry its monitor, loggers and tables here. On failure *out is
    // left unwritten and the status tells the caller.
    auto *cd = static_cast<ClassData *>(classData);
    auto **out = reinterpret_cast<ClassObject **>(classObject);
    QKQivMonitor *m = cd->monitor;
    TRACE(m, cd->logger, 3, 7007, "QIV ENTRY DRAVOCInitClassObject()");
    int32_t result = static_cast<int32_t>(QKQIV_E_NOMEM);
    auto *co = static_cast<ClassObject *>(m->alloc(m, sizeof(ClassObject), 2));
    if (co) {
        std::memcpy(co->tag, "CLAS", 4);
        // An address inside the class data, not a copy, as are refEntries and iidAt below. The
        // class data may therefore be neither moved nor freed while a class object lives.
        co->entries = &cd->classAddRef;
        std::memcpy(co->clsid, cd->clsid, 16);
        // The count stays 0 until the object is complete, so the failure path calls
        // termClassObject directly. classRelease would count from 0 to -1 and free nothing.
        co->refs = 0;
        co->classData = cd;
        co->allocator = m;
        QKQivCallCtx ctx;
        const int32_t cst = cmpqiv_callContext(m, &ctx, sizeof ctx, nullptr);
        ctx.bracket++;
        const auto *meta =
            cst == 0 ? static_cast<const QKQivMetaList *>(m->anchorFind(m, "__QIV_METADATA", 0)) : nullptr;
        ctx.bracket--;
        const QKQivMetaEntry *found = nullptr;
        // The first entry with this kind and class id wins, as found ends the loop. A null list
        // gives no pass at all and leads to the failure branch.
        for (int32_t i = 0; meta && i < meta->count && !found; i++)
            if (meta->entries[i].kind == 10 && std::memcmp(meta->entries[i].id, cd->clsid, 16) == 0)
                found = &meta->entries[i];
        if (found) {
            co->metadata = found;
            co->metaHandle = meta;
            TRACE(m, cd->logger, 3, 6946,
                  "QIV load component metadata - DRAVOC: majorVersion=%d, minorVersion=%d, majorUUID=%s, minorUUID=%s",
                  found->major, found->minor, found->majorUuid ? found->majorUuid : "",
                  found->minorUuid ? found->minorUuid : "");
            co->implTable = cd->impl;
            co->wrappers = cd->wrappers;
            co->refEntries = &cd->refAdd;
            co->one = 1;
            co->iidAt = &cd->iid;
            co->monitorValue = monitorValue;
            co->automation = reinterpret_cast<Entry>(static_cast<QKQivClientMaker *>(clientOf));  // the plain client interface's maker
            TRACE(m, cd->logger, 3, 7072, "QIV NEW-CLASS DRAVOC {%p}", static_cast<void *>(co));
            // This first reference belongs to the caller who receives *out; each instance adds its
            // own in classNew.
            co->refs = 1;
            *out = co;
            result = 0;
        } else {
            termClassObject(co, nullptr, nullptr, nullptr);
            // Without a call context the metadata could not be asked for.
            result = cst != 0 ? cst : static_cast<int32_t>(0x8003C804u);
        }
    }
    TRACE(m, cd->logger, 3, 7096, "QIV RETURN %d=DRAVOCInitClassObject()", result);
    return result;
}

// Runs both for the last release and for a half-built object from initClassObject, so extra may be
// null. The monitor and class data are read into locals first because co is gone before the last
// trace, which prints only its address.
int32_t termClassObject(ClassObject *co, void *, void *, void *) {
    ClassData *cd = co->classData;
    QKQivMonitor *m = cd->monitor;
    TRACE(m, cd->logger, 3, 7135, "QIV ENTRY DRAVOCTermClassObject() : classObject={%p}", static_cast<void *>(co));
    if (co->extra) m->free(m, co->extra);
    m->free(m, co);
    TRACE(m, cd->logger, 3, 7173, "QIV RETURN 0=DRAVOCTermClassObject() : classObject={%p}", static_cast<void *>(co));
    return 0;
}

int32_t termClassData(ClassData *cd, void *, void *, void *) {
    QKQivMonitor *m = cd->monitor;
    // The logger is copied out because the closing trace still needs it after the class data that
    // held it has been freed.
    QKQivLogger *lg = cd->logger;
    TRACE(m, lg, 3, 7205, "QIV ENTRY DRAVOCTermClassData() : classData={%p}", static_cast<void *>(cd));
    m->free(m, cd);
    TRACE(m, lg, 3, 7226, "QIV RETURN W_OK=DRAVOCTermClassData() : classData={%p}", static_cast<void *>(cd));
    return 0;
}

// ---- instances --------------------------------------------------------------

struct LoggerSwap {
    QKQivCallCtx *ctx;
    QKQivLogger *trace, *metric;
    // Saves the context's two loggers and puts in those of the component or method. The destructor
    // restores them on every way out of the block, so a nested call leaves its caller's loggers as
    // they were.
    LoggerSwap(QKQivCallCtx *c, QKQivLogger *t, QKQivLogger *mt) : ctx(c), trace(c->trace), metric(c->metric) {
        c->trace = t;
        c->metric = mt;
    }
    ~LoggerSwap() {
        ctx->trace = trace;
        ctx->metric = metric;
    }
};

Impl *implOf(QKQivInstance *in) { return in ? static_cast<Impl *>(in->impl) : nullptr; }

// Takes an instance body in any state of completion: a missing body, private part, work or extra
// block is skipped. The work goes before the private part that holds its pointer.
void freeImpl(QKQivMonitor *m, Impl *impl) {
    if (!impl) return;
    if (impl->priv) {
        if (impl->priv->work) workFree(impl->priv->work);
        m->free(m, impl->priv);
    }
    if (impl->extra) m->free(m, impl->extra);
    m->free(m, impl);
}

int32_t compDtor(Impl *impl, QKQivCallCtx *ctx);

// Yields an instance with one reference owned by the caller, or a nonzero status with *out
// unwritten. An error already standing in ctx counts as a failure too, so the context must come in
// with error 0.
int32_t classNew(void *classObject, QKQivCallCtx *ctx, QKQivInstance **out) {
    auto *co = static_cast<ClassObject *>(classObject);
    ClassData *cd = co->classData;
    QKQivMonitor *m = cd->monitor;
    ctx->bracket++;
    int32_t status = 0;
    {
        LoggerSwap swap(ctx, cd->logger, cd->metric);
        // Both loggers are needed before the first metric event or trace, so a missing one ends
        // with status 2 and nothing allocated.
        if (!cd->logger || !cd->metric) {
            status = 2;
        } else {
            cmpqiv_metricEvent(m, cd->metric, QKQIV_METRIC_START);
            TRACE(m, cd->logger, 3, 5888, "QIV LOGIC ENTRY {class:%p}->DRAVOCClassNew()", static_cast<void *>(co));
            QKQivInstance *in = m->instanceNew(ctx);
            Impl *impl = nullptr;
            if (in) {
                // Nothing here sets extra, flags or the body's own refs, yet freeImpl,
                // implSetParent and timed read them. The code relies on alloc handing back a
                // zeroed block for this request.
                impl = static_cast<Impl *>(m->alloc(m, sizeof(Impl), 2));
                if (!impl) {
                    ctx->error = QKQIV_E_NOMEM;
                } else {
                    impl->table = cd->impl;
                    std::memcpy(impl->tag, "COMP", 4);
                    std::memcpy(impl->clsid, cd->clsid, 16);
                    impl->classObject = co;
                    impl->instance = in;
                    impl->allocator = m;
                    in->impl = impl;
                    in->state = 1;
                    // The instance holds the class object from here on. compDtor gives this
                    // reference back, as does the failure path below.
                    classAddRef(co);
                    in->refs = 1;
                    impl->priv = static_cast<Private *>(m->alloc(m, sizeof(Private), 2));
                    if (!impl->priv) ctx->error = QKQIV_E_NOMEM;
                }
            }
            if (!in || ctx->error) status = static_cast<int32_t>(ctx->error ? ctx->error : QKQIV_E_NOMEM);
            if (status == 0) {
                TRACE(m, cd->logger, 3, 6008, "QIV NEW DRAVOC (compRef:%p, comp:%p)", static_cast<void *>(in),
                      static_cast<void *>(impl));
                *out = in;
            }
            cmpqiv_metricEvent(m, cd->metric, QKQIV_METRIC_STOP);
            if (status != 0 && in) {
                // The partly built instance is ended as CompDtor ends one.
                if (impl) {
                    // Undoes the classAddRef above. A failed body allocation never reached it,
                    // which is why this stands under the test of impl.
                    if (impl->classObject) classRelease(co);
                    freeImpl(m, impl);
                }
                m->instanceFree(ctx, in);
            }
            if (status != 0)
                TRACE(m, cd->logger, 3, 6095, "QIV NEW DRAVOC failed (rc:%d), text=%.*s", status, 0, "");
        }
    }
    ctx->bracket--;
    return status;
}

// Tells the target registered in one slot that the instance ends; a nonzero result counts as a
// failure in compDtor. Slot 0 is posted directly and fails with 1 when it has no post function,
// while the other slots go through cmpqiv_eventCall. Slot 2, for example, sends subcode 3 with
// mode 2, and slot 3 sends subcode 4 with mode 1.
int32_t postEnd(QKQivCallCtx *ctx, QKQivInstance *in, int slot) {
    auto *target = static_cast<QKQivTarget *>(in->slots[slot]);
    QKQivEvent ev{};
    ev.kind = 3;
    ev.subcode = static_cast<uint16_t>(slot + 1);
    ev.value = in;
    ev.eventValues[0] = ctx->eventValues[0];
    ev.eventValues[1] = ctx->eventValues[1];
    ev.mode = slot == 0 ? 0 : (slot == 2 || slot == 5) ? 2 : 1;
    if (ev.mode == 0) return target->post ? target->post(target, &ev) : 1;
    return cmpqiv_eventCall(ctx->monitor, target, &ev);
}

// Ends the instance whatever its targets answer: a failed post only turns the result into 1. The
// targets are told first, while the body still exists, then the body, the class reference and the
// instance go in that order.
int32_t compDtor(Impl *impl, QKQivCallCtx *ctx) {
    ClassObject *co = impl->classObject;
    ClassData *cd = co->classData;
    QKQivMonitor *m = cd->monitor;
    ctx->bracket++;
    int32_t result = 0;
    {
        LoggerSwap swap(ctx, cd->logger, cd->metric);
        QKQivInstance *in = impl->instance;
        TRACE(m, cd->logger, 3, 105, "QIV ENTRY DRAVOC {compRef:%p}->CompDtor()", static_cast<void *>(in));
        bool failed = false;
        for (int s = 0; s < 7; s++)
            if (in->slots[s] && postEnd(ctx, in, s) != 0) failed = true;
        // The pointer is cleared before the body is freed, since wrap and compRelease test it:
        // wrap then answers 8, and compRelease does not end the instance a second time.
        in->impl = nullptr;
        in->state = -1;
        freeImpl(m, impl);
        classRelease(co);
        // From here on only the address of in may be used, as the trace below does.
        m->instanceFree(ctx, in);
        result = failed ? 1 : 0;
        TRACE(m, cd->logger, 3, 296, "QIV RETURN DRAVOC %d={compRef:%p}->CompDtor()", result, static_cast<void *>(in));
    }
    ctx->bracket--;
    return result;
}

// Reference entries of an instance: plain counts (changed under the
// instance's lock by the object model's callers); at 0 CompDtor.
int32_t compAddRef(QKQivInstance *in, int32_t *count) {
    const int32_t n = ++in->refs;
    if (count) *count = n;
    return 0;
}
int32_t compRelease(QKQivInstance *in, int32_t *count) {
    const int32_t n = --in->refs;
    if (count) *count = n;
    // An instance whose body is already gone is counted down but not ended again.
    if (n == 0 && in->impl) {
        QKQivCallCtx ctx;
        Impl *impl = implOf(in);
        // The instance ends even without the object model's service (the
        // context is then the zeroed one of the monitor).
        cmpqiv_callContext(impl->classObject->classData->monitor, &ctx, sizeof ctx, nullptr);
        compDtor(impl, &ctx);
    }
    return 0;
}
int32_t returnsZero() { return 0; }

// ---- methods ----------------------------------------------------------------

Work *workOf(Impl *impl, bool make) {
    // The work is made on first need and then kept until freeImpl, so later calls on the same
    // instance go on with its state. The result is null when it does not exist and make is false,
    // or when workNew yields none.
    if (!impl->priv->work && make) impl->priv->work = workNew(impl->allocator);
    return impl->priv->work;
}

// Hands the document back: the result string allocated by the object model
// (an empty one for a null document) under the call context's hold.
void handBack(QKQivCallCtx *ctx, const char *doc, int64_t len, char **out) {
    // A caller that passes no place for the result gets none, and nothing is allocated.
    if (!out) return;
    QKQivMonitor *m = ctx->monitor;
    ctx->holds++;
    ctx->flags |= 0x1000000u;
    // A null document or a length of 0 or less counts as empty and still gives a one-byte string
    // holding the terminator. A document of 5 bytes takes 6.
    const size_t n = doc && len > 0 ? static_cast<size_t>(len) : 0;
    auto *s = static_cast<char *>(m->alloc(m, n + 1, 0));
    ctx->holds--;
    ctx->flags &= ~0x1000000u;
    if (!s) {
        ctx->error = QKQIV_E_NOMEM;
        *out = nullptr;
        return;
    }
    if (n) std::memcpy(s, doc, n);
    s[n] = 0;
    *out = s;
}

int32_t implSetParent(Impl *impl, QKQivCallCtx *, void *parent) {
    // Only the pointer is kept. No reference is taken here, so the parent's lifetime stays the
    // caller's concern.
    impl->priv->parent = parent;
    impl->flags |= 4;
    return 0;
}

int32_t implCall(int k, Impl *impl, QKQivCallCtx *ctx, const char *a1, const char *a2, char **out) {
    // These two methods never create the work. Called on an instance where no other work method
    // has run, they return 1 and leave the result untouched; after a GetEntry or NewEntry, for
    // example, they find the work it made.
    const bool needsWork = k == kCheckEntry || k == kSaveEntry;
    Work *w = workOf(impl, !needsWork);
    if (!w) return 1;
    int64_t len = 0;
    const char *doc = nullptr;
    switch (k) {
    case kGetEntry: doc = workGetEntry(w, a1, a2, &len); break;
    case kGetPackage: doc = workGetPackage(w, a1, &len); break;
    // A null XML text is passed as an empty one here and for SaveEntry, while the other methods
    // hand their null arguments on to the work functions.
    case kCheckEntry: doc = workCheckEntry(w, a1 ? a1 : "", &len); break;
    case kSaveEntry: doc = workSaveEntry(w, a1 ? a1 : "", &len); break;
    case kNewEntry: doc = workNewEntry(w, a1, &len); break;
    case kDeleteEntry: doc = workDeleteEntry(w, a1, a2, &len); break;
    case kNewPackage: doc = workNewPackage(w, a1, &len); break;
    default: return 1;
    }
    handBack(ctx, doc, len, out);
    return 0;
}

// Fixing K at compile time gives each method its own function address, so a table slot can be
// called without passing a method number.
template <int K> int32_t implEntry(Impl *impl, QKQivCallCtx *ctx, const char *a1, const char *a2, char **out) {
    return implCall(K, impl, ctx, a1, a2, out);
}

// The instance lock: a free lock is taken on the fast path (its status is
// the lock record's), a held one through the object model's lock service.
int32_t lockTake(QKQivMonitor *m, QKQivLock *lock, bool *fast) {
    *fast = false;
    // Only a lock record with the expected tag may be taken by the exchange; any other goes to the
    // lock service.
    if (lock->tag == QKQIV_LOCK_TAG) {
        void *expected = nullptr;
        auto *owner = reinterpret_cast<std::atomic<void *> *>(&lock->owner);
        // A free lock has a null owner, and the exchange puts the lock's own address there. Of two
        // threads that try at once, one succeeds and the other waits in lockWait. The acquire
        // order pairs with the release store in lockGive, so the new holder sees what the last one
        // wrote.
        if (owner->compare_exchange_strong(expected, lock, std::memory_order_acquire)) {
            *fast = true;
            return lock->status;
        }
    }
    return m->lockWait(m, lock, 3);
}

// fast must be the value lockTake gave for this same hold: a lock taken by the exchange is freed
// by clearing the owner, one from the service by the service.
void lockGive(QKQivMonitor *m, QKQivLock *lock, bool fast) {
    if (fast) reinterpret_cast<std::atomic<void *> *>(&lock->owner)->store(nullptr, std::memory_order_release);
    else m->lockRelease(m, lock);
}

// Posts the event around a method call, value 2 before it and 1 after it; a result of 1 means
// failure. Without an event target nothing is posted and failpost has no effect.
int32_t postCall(QKQivCallCtx *ctx, int value) {
    if (!ctx->events) return 0;
    QKQivEvent ev{};
    ev.mode = 1;
    ev.kind = 19;
    // Keeps the context's flag bits under the mask and always sets 0x20000000. Context flags
    // 0x0D000001, for example, give 0x28000000.
    ev.flags = (ctx->flags & 0xFA000000u) | 0x20000000u;
    ev.value = reinterpret_cast<void *>(static_cast<intptr_t>(value));
    ev.eventValues[0] = ctx->eventValues[0];
    ev.eventValues[1] = ctx->eventValues[1];
    // A context whose failpost equals this value makes the step fail without sending the event.
    if (ctx->failpost == value) return 1;
    return cmpqiv_eventCall(ctx->monitor, ctx->events, &ev) != 0 ? 1 : 0;
}

// The call wrapper of method k (SetParent: a1 is the parent).
int32_t wrap(int k, QKQivInstance *in, QKQivCallCtx *ctx, const char *a1, const char *a2, char **out) {
    // An instance without a body answers 8 before the context is touched. After this test every
    // path runs through to the end of the function, so the bracket count is raised and lowered in
    // pairs.
    Impl *impl = implOf(in);
    ClassData *cd = impl ? impl->classObject->classData : nullptr;
    if (!cd) return 8;
    QKQivMonitor *m = cd->monitor;
    const char *name = kMethodNames[k];
    ctx->bracket++;
    int32_t result = 0;
    const void *previous = ctx->method;
    {
        LoggerSwap swap(ctx, cd->methodLog[k], cd->metricLog[k]);
        QKQivLogger *lg = ctx->trace;
        if (!ctx->trace || !ctx->metric) {
            result = 2;
        } else {
            cmpqiv_metricEvent(m, ctx->metric, QKQIV_METRIC_START);
            // SetParent stays out of the detailed form because its a1 is an object pointer, and
            // appending it would read that object as text.
            if (m->takes(m, lg, 2) && k != kSetParent) {
                std::string detail;
                // Labels and arguments are joined in order, a null argument as empty text.
                // GetEntry with "A" and null gives " EntryName=A PackageName=".
                for (int i = 0; i < 2; i++)
                    if (kLabels[k][i]) (detail += kLabels[k][i]) += (i == 0 ? (a1 ? a1 : "") : (a2 ? a2 : ""));
                TRACE(m, lg, 2, 6200 + k, "QIV CALL {compRef:%p}->DRAVOC::%s():%s", static_cast<void *>(in), name,
                      detail.c_str());
            } else {
                TRACE(m, lg, 3, 6200 + k, "QIV CALL {compRef:%p}->DRAVOC::%s()", static_cast<void *>(in), name);
            }
            ctx->method = &kDescriptors.m[k];
            bool fast = false;
            const int32_t lst = lockTake(m, &in->lock, &fast);
            // A lock this caller already holds is accepted, so a method may be entered again from
            // within another. On other statuses the call ends with 8, and only a lock won by the
            // exchange is given back, since the service granted none.
            if (lst != 0 && lst != QKQIV_LOCK_REENTERED) {
                if (fast) lockGive(m, &in->lock, fast);
                TRACE(m, lg, 3, 6300 + k, "QIV RETURN (early) %d={compRef:%p}->DRAVOC::%s()", 8,
                      static_cast<void *>(in), name);
                result = 8;
            } else {
                // Allocations during the method go under the instance's allocator; the caller's is
                // put back before the lock is released.
                void *prevAlloc = ctx->allocator;
                ctx->allocator = impl->allocator;
                if (k == kSetParent) {
                    result = implSetParent(impl, ctx, const_cast<char *>(a1));
                } else if (postCall(ctx, 2) != 0) {
                    result = 1;
                } else {
                    // Runs only when the event before it succeeded. If the event after it fails,
                    // the result becomes 1 although the method has already done its work.
                    result = implCall(k, impl, ctx, a1, a2, out);
                    if (postCall(ctx, 1) != 0) result = 1;
                }
                cmpqiv_metricEvent(m, ctx->metric, QKQIV_METRIC_STOP);
                ctx->allocator = prevAlloc;
                lockGive(m, &in->lock, fast);
                if (result == 0) {
                    if (k != kSetParent && m->takes(m, lg, 2))
                        TRACE(m, lg, 2, 6400 + k, "QIV RETURN 0={compRef:%p}->DRAVOC::%s(): retval=%s",
                              static_cast<void *>(in), name, out && *out ? *out : "");
                    else
                        TRACE(m, lg, 3, 6400 + k, "QIV RETURN 0={compRef:%p}->DRAVOC::%s()", static_cast<void *>(in),
                              name);
                } else {
                    TRACE(m, lg, 3, 6500 + k, "QIV RETURN %d={compRef:%p}->DRAVOC::%s(): text=%s", result,
                          static_cast<void *>(in), name, ctx->errortext);
                }
            }
        }
    }
    ctx->bracket--;
    if (result == -1) ctx->method = previous;
    return result;
}

template <int K> int32_t stub(QKQivInstance *in, QKQivCallCtx *ctx, const char *a1, const char *a2, char **out) {
    return wrap(K, in, ctx, a1, a2, out);
}

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The timed dispatcher of method K (1-7).
template <int K> int32_t timed(CallRecord *rec, QKQivCallCtx *ctx) {
    // A record without timing still runs the method. Unlike wrap, this way in takes no instance
    // lock, posts no events and swaps no loggers.
    Timing *t = rec->timing;
    if (t) t->start = now();
    if (t) t->calls.fetch_add(1, std::memory_order_relaxed);
    Impl *impl = rec->impl;
    // The body's own count is up only while the method runs; it is separate from the instance's
    // refs, which decide when CompDtor runs.
    impl->refs.fetch_add(1);
    ctx->method = &kDescriptors.m[K];
    rec->result = implCall(K, impl, ctx, rec->args[0], rec->args[1], rec->out);
    impl->refs.fetch_sub(1);
    if (t) {
        const double end = now();
        ctx->holds++;
        // Each call is cut down to whole milliseconds before it is added: 0.0127 s adds 0.012, and
        // a call shorter than 1 ms adds nothing.
        if (end > t->start) t->totalSeconds += std::floor((end - t->start) * 1000.0) / 1000.0;
        t->start = end;
        ctx->holds--;
    }
    return 0;
}

// The direct caller of method K.
template <int K> int32_t direct(Impl *impl, QKQivCallCtx *ctx, const char *a1, const char *a2, char **out) {
    const void *previous = ctx->method;
    ctx->method = &kDescriptors.m[K];
    const int32_t r = implCall(K, impl, ctx, a1, a2, out);
    // The earlier method descriptor returns only after success; after a failure the context still
    // names the method that failed.
    if (r == 0) ctx->method = previous;
    return r;
}

// ---- the plain client interface ----------------------------------------------

struct Client {
    // pub has to stay the first member: clients hold its address, and the interface functions cast
    // that address back to the whole Client.
    QKSubroutines pub;
    std::atomic<int32_t> refs;
    QKQivInstance *instance;
    ClassData *cd;
};

// The common way in for the interface methods. *out is cleared first, so a call that fails early
// leaves null rather than an old pointer. Each call has its own context, and a failure to get one
// is returned before the wrapper runs.
int32_t callMethod(QKSubroutines *self, int k, const char *a1, const char *a2, char **out) {
    auto *c = reinterpret_cast<Client *>(self);
    if (out) *out = nullptr;
    QKQivMonitor *m = c->cd->monitor;
    QKQivCallCtx ctx;
    if (const int32_t st = cmpqiv_callContext(m, &ctx, sizeof ctx, nullptr); st != 0) return st;
    using Stub = int32_t (*)(QKQivInstance *, QKQivCallCtx *, const char *, const char *, char **);
    // The table holds untyped entries, so the pointer is cast back to the signature of stub before
    // the call; the two must change together.
    return reinterpret_cast<Stub>(c->cd->wrappers[k])(c->instance, &ctx, a1, a2, out);
}

int32_t cAddRef(QKSubroutines *self) { return reinterpret_cast<Client *>(self)->refs.fetch_add(1) + 1; }
int32_t cRelease(QKSubroutines *self) {
    auto *c = reinterpret_cast<Client *>(self);
    const int32_t n = c->refs.fetch_sub(1) - 1;
    if (n == 0) {
        // However many client references there were, they share one reference to the instance,
        // given back here. The class data is still read afterwards for the monitor, so it must
        // outlast the instance.
        compRelease(c->instance, nullptr);
        QKQivMonitor *m = c->cd->monitor;
        // The object was built by placement new in a block from the monitor, so its destructor is
        // called by hand and the block goes back to the same monitor.
        c->~Client();
        m->free(m, c);
    }
    return n;
}
int32_t cGetEntry(QKSubroutines *s, const char *e, const char *p, char **o) { return callMethod(s, kGetEntry, e, p, o); }
int32_t cGetPackage(QKSubroutines *s, const char *p, char **o) { return callMethod(s, kGetPackage, p, nullptr, o); }
int32_t cCheckEntry(QKSubroutines *s, const char *x, char **o) { return callMethod(s, kCheckEntry, x, nullptr, o); }
int32_t cSaveEntry(QKSubroutines *s, const char *x, char **o) { return callMethod(s, kSaveEntry, x, nullptr, o); }
int32_t cNewEntry(QKSubroutines *s, const char *p, char **o) { return callMethod(s, kNewEntry, p, nullptr, o); }
int32_t cDeleteEntry(QKSubroutines *s, const char *e, const char *p, char **o) {
    return callMethod(s, kDeleteEntry, e, p, o);
}
int32_t cNewPackage(QKSubroutines *s, const char *p, char **o) { return callMethod(s, kNewPackage, p, nullptr, o); }
void cFreeString(char *text) { std::free(text); }
void *cAutomation(QKSubroutines *s, const QKAutoServices *services) {
    return automationNew(s, reinterpret_cast<Client *>(s)->cd->monitor, services);
}

// Filled by position: the order must match the members of QKSubroutinesVtbl, and several
// neighbours share a signature, so the compiler would not notice a swap.
const QKSubroutinesVtbl kClientVtbl = {cAddRef,   cRelease,  cGetEntry,    cGetPackage, cCheckEntry,
                                      cSaveEntry, cNewEntry, cDeleteEntry, cNewPackage, cFreeString,
                                      cAutomation};

// The client interface over a new instance (class object 48).
void *clientOf(void *classObject, QKQivInstance *in) {
    auto *co = static_cast<ClassObject *>(classObject);
    QKQivMonitor *m = co->classData->monitor;
    void *block = m->alloc(m, sizeof(Client), 2);
    if (!block) return nullptr;
    auto *c = new (block) Client{};
    c->pub.vtbl = &kClientVtbl;
    c->refs = 1;
    c->instance = in;
    c->cd = co->classData;
    return static_cast<QKSubroutines *>(&c->pub);
}

// Stores functions of different signatures as one pointer type. Such an entry may be called only
// after a cast back to its real type.
template <class F> Entry E(F *f) { return reinterpret_cast<Entry>(f); }

}  // namespace
}  // namespace dravoc

using namespace dravoc;

// The module handler: at load (no request) nothing; with the object model's
// request the class data.
extern "C" intptr_t DRAVOCU_MAIN(void *request, void *, void *, void *) {
    auto *req = static_cast<QKQivClassReq *>(request);
    if (!req || !req->monitor) return 0;
    QKQivMonitor *m = req->monitor;
    auto *cd = static_cast<ClassData *>(m->alloc(m, sizeof(ClassData), 2));
    if (!cd) return static_cast<intptr_t>(QKQIV_E_NOMEM);
    // The static_cast lets the compiler check the signature against the object model's type before
    // E erases it; classNew is stored the same way.
    cd->initClassObject = E(static_cast<QKQivInitClassObject *>(initClassObject));
    cd->termClassObject = E(termClassObject);
    cd->termClassData = E(termClassData);
    std::memcpy(cd->tag, "CLAD", 4);
    std::memcpy(cd->clsid, kDravocClassId, 16);
    std::memcpy(cd->name1, "DRAVOC", 7);
    std::memcpy(cd->name2, "DRAVOC", 7);
    cd->methods1 = cd->methods2 = 7;
    cd->iid = kInterfaceId;
    // The slot number is the method number, so slot K must hold implEntry<K>.
    cd->impl[0] = E(implSetParent);
    cd->impl[1] = E(implEntry<1>);
    cd->impl[2] = E(implEntry<2>);
    cd->impl[3] = E(implEntry<3>);
    cd->impl[4] = E(implEntry<4>);
    cd->impl[5] = E(implEntry<5>);
    cd->impl[6] = E(implEntry<6>);
    cd->impl[7] = E(implEntry<7>);
    cd->compDtor = E(compDtor);
    const Entry wrappers[kMethods] = {E(stub<0>), E(stub<1>), E(stub<2>), E(stub<3>),
                                      E(stub<4>), E(stub<5>), E(stub<6>), E(stub<7>)};
    std::memcpy(cd->wrappers, wrappers, sizeof wrappers);
    cd->refAdd = E(compAddRef);
    cd->refRelease = E(compRelease);
    // This table and the direct one leave out SetParent and so start at method 1: method 2 is
    // wrappers[2] but timed[1] and direct[1].
    const Entry timers[kMethods - 1] = {E(timed<1>), E(timed<2>), E(timed<3>), E(timed<4>),
                                        E(timed<5>), E(timed<6>), E(timed<7>)};
    std::memcpy(cd->timed, timers, sizeof timers);
    const Entry directs[kMethods - 1] = {E(direct<1>), E(direct<2>), E(direct<3>), E(direct<4>),
                                         E(direct<5>), E(direct<6>), E(direct<7>)};
    std::memcpy(cd->direct, directs, sizeof directs);
    cd->classAddRef = E(classAddRef);
    cd->classRelease = E(classRelease);
    cd->classNew = E(static_cast<QKQivClassNew *>(classNew));
    cd->destroy = E(compDtor);
    cd->destroyBracketed = E(compDtor);
    cd->returnsZero = E(returnsZero);
    cd->compAddRef = E(compAddRef);
    cd->compRelease = E(compRelease);
    cd->one = 1;
    // Points into the class data itself, as do methodLoggers and metricLoggers below, so a byte
    // copy of the block would still refer to the old one.
    cd->addRefAt = &cd->compAddRef;
    // The loggers, component first; any refused: no class data.
    cd->logger = m->logger(m, "App.DRAVOC");
    cd->metric = m->logger(m, "Perf.ARM.QIV.DRAVOC");
    bool all = cd->logger && cd->metric;
    // Stops at the first method for which a logger is refused; the whole class data is then given
    // up, so wrap normally finds a full set.
    for (int k = 0; k < kMethods && all; k++) {
        const std::string a = std::string("App.DRAVOC.Subroutines.") + kMethodNames[k];
        const std::string p = std::string("Perf.ARM.QIV.DRAVOC.Subroutines.") + kMethodNames[k];
        cd->methodLog[k] = m->logger(m, a.c_str());
        cd->metricLog[k] = m->logger(m, p.c_str());
        all = cd->methodLog[k] && cd->metricLog[k];
    }
    if (!all) {
        m->free(m, cd);
        return static_cast<intptr_t>(QKQIV_E_NOMEM);
    }
    cd->methodLoggers = cd->methodLog;
    cd->metricLoggers = cd->metricLog;
    TRACE(m, cd->logger, 3, 7305, "QIV ENTRY DRAVOCU_MAIN() : monitor={%p}", static_cast<void *>(m));
    TRACE(m, cd->logger, 3, 7310, "QIV NEW-CLASSDATA DRAVOC {%p}", static_cast<void *>(cd));
    // Must be set before the class data is handed over in the request, because initClassObject,
    // termClassData and the instance code all reach the monitor through it.
    cd->monitor = m;
    req->classData = cd;
    return 0;
}

// The module name is filled with blanks to eight characters.
MCN_MODULE("dravoc  ", DRAVOCU_MAIN, QK_MODULE_KIND_SERVICE, 0x0101);
