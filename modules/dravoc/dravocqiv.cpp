// dravocqiv.cpp - the component's own routines over the object model: call
// contexts it starts itself, event calls on the task's relay, metric events
// and trace messages.  The object model's services (anchors, the
// distributed-object service, identity tokens, task-end callbacks, the
// formatter) are the monitor's; only the calls and values here are the
// component's.
#include "modules/dravoc/dravocqiv.h"

#include <cstdarg>
#include <cstring>

namespace dravoc {
namespace {

constexpr uint32_t kCompletionBusy = 0x50000000u;

// The completion record of one event call (40 bytes): its flags and the
// event object bound to it.
struct Completion {
    uint32_t flags;
    uint32_t pad;
    void *event;
    void *spare[3];
};
static_assert(sizeof(Completion) == 40);

// The event object (24 bytes) bound to a completion record.
struct EventObject {
    Completion *completion;
    void *spare[2];
};
static_assert(sizeof(EventObject) == 24);

// The relay object "QIVENCall" of one running call: its name, its event
// object and the entry that ends it.
struct RelayCall {
    char name[16];
    EventObject *event;
    QKQivMonitor *monitor;
    void (*end)(RelayCall *self);
};

// The task's relay record (8 bytes): the call running on it, if any.
struct Relay {
    RelayCall *call;
};
static_assert(sizeof(Relay) == 8);

void endRelayCall(RelayCall *c) {
    if (c) c->monitor->free(c->monitor, c);
}

Relay **relayOf(QKQivMonitor *m) { return reinterpret_cast<Relay **>(m->taskWord(m)); }

}  // namespace

int32_t cmpqiv_callContext(QKQivMonitor *m, QKQivCallCtx *ctx, size_t size, const QKQivCallCtx *tmpl) {
    if (!m || !ctx) return static_cast<int32_t>(QKQIV_E_SERVICE_START);
    std::memset(static_cast<void *>(ctx), 0, size < sizeof *ctx ? size : sizeof *ctx);
    ctx->monitor = m;
    QKQivService *svc = tmpl ? tmpl->service : nullptr;
    if (!svc) svc = static_cast<QKQivService *>(m->anchorFind(m, "__DOSM_SERVICE", 0));
    if (!svc) {
        if (m->anchorFind(m, "__DOSM_SERVICE_DOWN", 0)) return static_cast<int32_t>(QKQIV_E_SERVICE_DOWN);
        auto start = reinterpret_cast<int (*)()>(m->anchorFind(m, "__QIV_DOSMSTART_CALLBACK", 0));
        const int rc = start ? start() : -1;
        if (rc == 0) svc = static_cast<QKQivService *>(m->anchorFind(m, "__DOSM_SERVICE", 0));
        if (!svc) {
            // The underlying status: the start entry's, or the service
            // missing after it.
            m->statusPost(m, start && rc != 0 ? static_cast<QKStatus>(rc) : QKQIV_E_SERVICE_START, 4);
            return static_cast<int32_t>(QKQIV_E_SERVICE_START);
        }
    }
    ctx->service = svc;
    ctx->serviceId[0] = svc->identity[0];
    ctx->serviceId[1] = svc->identity[1];
    ctx->connection[0] = svc->connection[0];
    ctx->connection[1] = svc->connection[1];
    ctx->call = svc->call;
    for (void *&w : ctx->work) w = nullptr;
    ctx->handle = tmpl && tmpl->handle ? tmpl->handle : svc->connect ? svc->connect(svc, svc->connection, tmpl) : nullptr;
    return 0;
}

int32_t cmpqiv_comCallContext(QKQivMonitor *m, QKQivCallCtx *ctx, size_t size, const QKQivCallCtx *tmpl) {
    if (!m || !ctx) return static_cast<int32_t>(QKQIV_E_NOMESSAGES);
    if (tmpl && tmpl->factory) return tmpl->factory(m->userData, ctx, size, tmpl);
    static const QKChar kName[] = U"qkqivmen";
    auto *men = m->extensionLoad ? static_cast<QKQivMessages *>(m->extensionLoad(m, kName, 8)) : nullptr;
    QKQivCtxFactory factory = nullptr;
    if (!men) {
        if (m->statusPostText) m->statusPostText(m, QKQIV_E_NOEXTENSION, 4, "qkqivmen");
    } else {
        factory = men->factory ? men->factory(m->userData) : nullptr;
        if (men->hdr.release) men->hdr.release(men);
    }
    if (!factory) {
        m->statusPost(m, QKQIV_E_NOMESSAGES, 4);
        return static_cast<int32_t>(QKQIV_E_NOMESSAGES);
    }
    return factory(m->userData, ctx, size, tmpl);
}

int32_t cmpqiv_eventCall(QKQivMonitor *m, QKQivTarget *target, QKQivEvent *ev) {
    if (!m || !target || !target->post || !ev) return 1;
    // 1. The caller's thread context, when the runtime is active.
    if (void *tc = m->threadContext ? m->threadContext(m) : nullptr) ev->thread = tc;
    // 2. The caller's identity, when the target asks for it.
    void *token = nullptr;
    if (target->flags & QKQIV_TARGET_IDENTITY) {
        const QKStatus st = m->identityToken(m, 1, &token);
        bool attached = true;
        if (st != 0) {
            token = nullptr;
            if ((st & 0x803FFFFFu) != QKQIV_S_NOIDENTITY) {
                m->statusPost(m, st, 4);
                attached = false;
            }
        } else if (token && (!target->attachIdentity || target->attachIdentity(target, token) != 0)) {
            attached = false;
        }
        if (!attached) {
            if (token) m->identityRelease(m, token);
            m->statusPost(m, QKQIV_E_IDENTITY, 4);
            return 1;
        }
    }
    // 3. The completion record and the task's relay record.
    auto *done = static_cast<Completion *>(target->alloc ? target->alloc(target, sizeof(Completion))
                                                         : m->alloc(m, sizeof(Completion), 2));
    Relay **slot = relayOf(m);
    if (done && !*slot) {
        // The relay record lives until the task ends: its end frees it.
        *slot = static_cast<Relay *>(m->alloc(m, sizeof(Relay), 2));
        if (*slot && !m->cleanupRegister(m, cmpqiv_eventTaskEnd, m)) {
            m->free(m, *slot);
            *slot = nullptr;
        }
    }
    if (!done || !*slot) {
        if (done) target->free ? target->free(target, done) : m->free(m, done);
        if (token) m->identityRelease(m, token);
        return 3;
    }
    std::memset(static_cast<void *>(done), 0, sizeof *done);
    Relay *relay = *slot;
    int32_t answer = 1;
    EventObject *event = nullptr;
    RelayCall *call = nullptr;
    // 4. The task-end callback; a call already running on the task refuses.
    void *registration = m->cleanupRegister(m, cmpqiv_eventTaskEnd, m);
    if (registration && !relay->call) {
        // 5. The event object bound to the completion record, and the relay
        // object.
        event = static_cast<EventObject *>(m->alloc(m, sizeof(EventObject), 2));
        call = event ? static_cast<RelayCall *>(m->alloc(m, sizeof(RelayCall), 2)) : nullptr;
        if (call) {
            event->completion = done;
            done->event = event;
            done->flags &= ~kCompletionBusy;
            std::memcpy(call->name, "QIVENCall", sizeof "QIVENCall");
            call->event = event;
            call->monitor = m;
            call->end = endRelayCall;
            // 6-7. Post through the relay, which holds the call while the
            // target runs (delivery is synchronous: when post returns, the
            // event is complete).
            relay->call = call;
            const int32_t st = target->post(target, ev);
            done->flags |= kCompletionBusy;
            answer = st != 0 ? st : ev->result != 0 ? ev->result : 0;
        }
    }
    // 8. Everything the call took, whatever happened.
    if (token) m->identityRelease(m, token);
    if (call && relay->call == call) relay->call = nullptr;
    if (call) call->end(call);
    if (event) m->free(m, event);
    target->free ? target->free(target, done) : m->free(m, done);
    if (registration) m->cleanupUnregister(m, registration);
    return answer;
}

void cmpqiv_eventTaskEnd(void *monitor) {
    auto *m = static_cast<QKQivMonitor *>(monitor);
    if (!m) return;
    Relay **slot = relayOf(m);
    Relay *relay = *slot;
    if (!relay) return;
    if (RelayCall *c = relay->call) {
        relay->call = nullptr;
        c->end(c);
    }
    m->free(m, relay);
    *slot = nullptr;
}

const char *cmpqiv_metricEvent(QKQivMonitor *m, QKQivLogger *lg, uint32_t code, ...) {
    if (!m || !lg) return nullptr;
    // The values pass on unchanged: the event entry takes the list as given.
    va_list ap;
    va_start(ap, code);
    const char *text = m->metricEvent(m, lg, code, ap);
    va_end(ap);
    return text;
}

char *cmpqiv_traceFormat(QKQivMonitor *m, QKQivLogger *lg, const char16_t *fmt, size_t len, ...) {
    if (!m || !m->format || !fmt) return nullptr;
    va_list ap;
    va_start(ap, len);
    char *msg = m->format(m, lg, fmt, len, ap);
    va_end(ap);
    return msg;
}

}  // namespace dravoc
