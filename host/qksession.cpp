#include "host/qksession.h"

#include "qkplace.h"
#include "host/qkheap.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codegen/cmpgen.h"
#include "host/qkpathtext.h"
#include "host/qkstreams.h"
#include "qkefnc.h"
#include "qkhost.h"
#include "qkwidepath.h"

namespace {

// The largest program qk reads: far beyond any program text, small enough
// that a source that never ends is refused long before memory runs out.
constexpr size_t kMaxSourceBytes = size_t{256} << 20;

typedef int (*PushFn)(QKCMP *obj, const QKChar *text, int len);
typedef int (*ParsFn)(QKCMP *obj);
typedef int (*PdvFn)(QKCMP *obj, void *request);
typedef int (*GenFn)(QKCMP *obj, CMPGENOPTS *opts);

// "qkefnc" (external functions) is not served by every kernel build; a
// program that calls no external function needs nothing of it but its
// record, so qk serves a whole one without a lookup when the kernel has none
// (the library reads the lookup word after the header).
QKStatus efnc_destroy(void *) { return QK_OK; }
QKEfncInterface gEfnc{};
void *efnc_factory(QKHandle *, QKJournal *) {
    gEfnc = QKEfncInterface{};
    gEfnc.hdr.tag = QK_EXT_TAG;
    gEfnc.hdr.destroy = efnc_destroy;
    return &gEfnc;
}
const QKBuiltinExt kEfncStandIn[] = {{"qkefnc", efnc_factory}};

QKHandle *start_kernel() {
    QKHostConfig config{};
    qk_streams_config(config);
    QKHandle *h = qkHostStart(&config);
    if (!h) return nullptr;
    auto *efnc = static_cast<QKExtHeader *>(h->loadExtension(h, U"qkefnc", 6, nullptr));
    if (efnc) {
        if (efnc->release) efnc->release(efnc);
        return h;
    }
    qkHostStop(h);
    config.builtins = kEfncStandIn;
    config.builtinCount = 1;
    return qkHostStart(&config);
}

}  // namespace

QkSession::QkSession(int nthreads, const char *options, const std::vector<QkLibrary> &libs,
                     const std::vector<std::string> &cmplibs, const QkRanks *ranks) {
    h_ = start_kernel();
    if (!h_) return;
    if (ranks) ranks->publish(h_);
    if (!qk_assign_libraries(h_, libs)) {
        libsFailed_ = true;
        return;
    }
    iface_ = static_cast<QUELIXIFACE *>(h_->loadExtension(h_, U"quelix", 6, nullptr));
    if (!iface_ || !iface_->initializeQKCmp) return;
    QKCMPINIT init{};
    init.errjnl = qkHostSessionLog(h_);
    init.nthreads = nthreads;
    init.opts.opttext = options;
    // The function libraries to read at set-up, as given.
    libnodes_.resize(cmplibs.size());
    for (size_t i = 0; i < cmplibs.size(); i++) {
        size_t n = cmplibs[i].size() < sizeof libnodes_[i].name ? cmplibs[i].size() : sizeof libnodes_[i].name;
        std::memcpy(libnodes_[i].name, cmplibs[i].data(), n);
        libnodes_[i].len = static_cast<int32_t>(n);
        libnodes_[i].next = i + 1 < cmplibs.size() ? &libnodes_[i + 1] : nullptr;
    }
    if (!libnodes_.empty()) {
        liblist_.first = libnodes_.data();
        liblist_.count = static_cast<int32_t>(libnodes_.size());
        init.libs = &liblist_;
    }
    obj_ = iface_->initializeQKCmp(iface_, &init);
    installBridge();
    // The predefined Python object type, for every command alike: what run
    // accepts, check accepts, and store and export refuse with the reason.
    // Installing it loads nothing: the service starts with the first Python
    // object declared.
    if (obj_) qk_word<int (*)(QKCMP *)>(obj_, QKCMPW_qkcmp_python)(obj_);
}

namespace {

int noBridgeCall(QKCMP_INST *) { return 0; }

}  // namespace

// The bridge table of the external-library bridge: one record per worker
// thread of the compiler (a bridged call finds its record by the thread's
// number), the bridge program taken from beside qk.  Sized by the threads
// the compiler has, not by the most qk allows: every record is written
// here, and a one-thread run should not fault in 64 kB for 255 it never has.
void QkSession::installBridge() {
    if (!obj_) return;
    const int n = qk_word<int (*)(QKCMP *)>(obj_, QKCMPW_qkcmp_getnumthreads)(obj_);
    bridge_.assign(static_cast<size_t>(n >= 1 && n <= kQkMaxThreads ? n : kQkMaxThreads), EFNBRIDGETHREAD{});
    for (EFNBRIDGETHREAD &r : bridge_) r.form = 1;
    QKCMP_INSTREC rec{};
    rec.name = "__DvkExtBridge";
    rec.run = noBridgeCall;
    rec.result.ctype = QKCMP_CT_VOID;
    rec.user = bridge_.data();
    if (qk_word<int (*)(QKCMP *, QKCMP_INSTREC *)>(obj_, QKCMPW_installfunc)(obj_, &rec) != 0) bridge_.clear();
}

