// builtins.cpp - the table of extensions the kernel serves by name itself.
//
// To add one: declare its factory below (a function
//   void *factory(QKHandle *h, QKJournal *jnl)
// that returns the extension's interface record, or null) and add one line
// {"name", factory} to the table.  The loader fills word 2 (release) of the
// record and calls word 6 (destroy) when the last reference is given back.
#include "kernel/ext/builtins.h"

extern "C" {

// Factories of the built-in extensions (one line each).
void *qketokCreateExtension(QKHandle *h, QKJournal *jnl);
void *qkstringCreateExtension(QKHandle *h, QKJournal *jnl);
void *qkexmlCreateExtension(QKHandle *h, QKJournal *jnl);
void *qkcgCreateExtension(QKHandle *h, QKJournal *jnl);
void *qkefmtCreateExtension(QKHandle *h, QKJournal *jnl);
void *qkefncCreateExtension(QKHandle *h, QKJournal *jnl);
void *qkeparseCreateExtension(QKHandle *h, QKJournal *jnl);
void *qkNlsUdbOpen(QKHandle *h, QKJournal *jnl);
void *qkeaaCreateExtension(QKHandle *h, QKJournal *jnl);
void *qkfileioCreateExtension(QKHandle *h, QKJournal *jnl);
void *qkedcmCreateExtension(QKHandle *h, QKJournal *jnl);
void *qkeitemCreateExtension(QKHandle *h, QKJournal *jnl);
void *qkioeCreateExtension(QKHandle *h, QKJournal *jnl);
void *qkeaiCreateExtension(QKHandle *h, QKJournal *jnl);
void *qkbtreeCreateExtension(QKHandle *h, QKJournal *jnl);
void *qkblasCreateExtension(QKHandle *h, QKJournal *jnl);
void *qkaslibCreateExtension(QKHandle *h, QKJournal *jnl);
void *qkitcpCreateExtension(QKHandle *h, QKJournal *jnl);
void *qkejsonCreateExtension(QKHandle *h, QKJournal *jnl);
void *qkeutilCreateExtension(QKHandle *h, QKJournal *jnl);

const QKBuiltinExt qkBuiltinExtensions[] = {
    // {"name", factory},
    {"qketok", qketokCreateExtension},
    {"qkstring", qkstringCreateExtension},
    {"qkexml", qkexmlCreateExtension},
    {"qkcg", qkcgCreateExtension},
    {"qkefmt", qkefmtCreateExtension},
    {"qkefnc", qkefncCreateExtension},
    {"qkeparse", qkeparseCreateExtension},
    {"qknlsudb", qkNlsUdbOpen},
    {"qkeaa", qkeaaCreateExtension},
    {"qkfileio", qkfileioCreateExtension},
    {"qkedcm", qkedcmCreateExtension},
    {"qkeitem", qkeitemCreateExtension},
    {"qkioe", qkioeCreateExtension},
    {"qkeai", qkeaiCreateExtension},
    {"qkbtree", qkbtreeCreateExtension},
    {"qkblas", qkblasCreateExtension},
    {"qkaslib", qkaslibCreateExtension},
    {"qkitcp", qkitcpCreateExtension},
    {"qkejson", qkejsonCreateExtension},
    {"qkeutil", qkeutilCreateExtension},
    {nullptr, nullptr},
};

} // extern "C"
