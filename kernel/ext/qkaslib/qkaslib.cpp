// qkaslib.cpp - the score-model extension "qkaslib" over the tree engine's
// C interface (XGBoost).  The engine's library is opened on the first load
// of the extension, so that a process that scores nothing never maps it.
//
// A model holds one engine object (a booster with nthread 1), the image it
// was built from, its variable lists, a one-row float buffer and the array
// description of that buffer the engine reads; an evaluation converts the
// input buffer's doubles into the row (NaN for a missing value), asks the
// engine for the row's values and writes them into the output buffer as
// doubles.  Nothing is allocated per evaluation by this extension, and the
// engine is handed the model's own row holder (its proxy matrix), so that
// it makes none per row either.  A model image is checked (modelcheck.h)
// before the engine sees it.
#include <dlfcn.h>
#include <xgboost/c_api.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "kernel/ext/extheader.h"
#include "kernel/ext/qkaslib/modelcheck.h"
#include "qkaslib.h"

#ifndef QK_XGBOOST_PATH
#define QK_XGBOOST_PATH "libxgboost.so.0"
#endif

namespace {

struct Engine {
    decltype(&XGBGetLastError) lastError = nullptr;
    decltype(&XGBSetGlobalConfig) setGlobalConfig = nullptr;
    decltype(&XGBoosterCreate) create = nullptr;
    decltype(&XGBoosterFree) free = nullptr;
    decltype(&XGBoosterSetParam) setParam = nullptr;
    decltype(&XGBoosterGetNumFeature) numFeature = nullptr;
    decltype(&XGBoosterLoadModelFromBuffer) loadBuffer = nullptr;
    decltype(&XGBoosterGetStrFeatureInfo) strFeatureInfo = nullptr;
    decltype(&XGBoosterPredictFromDense) predictDense = nullptr;
    // Optional: without them each prediction makes its own proxy.
    decltype(&XGProxyDMatrixCreate) proxyCreate = nullptr;
    decltype(&XGDMatrixFree) matrixFree = nullptr;
    // The engine's parallel run time (found through the engine's own
    // dependencies): its default team size is the thread's, so that a
    // thread that sets it to one never starts a pool of idle threads.
    // Optional: an engine built without it has no pool either.
    void (*setTeamSize)(int) = nullptr;
};

template <class F>
bool bind(void *dl, F &f, const char *name) {
    f = reinterpret_cast<F>(dlsym(dl, name));
    return f != nullptr;
}

// Opens the engine the first time; every later call answers the same.
const Engine &engine() {
    static Engine e;
    static std::once_flag once;
    std::call_once(once, [] {
        void *dl = dlopen(QK_XGBOOST_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!dl) {
            if (std::getenv("QK_KERNEL_TRACE")) std::fprintf(stderr, "qk kernel: qkaslib: %s\n", dlerror());
            return;
        }
        Engine got;
        bool ok = bind(dl, got.lastError, "XGBGetLastError") && bind(dl, got.setGlobalConfig, "XGBSetGlobalConfig") &&
                  bind(dl, got.create, "XGBoosterCreate") && bind(dl, got.free, "XGBoosterFree") &&
                  bind(dl, got.setParam, "XGBoosterSetParam") && bind(dl, got.numFeature, "XGBoosterGetNumFeature") &&
                  bind(dl, got.loadBuffer, "XGBoosterLoadModelFromBuffer") &&
                  bind(dl, got.strFeatureInfo, "XGBoosterGetStrFeatureInfo") &&
                  bind(dl, got.predictDense, "XGBoosterPredictFromDense");
        if (!ok) {
            if (std::getenv("QK_KERNEL_TRACE")) std::fprintf(stderr, "qk kernel: qkaslib: the engine lacks a routine\n");
            return;
        }
        if (!bind(dl, got.proxyCreate, "XGProxyDMatrixCreate") || !bind(dl, got.matrixFree, "XGDMatrixFree"))
            got.proxyCreate = nullptr, got.matrixFree = nullptr;
        if (!bind(dl, got.setTeamSize, "omp_set_num_threads")) got.setTeamSize = nullptr;
        // The engine writes no warnings of its own into the process's output.
        got.setGlobalConfig("{\"verbosity\":0}");
        e = got;
    });
    return e;
}

// Makes the engine's default team on the calling thread one thread, once
// per thread.  The booster's own thread count (nthread 1) does not reach
// every parallel loop: loading a model sizes its loop by the process's
// processors, and a thread's first loop of more than one thread starts a
// pool of idle threads that then lives as long as the thread.  The team
// size is the thread's own setting, so other threads are not touched.
void oneEngineThread(const Engine &e) {
    thread_local bool done = false;
    if (done || !e.setTeamSize) return;
    e.setTeamSize(1);
    done = true;
}

std::u32string wide(const std::string &s) { return std::u32string(s.begin(), s.end()); }

std::string narrow(const QKChar *s, size_t len) {
    std::string out;
    for (size_t i = 0; i < len; i++) {
        const char32_t c = static_cast<char32_t>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

struct Impl;

}  // namespace

struct QKAsOptionSet {
    std::mutex mu;
    std::vector<std::pair<std::string, std::string>> params;
    std::vector<QKAsModel *> models;
};

namespace {

struct Impl {
    BoosterHandle booster = nullptr;
    // The engine's holder of the row, made once: given none, a prediction
    // makes one, and each made reads the process's cgroup files (two
    // openat per row) to size its threads.
    DMatrixHandle proxy = nullptr;
    const void *image = nullptr;
    int64_t size = 0;
    QKAsOptionSet *opts = nullptr;
    std::vector<std::u32string> innames, outnames;
    std::vector<QKAsVarNode> innodes, outnodes;
    std::vector<QKAsInVar> invars;
    std::vector<QKAsInVar *> inptrs;
    std::vector<QKAsOutVar> outvars;
    std::vector<QKAsShortDesc> shortdesc;
    std::vector<float> row;
    std::string rowArray;  // the engine's description of the row buffer
    QKAsIORec io{};
};

Impl *implOf(QKAsModel *m) { return m ? static_cast<Impl *>(m->impl) : nullptr; }

// Only the keys the engine reads for a prediction in place: it parses this
// text on every call, and each key is a string it makes a stream for.
const char kPredictConfig[] =
    "{\"type\":0,\"iteration_begin\":0,\"iteration_end\":0,\"strict_shape\":false,\"cache_id\":0,\"missing\":NaN}";

std::string formatValue(double v) {
    char buf[64];
    if (v == std::floor(v) && std::fabs(v) < 1e15) std::snprintf(buf, sizeof buf, "%.0f", v);
    else std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

bool applyOptions(Impl *im) {
    if (!im->opts || !im->booster) return true;
    std::lock_guard g(im->opts->mu);
    for (auto &[name, value] : im->opts->params)
        if (engine().setParam(im->booster, name.c_str(), value.c_str()) != 0) return false;
    return true;
}

void unlink(QKAsOptionSet *set, QKAsModel *m) {
    if (!set) return;
    std::lock_guard g(set->mu);
    for (auto it = set->models.begin(); it != set->models.end(); ++it)
        if (*it == m) {
            set->models.erase(it);
            break;
        }
}

void wireRow(Impl *im) {
    im->row.assign(im->innames.size(), std::nanf(""));
    char buf[160];
    std::snprintf(buf, sizeof buf, "{\"data\":[%llu,false],\"shape\":[1,%zu],\"typestr\":\"<f4\",\"version\":3}",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(im->row.data())), im->row.size());
    im->rowArray = buf;
}

void fillLists(QKAsModel *m, Impl *im) {
    im->innodes.assign(im->innames.size(), QKAsVarNode{});
    for (size_t i = 0; i < im->innames.size(); i++) {
        QKAsVarNode &n = im->innodes[i];
        n.type = 1;
        n.name = reinterpret_cast<const QKChar *>(im->innames[i].c_str());
        n.namelen = static_cast<int32_t>(im->innames[i].size());
        n.length = 8;
        n.next = i + 1 < im->innames.size() ? &im->innodes[i + 1] : nullptr;
    }
    im->outnodes.assign(im->outnames.size(), QKAsVarNode{});
    for (size_t i = 0; i < im->outnames.size(); i++) {
        QKAsVarNode &n = im->outnodes[i];
        n.type = 1;
        n.name = reinterpret_cast<const QKChar *>(im->outnames[i].c_str());
        n.namelen = static_cast<int32_t>(im->outnames[i].size());
        n.length = 8;
        n.next = i + 1 < im->outnames.size() ? &im->outnodes[i + 1] : nullptr;
    }
    im->invars.assign(im->innames.size(), QKAsInVar{0});
    im->inptrs.resize(im->invars.size());
    for (size_t i = 0; i < im->invars.size(); i++) im->inptrs[i] = &im->invars[i];
    im->outvars.assign(im->outnames.size(), QKAsOutVar{});
    for (auto &o : im->outvars) o.inoffset = -1;
    im->shortdesc.assign(im->innames.size(), QKAsShortDesc{});
    m->nin = static_cast<int32_t>(im->invars.size());
    m->in = im->inptrs.data();
    m->nout = static_cast<int32_t>(im->outvars.size());
    m->out = im->outvars.data();
    m->shortdesc = im->shortdesc.data();
}

// Builds a booster from the image; the names of the inputs and the number
// of values a row gives come from the engine.
QKStatus build(QKAsModel *m, Impl *im, const void *image, int64_t size) {
    const Engine &e = engine();
    if (!image || size <= 0) return QKAS_E_IMAGE;
    // The engine reads counts and indices of a model as they stand: only a
    // model whose every tree was checked reaches it.
    if (!qkaslib::modelImageSound(image, size)) return QKAS_E_IMAGE;
    oneEngineThread(e);
    BoosterHandle b = nullptr;
    if (e.create(nullptr, 0, &b) != 0) return QK_E_NOMEM;
    // One engine thread, set before the load: loading runs the engine's
    // parallel loops too, which would otherwise start a thread pool.
    if (e.setParam(b, "nthread", "1") != 0 || e.loadBuffer(b, image, static_cast<bst_ulong>(size)) != 0 ||
        e.setParam(b, "nthread", "1") != 0) {
        e.free(b);
        return QKAS_E_IMAGE;
    }
    bst_ulong nfeat = 0;
    if (e.numFeature(b, &nfeat) != 0 || nfeat == 0 || nfeat > 1000000) {
        e.free(b);
        return QKAS_E_IMAGE;
    }
    std::vector<std::u32string> names;
    bst_ulong nnames = 0;
    const char **fnames = nullptr;
    if (e.strFeatureInfo(b, "feature_name", &nnames, &fnames) == 0 && nnames == nfeat) {
        for (bst_ulong i = 0; i < nnames; i++) names.push_back(wide(fnames[i] ? fnames[i] : ""));
    } else {
        for (bst_ulong i = 0; i < nfeat; i++) names.push_back(wide("f" + std::to_string(i)));
    }
    if (im->booster) e.free(im->booster);
    im->booster = b;
    im->image = image;
    im->size = size;
    im->innames = std::move(names);
    wireRow(im);
    if (!im->proxy && e.proxyCreate && e.proxyCreate(&im->proxy) != 0) im->proxy = nullptr;
    // One evaluation of a missing row tells how many values a row gives.
    bst_ulong const *shape = nullptr;
    bst_ulong dim = 0;
    const float *res = nullptr;
    if (e.predictDense(b, im->rowArray.c_str(), kPredictConfig, im->proxy, &shape, &dim, &res) != 0) {
        e.free(b);
        im->booster = nullptr;
        return QKAS_E_IMAGE;
    }
    bst_ulong total = 1;
    for (bst_ulong i = 0; i < dim; i++) total *= shape[i];
    if (total == 0 || total > 100000) {
        e.free(b);
        im->booster = nullptr;
        return QKAS_E_IMAGE;
    }
    im->outnames.clear();
    if (total == 1) im->outnames.push_back(U"PREDICTION");
    else
        for (bst_ulong k = 1; k <= total; k++) im->outnames.push_back(wide("PREDICTION" + std::to_string(k)));
    fillLists(m, im);
    m->source.image = image;
    m->source.size = size;
    if (!applyOptions(im)) return QKAS_E_OPTION;
    return QK_OK;
}

QKStatus perform(QKAsModel *m, int32_t action, int64_t, int64_t) {
    Impl *im = implOf(m);
    if (!im || !im->booster || action != QKAS_ACT_SCORE) return QK_E_INVALIDARG;
    const Engine &e = engine();
    oneEngineThread(e);
    const bool longform = (m->flags & QKAS_MF_LONGDESC) != 0;
    const auto *ld = static_cast<const QKAsLongDesc *>(im->io.longdesc);
    for (size_t i = 0; i < im->row.size(); i++) {
        const void *addr;
        uint8_t missing;
        if (longform && ld) {
            addr = ld[i].addr;
            missing = ld[i].missing;
        } else {
            addr = im->shortdesc[i].addr;
            missing = im->shortdesc[i].missing;
        }
        double v;
        if (missing || !addr) {
            im->row[i] = std::nanf("");
            continue;
        }
        std::memcpy(&v, addr, sizeof v);
        im->row[i] = static_cast<float>(v);
    }
    bst_ulong const *shape = nullptr;
    bst_ulong dim = 0;
    const float *res = nullptr;
    if (e.predictDense(im->booster, im->rowArray.c_str(), kPredictConfig, im->proxy, &shape, &dim, &res) != 0)
        return QKAS_E_PREDICT;
    auto *out = static_cast<char *>(im->io.outbuf);
    if (!out) return QK_E_INVALIDARG;
    for (size_t k = 0; k < im->outvars.size(); k++) {
        const double v = static_cast<double>(res[k]);
        if (im->outvars[k].offset + 8 <= im->io.outsize) std::memcpy(out + im->outvars[k].offset, &v, sizeof v);
    }
    return QK_OK;
}

QKStatus getProperty(QKAsModel *m, int32_t code, void *out, int64_t size) {
    Impl *im = implOf(m);
    if (!im || !out) return QK_E_INVALIDARG;
    if (code == QKAS_PROP_ENCODING && size >= 4) {
        const int32_t none = 0;
        std::memcpy(out, &none, sizeof none);
        return QK_OK;
    }
    if ((code == QKAS_PROP_IO || code == QKAS_PROP_KEY) && size >= 8) {
        void *p = code == QKAS_PROP_IO ? static_cast<void *>(&im->io) : nullptr;
        std::memcpy(out, &p, sizeof p);
        return QK_OK;
    }
    return QK_E_INVALIDARG;
}

const QKAsActions kActions = {perform, getProperty};

QKAsModel *newModel(QKAsOptionSet *opts) {
    auto *m = new (std::nothrow) QKAsModel{};
    auto *im = new (std::nothrow) Impl{};
    if (!m || !im) {
        delete m;
        delete im;
        return nullptr;
    }
    m->actions = &kActions;
    m->impl = im;
    if (opts) {
        im->opts = opts;
        std::lock_guard g(opts->mu);
        opts->models.push_back(m);
    }
    return m;
}

QKAsModel *createModel(void *, QKJournal *, void *, int32_t, int64_t, QKAsOptionSet *opts, int64_t) {
    return newModel(opts);
}

QKStatus loadImage(void *, QKAsModel *m, const void *image, int64_t size) {
    Impl *im = implOf(m);
    if (!im) return QK_E_INVALIDARG;
    return build(m, im, image, size);
}

QKAsModel *copyModel(void *, QKAsModel *from, QKJournal *) {
    Impl *src = implOf(from);
    if (!src || !src->booster) return nullptr;
    QKAsModel *m = newModel(nullptr);
    if (!m) return nullptr;
    m->flags = from->flags;
    if (build(m, implOf(m), src->image, src->size) != QK_OK) {
        if (implOf(m)->proxy) engine().matrixFree(implOf(m)->proxy);
        delete implOf(m);
        delete m;
        return nullptr;
    }
    return m;
}

QKAsVarNode *inputVars(void *, QKAsModel *m) {
    Impl *im = implOf(m);
    return im && !im->innodes.empty() ? im->innodes.data() : nullptr;
}

QKAsVarNode *outputVars(void *, QKAsModel *m) {
    Impl *im = implOf(m);
    return im && !im->outnodes.empty() ? im->outnodes.data() : nullptr;
}

QKStatus descriptorKind(void *, QKAsModel *m, uint8_t *longform) {
    if (!m || !longform) return QK_E_INVALIDARG;
    *longform = (m->flags & QKAS_MF_LONGDESC) ? 1 : 0;
    return QK_OK;
}

QKStatus prepare(void *, QKAsModel *m, int64_t *out) {
    Impl *im = implOf(m);
    if (!im || !im->booster) return QK_E_INVALIDARG;
    if (out) *out = 0;
    return QK_OK;
}

void destroyModel(void *, QKAsModel *m) {
    Impl *im = implOf(m);
    if (!im) {
        delete m;
        return;
    }
    unlink(im->opts, m);
    if (im->booster) engine().free(im->booster);
    if (im->proxy) engine().matrixFree(im->proxy);
    delete im;
    delete m;
}

QKStatus createOptionSet(void *, QKAsOptionSet **set, void **optrec, QKJournal *) {
    if (!set) return QK_E_INVALIDARG;
    *set = new (std::nothrow) QKAsOptionSet{};
    if (!*set) return QK_E_NOMEM;
    if (optrec) *optrec = *set;
    return QK_OK;
}

QKStatus setOption(void *, QKAsOptionSet *set, const QKChar *name, size_t len, const double *value) {
    if (!set || !name || len == 0 || !value) return QK_E_INVALIDARG;
    const std::string n = narrow(name, len);
    const std::string v = formatValue(*value);
    std::lock_guard g(set->mu);
    for (QKAsModel *m : set->models) {
        Impl *im = implOf(m);
        if (im && im->booster && engine().setParam(im->booster, n.c_str(), v.c_str()) != 0) return QKAS_E_OPTION;
    }
    for (auto &p : set->params)
        if (p.first == n) {
            p.second = v;
            return QK_OK;
        }
    set->params.emplace_back(n, v);
    return QK_OK;
}

QKStatus takeOptions(void *, QKAsModel *m, QKAsOptionSet *set) {
    Impl *im = implOf(m);
    if (!im || !set) return QK_E_INVALIDARG;
    if (im->opts == set) return QK_OK;
    unlink(im->opts, m);
    im->opts = set;
    {
        std::lock_guard g(set->mu);
        set->models.push_back(m);
    }
    return applyOptions(im) ? QK_OK : QKAS_E_OPTION;
}

void freeOptionSet(void *, QKAsOptionSet *set) {
    if (!set) return;
    {
        std::lock_guard g(set->mu);
        for (QKAsModel *m : set->models)
            if (Impl *im = implOf(m)) im->opts = nullptr;
    }
    delete set;
}

}  // namespace

extern "C" void *qkaslibCreateExtension(QKHandle *, QKJournal *) {
    if (!engine().create) return nullptr;
    auto *rec = new (std::nothrow) QKAsInterface{};
    if (!rec) return nullptr;
    qkext::fillHeader(rec->hdr, rec);
    rec->createModel = createModel;
    rec->loadImage = loadImage;
    rec->copyModel = copyModel;
    rec->inputVars = inputVars;
    rec->outputVars = outputVars;
    rec->descriptorKind = descriptorKind;
    rec->prepare = prepare;
    rec->destroyModel = destroyModel;
    rec->createOptionSet = createOptionSet;
    rec->setOption = setOption;
    rec->takeOptions = takeOptions;
    rec->freeOptionSet = freeOptionSet;
    return rec;
}