void QkSession::endCompiler() {
    // No bridge process outlives the compiler that started it.
    efn_bridgepurge(bridge_.data(), static_cast<int64_t>(bridge_.size()));
    // The compiler goes before the thread journals: its tear-down may still
    // write to them (the debugger's last word goes to thread 0's log).
    if (obj_ && iface_->terminateQKCmp) iface_->terminateQKCmp(iface_, obj_);
    obj_ = nullptr;
    for (QKJournal *j : journals_)
        if (j) j->destroy(j);
    journals_.clear();
}

QkSession::~QkSession() {
    endCompiler();
    if (iface_ && iface_->hdr.release) iface_->hdr.release(iface_);
    if (h_) qkHostStop(h_);
}

bool qk_deliverables_found(QKHandle *h) {
    const char *dir = qkHostModuleDir(h);
    const std::string lib = std::string(dir ? dir : "") + "/libquelix.so";
    if (::access(lib.c_str(), R_OK) == 0) return true;
    qk_streams_sync();
    std::fprintf(stderr,
                 "qk: the deliverables are not in %s (no libquelix.so there): set QK_MODULE_DIR to the folder "
                 "that holds them\n",
                 dir ? dir : "(no folder)");
    return false;
}

// The reason is printed once, however often the command asks.
bool QkSession::ready() const {
    if (libsFailed_ || !h_ || !iface_ || !obj_) {
        if (!reported_) {
            reported_ = true;
            qk_streams_sync();
            if (libsFailed_) {
            } else if (!h_) {
                std::fputs("qk: the kernel could not be started\n", stderr);
            } else if (!iface_) {
                if (qk_deliverables_found(h_)) std::fputs("qk: quelix: the extension could not be loaded\n", stderr);
            } else {
                std::fputs("qk: quelix: no compiler could be set up\n", stderr);
            }
        }
        return false;
    }
    return true;
}

namespace {

// A function the module that serves "quelix" exports by name, found through
// the address of one of its interface words; null when there is none (or
// no module, after printing so).
void *moduleFunction(const QUELIXIFACE *iface, const char *name) {
    Dl_info info{};
    if (!iface || !dladdr(reinterpret_cast<void *>(iface->initializeQKCmp), &info) || !info.dli_fname) {
        std::fputs("qk: quelix: the library's module cannot be found\n", stderr);
        return nullptr;
    }
    void *dl = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    void *fn = dl ? dlsym(dl, name) : nullptr;
    // The module stays loaded: the session holds it.
    if (dl) dlclose(dl);
    return fn;
}

}  // namespace

// The store entries are exported by the module that serves "quelix".
const QKSTOREFACE *QkSession::store() const {
    auto entries = reinterpret_cast<const QKSTOREFACE *(*)()>(moduleFunction(iface_, "quelix_store_entries"));
    const QKSTOREFACE *face = entries ? entries() : nullptr;
    if (!face || face->size < static_cast<int32_t>(sizeof(QKSTOREFACE))) {
        std::fputs("qk: quelix: this build has no program store\n", stderr);
        return nullptr;
    }
    return face;
}

const QKRUNFACE *QkSession::runs() const {
    auto entries = reinterpret_cast<const QKRUNFACE *(*)()>(moduleFunction(iface_, "quelix_run_entries"));
    const QKRUNFACE *face = entries ? entries() : nullptr;
    return face && face->size >= static_cast<int32_t>(sizeof(QKRUNFACE)) && face->runSeries ? face : nullptr;
}

bool qk_load_program(const QkSession &s, const std::string &dsname, const std::string &model) {
    const QKSTOREFACE *face = s.store();
    if (!face) return false;
    QKCMP *obj = s.get();
    static const QKChar kEmpty[] = {0};
    if (qk_word<PushFn>(obj, QKCMPW_qkcmp_push2)(obj, kEmpty, 0) != 0) return false;
    if (face->loadProgram(obj, dsname.c_str(), model.c_str()) != 0) return false;
    return qk_word<ParsFn>(obj, QKCMPW_qkcmp_pars)(obj) == 0 && obj->gcmp && obj->gcmp->status == 0;
}

bool qk_dataset_exists(const QkSession &s, const std::string &dsname) {
    const QKSTOREFACE *face = s.store();
    return face && face->datasetExists(s.get(), dsname.c_str()) != 0;
}

