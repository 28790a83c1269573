// dravocqiv.h - the component's own routines over the object model
// (qkqiv.h): call contexts it starts itself, event calls delivered on a
// relay kept per task, metric events and trace messages from 16-bit
// formats.
#ifndef DRAVOCQIV_H
#define DRAVOCQIV_H

#include <cstddef>
#include <cstdint>

#include "qkqiv.h"

namespace dravoc {

// Sets up a call context the component starts itself: zeroed, then filled
// from the distributed-object service (the template's, else the one found
// under "__DOSM_SERVICE", started on demand).  0, QKQIV_E_SERVICE_DOWN or
// QKQIV_E_SERVICE_START (the underlying status posted first).
int32_t cmpqiv_callContext(QKQivMonitor *m, QKQivCallCtx *ctx, size_t size, const QKQivCallCtx *tmpl);

// Sets up a call context the component starts for an automation call:
// the template's factory when it carries one, else the factory of the
// object model's message extension "qkqivmen" loaded by name.  0 or the
// factory's status; QKQIV_E_NOMESSAGES when there is no factory (reported,
// after QKQIV_E_NOEXTENSION naming the extension when it is missing).
int32_t cmpqiv_comCallContext(QKQivMonitor *m, QKQivCallCtx *ctx, size_t size, const QKQivCallCtx *tmpl);

// Delivers an event to its target through the task's relay and waits for
// it: 0, 1 (identity not attachable, nested call on the task, no relay
// object), 3 (no memory for the completion or relay record) or the
// target's status or result.
int32_t cmpqiv_eventCall(QKQivMonitor *m, QKQivTarget *target, QKQivEvent *ev);

// The task-end callback of an event call: ends the relay's running call
// and frees the task's relay record.
void cmpqiv_eventTaskEnd(void *monitor);

// The metric logger's event (codes QKQIV_METRIC_START and _STOP): its text
// or null; further values pass on unchanged.
const char *cmpqiv_metricEvent(QKQivMonitor *m, QKQivLogger *lg, uint32_t code, ...);

// A trace message from the logger's formatter: a 16-bit format of len
// units and its values; the message (free with free) or null.
char *cmpqiv_traceFormat(QKQivMonitor *m, QKQivLogger *lg, const char16_t *fmt, size_t len, ...);

}  // namespace dravoc

#endif
