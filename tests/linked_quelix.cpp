// Serves the extension "quelix" from the library objects this program links
// (the unit tests, fuzz replays and benches call the library's inner
// routines, which libquelix.so does not export): every kernel of the process
// then gets the compiler interface of this copy, and the loader never opens
// libquelix.so beside it as a second copy with globals of its own.
#include "base/client/qkclient.h"
#include "front/quelix.h"
#include "qkhost.h"

namespace {

// What the loader does with a module it opens: bind the kernel handle, then
// call the named entry with the session log.
void *linked_quelix(QKHandle *h, QKJournal *jnl) {
    int64_t major = 0, minor = 0;
    if (QK_FAILED(qkextver(h, &major, &minor)) || QK_FAILED(qkextent(h))) return nullptr;
    return quelix(nullptr, jnl);
}

const QKBuiltinExt kLinked[] = {{"quelix", linked_quelix}};

struct Registration {
    Registration() { qkHostLinkedModules(kLinked, sizeof kLinked / sizeof kLinked[0]); }
} const registration;

}  // namespace