bool qk_import_program(QKCMP *obj, const char *path) {
    typedef int (*ImportFn)(QKCMP *, const QKChar *, int64_t, void *, void *);
    static const QKChar kEmpty[] = {0};
    if (qk_word<PushFn>(obj, QKCMPW_qkcmp_push2)(obj, kEmpty, 0) != 0) return false;
    // The path's bytes as they are, UTF-8 or not.
    const std::u32string wide = qkPathToWide(path);
    if (qk_word<ImportFn>(obj, QKCMPW_qkcmp_import)(obj, reinterpret_cast<const QKChar *>(wide.data()),
                                                    static_cast<int64_t>(wide.size()), nullptr, nullptr) != 0)
        return false;
    return qk_word<ParsFn>(obj, QKCMPW_qkcmp_pars)(obj) == 0 && obj->gcmp && obj->gcmp->status == 0;
}

bool QkSession::makeJournals(int n) {
    for (int t = 0; t < n; t++) {
        QKJournalParams params{};
        params.size = sizeof params;
        // One thread's lines pass on as they are written, so that a long
        // run shows its progress; several threads' are held and delivered
        // whole after their runs, each thread's lines together.
        params.flags = n > 1 ? QK_JNL_BUFFERED : 0;
        char name[32];
        std::snprintf(name, sizeof name, "qk run thread %d", t);
        QKChar wide[32];
        size_t k = 0;
        for (; name[k]; k++) wide[k] = static_cast<unsigned char>(name[k]);
        wide[k] = 0;
        QKJournal *j = h_->createJournal(h_, &params, nullptr, wide);
        if (!j) return false;
        journals_.push_back(j);
    }
    return true;
}

// One chunk per source line: a chunk's sequence number is the line number
// messages give.  The queue numbers its first chunk 0, so an empty chunk
// goes first and line 1 is chunk 1.
const char *qk_source_label(const char *file) { return std::strcmp(file, "-") == 0 ? "<stdin>" : file; }

void qk_name_source(QKHandle *h, const char *file) {
    if (!h || !h->nameValueSet || !file) return;
    static constexpr QKChar kItem[] = QK_SOURCE_NAME_ITEM;
    const char *name = qk_source_label(file);
    // Messages show a byte of the name that is no UTF-8 as \xHH.
    const std::u32string wide = qkPathToWide(name);
    h->nameValueSet(h, kItem, sizeof kItem / sizeof kItem[0] - 1, QK_NV_WTEXT, wide.data(), wide.size() * sizeof(QKChar));
}

bool qk_parse_program(QKCMP *obj, std::string &&text) {
    auto push = qk_word<PushFn>(obj, QKCMPW_qkcmp_push2);
    auto pars = qk_word<ParsFn>(obj, QKCMPW_qkcmp_pars);
    qk_heap_expect_source(text.size());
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
    std::string().swap(text);
    std::vector<QKChar>().swap(wide);
    return pushed && pars(obj) == 0 && obj->gcmp && obj->gcmp->status == 0;
}

bool qk_generate_program(QKCMP *obj) {
    int pdv = qk_word<PdvFn>(obj, QKCMPW_qkcmp_pdv)(obj, nullptr);
    if (pdv == static_cast<int>(QKCMP_E_NOTAVAIL)) {
        std::fputs("qk: the PDV layout is not available in this build\n", stderr);
        return false;
    }
    return pdv == 0 && qk_word<GenFn>(obj, QKCMPW_qkcmp_gen)(obj, nullptr) == 0;
}

// The source is read with plain POSIX calls, so that no failure takes the
// form of a C++ exception: a directory, a read error (EIO, say) and a
// source that does not end (a device such as /dev/zero) each get a message.
// Pipes and FIFOs are read to their end, as a program may come from one;
// "-" is standard input.
bool qk_read_file(const char *path, std::string &text) {
    const bool standardInput = std::strcmp(path, "-") == 0;
    auto fail = [&](const char *why) {
        qk_streams_sync();
        if (standardInput) std::fprintf(stderr, "qk: cannot read standard input: %s\n", why ? why : "failed");
        else if (why) std::fprintf(stderr, "qk: cannot read '%s': %s\n", qk_path_text(path).c_str(), why);
        else std::fprintf(stderr, "qk: cannot read '%s'\n", qk_path_text(path).c_str());
        return false;
    };
    int fd = standardInput ? STDIN_FILENO : ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    struct FdCloser {
        int fd;
        ~FdCloser() {
            if (fd != STDIN_FILENO) ::close(fd);
        }
    } closer{standardInput ? STDIN_FILENO : fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
    constexpr const char *kTooLarge = "the program is larger than 256 MiB";
    if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxSourceBytes) return fail(kTooLarge);
    text.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::strerror(errno));
        if (n == 0) return true;
        if (text.size() + static_cast<size_t>(n) > kMaxSourceBytes) return fail(kTooLarge);
        try {
            text.append(buf, static_cast<size_t>(n));
        } catch (const std::bad_alloc &) {
            return fail(std::strerror(ENOMEM));
        }
    }
}
