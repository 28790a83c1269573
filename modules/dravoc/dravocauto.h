// dravocauto.h - the automation front of the component: for an instance's
// plain interface, an automation object with the dual interface
// Subroutines and the error-info query interface, over the automation
// layer's services (qkauto.h); and the component's own services, used when
// a host gives none: its registered type library, an apartment "COM MTA",
// tasks, the interface query over the automation table and a dispatcher
// that runs each call through the plain interface's call wrappers.
#ifndef MODULES_DRAVOC_DRAVOCAUTO_H
#define MODULES_DRAVOC_DRAVOCAUTO_H

#include "qkauto.h"
#include "qkdravoc.h"
#include "qkqiv.h"

namespace dravoc {

// The automation object of the instance behind client (one reference of
// client is held by it): its Subroutines pointer with one reference, or
// null when memory runs out.  Null services: the component's own.
QKAutoSubroutines *automationNew(QKSubroutines *client, QKQivMonitor *m, const QKAutoServices *services);

// The component's own services.
const QKAutoServices *automationServices();

}  // namespace dravoc

#endif
