// The compiler module's table: its name, its kind (a service module, run
// once at load) and its handler, which registers the appendage vector.
#include "modules/common/mcn.h"

extern "C" intptr_t mcn_handler(void *, void *, void *, void *value);

MCN_MODULE("morvane ", mcn_handler, QK_MODULE_KIND_SERVICE, 0x0103);
