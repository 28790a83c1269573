// qk check FILE: compiles a program without running it.  The file is pushed
// line by line through a QKCMP compiler that the library hands out through
// its interface record (initializeQKCmp), and parsed; every message of the
// compile goes to the session log, which qk prints on standard output.
// Exit status 0 when the program compiled, 1 when it did not.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "qkhost.h"
#include "qkkernel.h"

int qk_cmd_check(int argc, char **argv);

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 64;

typedef int (*PushFn)(QKCMP *obj, const QKChar *text, int len);
typedef int (*ParsFn)(QKCMP *obj);

template <class F>
F word(QKCMP *obj, int w) {
    return reinterpret_cast<F>(obj->api[w - QKCMP_W_API]);
}

// "qkefnc" (external functions) is not served by every kernel build; a
// compile that calls no external function needs nothing of it but its
// record, so qk serves an empty one when the kernel has none.
QKStatus efnc_destroy(void *) { return QK_OK; }
QKExtHeader gEfnc{};
void *efnc_factory(QKHandle *, QKJournal *) {
    gEfnc = QKExtHeader{};
    gEfnc.tag = QK_EXT_TAG;
    gEfnc.destroy = efnc_destroy;
    return &gEfnc;
}
const QKBuiltinExt kEfncStandIn[] = {{"qkefnc", efnc_factory}};

QKHandle *start_kernel() {
    QKHandle *h = qkHostStart(nullptr);
    if (!h) return nullptr;
    auto *efnc = static_cast<QKExtHeader *>(h->loadExtension(h, U"qkefnc", 6, nullptr));
    if (efnc) {
        if (efnc->release) efnc->release(efnc);
        return h;
    }
    qkHostStop(h);
    QKHostConfig config{};
    config.size = sizeof config;
    config.builtins = kEfncStandIn;
    config.builtinCount = 1;
    return qkHostStart(&config);
}

// The kernel, the library loaded by name and one compiler, given back in
// reverse order.
class Compiler {
public:
    Compiler() {
        h_ = start_kernel();
        if (!h_) return;
        static const QKChar kName[] = U"quelix";
        iface_ = static_cast<QUELIXIFACE *>(h_->loadExtension(h_, kName, 6, nullptr));
        if (!iface_ || !iface_->initializeQKCmp) return;
        QKCMPINIT init{};
        init.errjnl = qkHostSessionLog(h_);
        obj_ = iface_->initializeQKCmp(iface_, &init);
    }
    ~Compiler() {
        if (obj_ && iface_->terminateQKCmp) iface_->terminateQKCmp(iface_, obj_);
        if (iface_ && iface_->hdr.release) iface_->hdr.release(iface_);
        if (h_) qkHostStop(h_);
    }
    Compiler(const Compiler &) = delete;
    Compiler &operator=(const Compiler &) = delete;
    QKHandle *kernel() const { return h_; }
    QUELIXIFACE *library() const { return iface_; }
    QKCMP *get() const { return obj_; }

private:
    QKHandle *h_ = nullptr;
    QUELIXIFACE *iface_ = nullptr;
    QKCMP *obj_ = nullptr;
};

}  // namespace

int qk_cmd_check(int argc, char **argv) {
    if (argc != 1) {
        std::fputs("qk: check takes one FILE\nusage: qk check FILE\n", stderr);
        return kExitUsage;
    }
    std::ifstream in(argv[0], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "qk: cannot read '%s'\n", argv[0]);
        return kExitFailed;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    int rc = kExitFailed;
    {
        Compiler cmp;
        if (!cmp.kernel()) {
            std::fputs("qk: the kernel could not be started\n", stderr);
        } else if (!cmp.library()) {
            std::fputs("qk: quelix: the extension could not be loaded\n", stderr);
        } else if (!cmp.get()) {
            std::fputs("qk: quelix: no compiler could be set up\n", stderr);
        } else {
            QKCMP *obj = cmp.get();
            auto push = word<PushFn>(obj, QKCMPW_qkcmp_push2);
            auto pars = word<ParsFn>(obj, QKCMPW_qkcmp_pars);
            // One chunk per source line: a chunk's sequence number is the line
            // number messages give.  The queue numbers its first chunk 0, so
            // an empty chunk goes first and line 1 is chunk 1.
            static const QKChar kEmpty[] = {0};
            bool pushed = push(obj, kEmpty, 0) == 0;
            std::vector<QKChar> wide;
            for (size_t pos = 0; pos < text.size() && pushed;) {
                size_t end = text.find('\n', pos);
                if (end == std::string::npos) end = text.size();
                size_t len = end - pos;
                if (len > 0 && text[pos + len - 1] == '\r') --len;
                size_t need = qkHostToWide(text.data() + pos, len, nullptr, 0);
                wide.assign(need + 1, 0);
                size_t n = qkHostToWide(text.data() + pos, len, wide.data(), wide.size());
                pushed = push(obj, wide.data(), static_cast<int>(n < need ? n : need)) == 0;
                pos = end + 1;
            }
            if (pushed && pars(obj) == 0 && obj->gcmp && obj->gcmp->status == 0) rc = kExitOk;
        }
    }
    std::fflush(stdout);
    return rc;
}
