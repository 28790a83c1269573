// namevalue.cpp - name-value items: options and values read by name.
//
// Kinds: 2 double (8 bytes), 3 int64 (8 bytes), 4 wide text (size in bytes,
// four per character, no terminator counted), 5 handle (8 bytes).
// Get (name, kind, buffer, size in/out):
//  - no buffer: 0x803FC268 with *size set to the bytes the value needs;
//  - a buffer smaller than the value: 0x803FC268 with *size set, nothing
//    written;
//  - an item that does not exist: 0x803FC26A;
//  - an item of another kind: 0x803FC264;
//  - otherwise 0, the value copied and *size set to its bytes.
// Items named OSENV.<NAME> are the process environment variable NAME (kind 4),
// unless the host or the system set the item itself.  Set with a null buffer
// removes the item.  Every get and set is safe from any thread.
#include <new>

#include "kernel/kpriv.h"
#include "qkplace.h"
#include "qkwidepath.h"

namespace qkk {

namespace {

constexpr std::u32string_view kOsEnv = U"OSENV.";

size_t valueSize(const NvItem &it) {
    return it.kind == QK_NV_WTEXT ? it.text.size() * sizeof(QKChar) : 8;
}

QKStatus copyOut(const NvItem &it, int kind, void *buf, size_t *size) {
    if (kind != it.kind) return kNvWrongKind;
    size_t need = valueSize(it);
    if (!buf) {
        if (size) *size = need;
        return QK_E_NVSIZE;
    }
    // Fixed-size kinds may be asked without a size.
    if (size && *size < need) {
        *size = need;
        return QK_E_NVSIZE;
    }
    if (!size && it.kind == QK_NV_WTEXT) return QK_E_INVALIDARG;
    switch (it.kind) {
    case 2: std::memcpy(buf, &it.d, 8); break;
    case QK_NV_INT: std::memcpy(buf, &it.i, 8); break;
    case QK_NV_HANDLE: std::memcpy(buf, &it.p, 8); break;
    default: std::memcpy(buf, it.text.data(), need); break;
    }
    if (size) *size = need;
    return QK_OK;
}

} // namespace

QKStatus nvGet(Kernel *k, std::u32string_view name, int kind, void *buf, size_t *size) {
    if (name.empty() || kind < 2 || kind > 5) return QK_E_INVALIDARG;
    {
        std::lock_guard g(k->nvMu);
        auto it = k->items.find(name);
        if (it != k->items.end()) return copyOut(it->second, kind, buf, size);
    }
    if (name.size() > kOsEnv.size() && name.substr(0, kOsEnv.size()) == kOsEnv) {
        std::string var = toUtf8(name.data() + kOsEnv.size(), name.size() - kOsEnv.size());
        if (var.find('=') != std::string::npos || var.find('\0') != std::string::npos) return QK_E_NVABSENT;
        const char *v = std::getenv(var.c_str());
        if (!v) return QK_E_NVABSENT;
        // A variable's value is bytes, a folder's name often (TMPDIR): kept
        // whole as a path is (qkwidepath.h).
        NvItem it{QK_NV_WTEXT, 0, 0, nullptr, qkPathToWide(v)};
        return copyOut(it, kind, buf, size);
    }
    return QK_E_NVABSENT;
}

QKStatus nvSet(Kernel *k, std::u32string_view name, int kind, const void *buf, size_t size) {
    if (name.empty() || kind < 2 || kind > 5) return QK_E_INVALIDARG;
    std::lock_guard g(k->nvMu);
    if (!buf) {
        auto it = k->items.find(name);
        if (it == k->items.end()) return QK_E_NVABSENT;
        k->items.erase(it);
        return QK_OK;
    }
    NvItem it{kind, 0, 0, nullptr, {}};
    if (kind == QK_NV_WTEXT) {
        if (size % sizeof(QKChar)) return QK_E_INVALIDARG;
        it.text = std::u32string(static_cast<const QKChar *>(buf), size / sizeof(QKChar));
    } else {
        if (size != 0 && size < 8) return QK_E_INVALIDARG;
        if (kind == 2) std::memcpy(&it.d, buf, 8);
        else if (kind == QK_NV_INT) std::memcpy(&it.i, buf, 8);
        else std::memcpy(&it.p, buf, 8);
    }
    k->items.insert_or_assign(std::u32string(name), std::move(it));
    return QK_OK;
}

std::string sourcePlace(Kernel *k, long line, long column) {
    QKChar name[QK_SOURCE_NAME_ROOM];
    size_t size = sizeof name;
    std::string place;
    if (nvGet(k, QK_SOURCE_NAME_ITEM, QK_NV_WTEXT, name, &size) == QK_OK && size > 0)
        place = toUtf8(name, size / sizeof(QKChar)) + ":";
    return place + std::to_string(line) + ":" + std::to_string(column) + ": ";
}

} // namespace qkk
