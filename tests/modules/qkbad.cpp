// qkbad: a module whose entry answers a faulty image-information record,
// for the loader's refusal tests.  The environment variable QKBAD_FAULT
// picks the fault: marker, magic, name, kind, tables, null; anything else
// answers a sound record of a procedure module.
#include <cstdlib>
#include <cstring>
#include <string>

#include "qkhostvec.h"

namespace {

extern "C" intptr_t bad_handler(void *, void *, void *, void *) { return 0; }

QKModuleTable table = {0, 0xFFFF, 1024, 1024, {'q', 'k', 'b', 'a', 'd', ' ', ' ', ' '}, 0,
                       reinterpret_cast<void *>(bad_handler), QK_MODULE_KIND_PROCEDURE, 9683, 0, 15};
QKImageInfo info;

} // namespace

extern "C" __attribute__((visibility("default"))) const QKImageInfo *mcn_main(void **, uint64_t) {
    const char *f = std::getenv("QKBAD_FAULT");
    const std::string fault = f ? f : "";
    if (fault == "null") return nullptr;
    std::memset(&info, 0, sizeof info);
    std::memcpy(info.marker, QK_IMAGE_MARKER, sizeof QK_IMAGE_MARKER);
    info.magic = QK_IMAGE_MAGIC;
    info.eight = 8;
    info.tables = info.list;
    info.list[0] = &table;
    if (fault == "marker") info.marker[0] = 'X';
    if (fault == "magic") info.magic = 0xDEADBEEF;
    if (fault == "tables") info.list[0] = nullptr;
    std::memcpy(table.name, fault == "name" ? "other   " : "qkbad   ", 8);
    table.kind = fault == "kind" ? 7 : QK_MODULE_KIND_PROCEDURE;
    return &info;
}
