// Score-model deployment: a factory makes one score record per worker
// thread; the first thread's record reads the model file and has the
// kernel's score-model extension build the model, lays the model's inputs
// and outputs out as two row buffers and binds them; every other thread's
// record gets its own copy of the model over the first record's schemas.
// A calculation evaluates the row in the input buffer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "base/client/qkclient.h"
#include "base/lockdown.h"
#include "objects/cmpscore.h"
#include "qkfileio.h"

namespace {

constexpr QKStatus kNoMem = 0x803FC002u;
constexpr QKStatus kInvalid = 0x803FC009u;

// The memory comes back zeroed, and the code here leans on that: a fresh record has null model,
// binding and option pointers, so it can be destroyed before it was ever set up. A null pool gives
// null, which callers treat like exhausted memory.
void *zalloc(QKPool *pool, size_t size) { return pool ? pool->alloc(pool, size, QK_ZEROFILL) : nullptr; }
void release(QKPool *pool, void *p) {
    if (pool && p) pool->free(pool, p);
}

// Messages are dropped when the caller passed no journal, so callers need no check of their own
// and still have to return the status.
template <class... A>
void say(QKJournal *jnl, int level, QKStatus code, A... a) {
    if (jnl) qklStatusToJnl(jnl, level, code, a...);
}

// Each successful load here is matched by one giveBack: scoreSetOption does so within the call,
// while a score record keeps its interface until scoreDestroy. Null means that there is no kernel
// handle, no loader or no extension.
QKAsInterface *loadService() {
    QKHandle *h = Exported_QKHandle;
    if (!h || !h->loadExtension) return nullptr;
    return static_cast<QKAsInterface *>(h->loadExtension(h, U"qkaslib", 7, nullptr));
}

void giveBack(QKAsInterface *svc) {
    if (svc && svc->hdr.release) svc->hdr.release(svc);
}

// Missing flag of an input column: a NaN number, or a character value of no
// length or all blanks.
uint8_t missingOf(const DMVAR *v, const char *p) {
    if (v->type == DM_NUMERIC) {
        double d;
        // The number is copied out of the byte buffer instead of being read through a cast
        // pointer, which keeps clear of aliasing rules.
        std::memcpy(&d, p, sizeof d);
        return std::isnan(d) ? 1 : 0;
    }
    if (v->type == DM_CHARACTER) {
        if (v->length <= 0) return 1;
        // One nonblank byte is enough to make the value present: " a " of length 3 gives 0, three
        // blanks give 1.
        for (int64_t i = 0; i < v->length; i++)
            if (p[i] != ' ') return 0;
        return 1;
    }
    return 0;
}

// Writes address, length and missing flag of every input into the model's descriptors. It runs
// once per binding, because the row buffer and the offsets in it stay put afterwards; only the
// missing flags change from row to row, and refreshMissing handles those.
void fillDescriptors(DMSCORE *s) {
    QKAsModel *m = s->model;
    DMVARLIST *l = s->in && s->in->sch ? s->in->sch->vars : nullptr;
    if (!m || !l || !s->in->buf) return;
    auto *ld = static_cast<QKAsLongDesc *>(s->io ? s->io->longdesc : nullptr);
    for (int32_t i = 0; i < l->count; i++) {
        const DMVAR *v = l->ptrs[i];
        const char *addr = s->in->buf + v->offset;
        const uint8_t miss = missingOf(v, addr);
        // The long array was sized from this same variable list in finishBinding, so the index
        // needs no further bound. The short array belongs to the model, hence the check against
        // its own input count in the other branch.
        if ((m->flags & QKAS_MF_LONGDESC) && ld) {
            ld[i].addr = addr;
            ld[i].len = v->length;
            ld[i].w0 = ld[i].w1 = 0;
            ld[i].missing = miss;
        } else if (m->shortdesc && i < m->nin) {
            m->shortdesc[i].addr = addr;
            m->shortdesc[i].len = v->length;
            m->shortdesc[i].missing = miss;
        }
    }
}

// Must run after the row is filled and before the model is evaluated, otherwise the model sees the
// flags of the previous row. It chooses between long and short descriptors by the same test as
// fillDescriptors, and the two have to stay in step.
void refreshMissing(DMSCORE *s) {
    QKAsModel *m = s->model;
    DMVARLIST *l = s->in && s->in->sch ? s->in->sch->vars : nullptr;
    if (!m || !l || !s->in->buf) return;
    auto *ld = static_cast<QKAsLongDesc *>(s->io ? s->io->longdesc : nullptr);
    for (int32_t i = 0; i < l->count; i++) {
        const DMVAR *v = l->ptrs[i];
        const uint8_t miss = missingOf(v, s->in->buf + v->offset);
        if ((m->flags & QKAS_MF_LONGDESC) && ld) ld[i].missing = miss;
        else if (m->shortdesc && i < m->nin) m->shortdesc[i].missing = miss;
    }
}

// Fetches the pointer to the model's input/output record. placeVariables and finishBinding write
// through s->io without a check, so this has to succeed before either is called.
QKStatus readIO(DMSCORE *s) {
    QKAsModel *m = s->model;
    if (!m->actions || !m->actions->getProperty) return kInvalid;
    void *io = nullptr;
    if (m->actions->getProperty(m, QKAS_PROP_IO, &io, sizeof io) != 0 || !io) return kInvalid;
    s->io = static_cast<QKAsIORec *>(io);
    return 0;
}

// Tells the model where its variables lie in the two buffers.
void placeVariables(DMSCORE *s, DMSCHEMA *in, DMSCHEMA *out) {
    QKAsModel *m = s->model;
    // Inputs are paired with schema entries by position, not by name, so the order of the schema
    // has to follow the order of the model's own input array.
    for (int32_t i = 0; i < m->nin && i < in->vars->count; i++) m->in[i]->offset = in->vars->ptrs[i]->offset;
    s->io->insize = in->vars->size;
    for (int32_t j = 0; j < m->nout && j < out->vars->count; j++) {
        const DMVAR *ov = out->vars->ptrs[j];
        m->out[j].offset = ov->offset;
        // An output that also exists as an input gets the input's offset as well; -1 marks an
        // output with no input of that name. With x at input offset 8, output x gets inoffset 8.
        const DMVAR *iv = SchemaFindVar(in, ov->name, ov->namelen);
        m->out[j].inoffset = iv ? iv->offset : -1;
    }
    s->io->outsize = out->vars->size;
}

// Steps shared by set-up and deployment once the PDVs exist.
QKStatus finishBinding(DMSCORE *s, DMSETUP *su) {
    s->io->inbuf = s->in->buf;
    s->io->outbuf = s->out->buf;
    // The caller's set-up record receives the PDVs before the remaining steps, which can still
    // fail; scoreSetup and scoreDeploy therefore reset both pointers to null on any error.
    su->in = s->in;
    su->out = s->out;
    uint8_t longform = 0;
    if (QKStatus st = s->service->descriptorKind(s->service, s->model, &longform)) return st;
    if (longform) {
        const int32_t n = s->in->sch->vars->count;
        // At least one descriptor is allocated, so a model without inputs does not ask for a block
        // of zero bytes and mistake the answer for a lack of memory.
        void *d = zalloc(s->pool, sizeof(QKAsLongDesc) * static_cast<size_t>(n > 0 ? n : 1));
        if (!d) return QKDM_NOMEM;
        s->io->longdesc = d;
    }
    int64_t word = 0;
    if (QKStatus st = s->service->prepare(s->service, s->model, &word)) return st;
    fillDescriptors(s);
    s->calls = 0;
    return 0;
}

// Undoes a full or partial binding; null members are tolerated. The schemas are freed only on
// request, since the PDVs of deployed records point to the schemas of the first record. Their
// pointers are picked up first because PDVFree destroys the PDVs that hold them.
void dropBinding(DMSCORE *s, bool schemas) {
    DMSCHEMA *in = s->in ? s->in->sch : nullptr;
    DMSCHEMA *out = s->out ? s->out->sch : nullptr;
    PDVFree(s->in);
    PDVFree(s->out);
    s->in = s->out = nullptr;
    dmVarListFree(s->commonin);
    dmVarListFree(s->commonout);
    s->commonin = s->commonout = nullptr;
    if (schemas) {
        SchemaFree(in);
        SchemaFree(out);
    }
}

QKStatus modelImage(DMSCORE *s, int64_t *size, void **image, QKJournal *jnl);

// Set-up of the first record: build the model, read and load the image, derive both schemas, then
// create the buffers and bind them. Failures before the schemas exist return at once and leave the
// model and image to scoreDestroy; later ones run through the shared clean-up at the end.
QKStatus scoreSetup(DMSCORE *s, DMSETUP *su, QKJournal *jnl) {
    if (!s || !su) return kInvalid;
    // The path is kept by pointer and not copied, so the caller's text has to stay alive while the
    // record can still read the file or be asked for its model name.
    s->path = su->path;
    s->pathlen = su->pathlen;
    s->cbctx[0] = su->ctx[0];
    s->cbctx[1] = su->ctx[1];
    // Options set before this point reach the model through the option set passed here; if no set
    // exists yet, scoreSetOption hands it over when the first option arrives.
    s->model = s->service->createModel(s->service, jnl, s->locale, s->encoding_, 0, s->optset, 0);
    if (!s->model) return QKDM_NOMEM;
    s->model->service = s->service;
    s->model->optrec = s->optrec;
    if (!s->path || s->pathlen == 0) return QKDM_BAD_ARG1;
    int64_t size = 0;
    void *image = nullptr;
    if (QKStatus st = modelImage(s, &size, &image, jnl)) return st;
    s->modelimage = image;
    s->imagesize = size;
    // From here on the record owns the image, and scoreDestroy frees it even if loading fails in
    // the next step.
    s->flags |= 0x1;
    if (QKStatus st = s->service->loadImage(s->service, s->model, image, size)) {
        say(jnl, QK_LVL_ERROR, st);
        say(jnl, QK_LVL_ERROR, QKDM_VELTRO_NOTLOADED3);
        // Tells the caller that the journal already has the messages for this failure, so that it
        // need not report it again.
        s->flags |= DMSCORE_REPORTED;
        return st;
    }
    say(jnl, QK_LVL_NOTE, QKDM_VELTRO_LOADED1, s->pathlen, s->path);
    DMSCHEMA *in = SchemaNew(s->pool, s->enc, s->dec);
    if (!in) return QKDM_NOMEM;
    DMSCHEMA *out = nullptr;
    QKStatus st = 0;
    const QKAsVarNode *inl = s->service->inputVars(s->service, s->model);
    // From here each step runs only while st is 0, so the first failure is the one returned and
    // everything after it is skipped.
    if (!inl) st = QKDM_NO_INPUT;
    if (st == 0) st = varListToSchema(s, inl, in, jnl);
    if (st == 0 && !(out = SchemaNew(s->pool, s->enc, s->dec))) st = QKDM_NOMEM;
    const QKAsVarNode *outl = st == 0 ? s->service->outputVars(s->service, s->model) : nullptr;
    if (st == 0 && !outl) st = QKDM_NO_OUTPUT;
    if (st == 0) st = varListToSchema(s, outl, out, jnl);
    if (st == 0) st = SchemaFindCommonVars(s->pool, in, out, &s->commonin, &s->commonout);
    if (st == 0) st = readIO(s);
    if (st == 0) placeVariables(s, in, out);
    if (st == 0 && !(s->in = PDVNew(s, in, 0, &st))) st = st ? st : kNoMem;
    // Kind 2 marks a model with QKAS_MF_OWNOUT set; for such a model scoreCalculate does not copy
    // the common variables to the output row.
    if (st == 0 && !(s->out = PDVNew(s, out, (s->model->flags & QKAS_MF_OWNOUT) ? 2 : 1, &st))) st = st ? st : kNoMem;
    if (st == 0) st = finishBinding(s, su);
    if (st != 0) {
        // A schema without a PDV is reachable only through the local pointer and is freed here;
        // one with a PDV is freed by dropBinding. If the input PDV was made and the output PDV
        // failed, out goes here and in goes there, each exactly once.
        if (!s->in) SchemaFree(in), in = nullptr;
        if (!s->out) SchemaFree(out), out = nullptr;
        dropBinding(s, true);
        su->in = su->out = nullptr;
    }
    return st;
}

// Binds another thread's record to a copy of the first record's model. The first record must have
// been set up successfully, as its model and both PDVs are required, and its schemas must outlive
// this binding because the clones share them.
QKStatus scoreDeploy(DMSCORE *s, DMSCORE *f, DMSETUP *su, QKJournal *jnl) {
    if (!s || !f || !su || !f->model || !f->in || !f->out) return kInvalid;
    s->cbctx[0] = su->ctx[0];
    s->cbctx[1] = su->ctx[1];
    s->path = su->path;
    s->pathlen = su->pathlen;
    // The image is shared without setting flag 0x1, so only the record that read it frees it.
    s->modelimage = f->modelimage;
    s->imagesize = f->imagesize;
    s->model = s->service->copyModel(s->service, f->model, jnl);
    if (!s->model) return kNoMem;
    s->model->service = s->service;
    if (s->optset) s->service->takeOptions(s->service, s->model, s->optset);
    // The common lists are built anew in this record's pool, so that dropping this binding leaves
    // the first record's lists alone.
    QKStatus st = SchemaFindCommonVars(s->pool, f->in->sch, f->out->sch, &s->commonin, &s->commonout);
    if (st == 0) st = readIO(s);
    if (st == 0) placeVariables(s, f->in->sch, f->out->sch);
    if (st == 0) {
        s->in = PDVClone(s, f->in);
        s->out = PDVClone(s, f->out);
        if (!s->in || !s->out) st = kNoMem;
    }
    if (st == 0) st = finishBinding(s, su);
    if (st != 0) {
        dropBinding(s, false);
        su->in = su->out = nullptr;
    }
    return st;
}

// Evaluates one row: reset both buffers, let the fill callback write the inputs, refresh the
// missing flags, run the model, copy the common variables and pass the row to the output callback.
// The first nonzero status ends the row, and a failed evaluation never reaches the output
// callback.
QKStatus scoreCalculate(DMSCORE *s) {
    if (!s || !s->in || !s->out) return 1;
    // Resetting first keeps values of the previous row from leaking into variables that the fill
    // callback or the model does not write.
    PDVInit(s->in);
    PDVInit(s->out);
    s->calls++;
    if (s->fill)
        if (QKStatus st = s->fill(s, s->cbctx, s->in)) return st;
    refreshMissing(s);
    QKAsModel *m = s->model;
    if (!m || !m->actions || !m->actions->perform) return 1;
    if (QKStatus st = m->actions->perform(m, QKAS_ACT_SCORE, 0, 0)) return st;
    if (!(m->flags & QKAS_MF_OWNOUT) && s->commonin && s->commonout) {
        // Inputs that are also outputs arrive with the input's value; a
        // shorter input is copied whole and the rest left as initialised.
        for (int32_t i = 0; i < s->commonin->count && i < s->commonout->count; i++) {
            const DMVAR *iv = s->commonin->ptrs[i];
            const DMVAR *ov = s->commonout->ptrs[i];
            // Only the shorter of the two lengths is copied. A character input of length 8 going
            // to an output of length 12 copies 8 bytes and blanks the last 4; the reverse case
            // cuts the value at 8.
            const int64_t n = iv->length < ov->length ? iv->length : ov->length;
            std::memcpy(s->out->buf + ov->offset, s->in->buf + iv->offset, static_cast<size_t>(n));
            if (ov->type == DM_CHARACTER && n < ov->length)
                std::memset(s->out->buf + ov->offset + n, ' ', static_cast<size_t>(ov->length - n));
        }
    }
    return s->output ? s->output(s, s->cbctx, s->out) : 0;
}

QKStatus scoreSetOption(DMSCORE *s, const QKChar *name, int64_t len, const double *value, QKJournal *jnl) {
    // An absent name or value counts as nothing to set and is reported as success.
    if (!s || !name || len == 0 || !value) return 0;
    if (!s->optset) {
        QKAsInterface *svc = loadService();
        if (!svc) return 0x88FFE80Du;
        // The option set is created on the first option and then reused for the life of the
        // record; scoreDestroy frees it.
        QKStatus st = svc->createOptionSet(svc, &s->optset, &s->optrec, jnl);
        giveBack(svc);
        if (st != 0) return st;
        // A model made before the first option takes the set now.
        if (s->model) s->service->takeOptions(s->service, s->model, s->optset);
    }
    QKAsInterface *svc = loadService();
    if (!svc) return 0x88FFE80Du;
    QKStatus st = svc->setOption(svc, s->optset, name, static_cast<size_t>(len), value);
    giveBack(svc);
    return st;
}

// Hands out a zero-terminated copy of the path, made on the first call and reused later. The
// record owns it, so callers must not free it. Without a path the result is null, length 0 and
// success.
QKStatus scoreModelName(DMSCORE *s, QKChar **name, int64_t *len) {
    if (!s || !name || !len) return kInvalid;
    if (!s->path || s->pathlen == 0) {
        *name = nullptr;
        *len = 0;
        return 0;
    }
    if (!s->mname) {
        // One character more than the path needs is allocated, and the zero fill makes it the
        // terminator: a path of 5 characters takes 6.
        s->mname = static_cast<QKChar *>(zalloc(s->pool, sizeof(QKChar) * (static_cast<size_t>(s->pathlen) + 1)));
        if (!s->mname) return QKDM_NOMEM;
        std::memcpy(s->mname, s->path, sizeof(QKChar) * static_cast<size_t>(s->pathlen));
        s->mnamelen = s->pathlen;
    }
    *name = s->mname;
    *len = s->mnamelen;
    return 0;
}

// The order matters: buffers go first because their release callback receives this record, the
// model and option set go while the service is still held, and the image follows the model that
// was loaded from it. The record itself comes last.
QKStatus scoreDestroy(DMSCORE *s) {
    if (!s) return 0;
    dropBinding(s, false);
    if (s->model && s->service) s->service->destroyModel(s->service, s->model);
    s->model = nullptr;
    if (s->optset && s->service) s->service->freeOptionSet(s->service, s->optset);
    giveBack(s->service);
    if ((s->flags & 0x1) && s->modelimage) release(s->pool, s->modelimage);
    release(s->pool, s->mname);
    release(s->pool, s);
    return 0;
}

QKStatus scoreEncoding(DMSCORE *s, int32_t *out) {
    if (!out) return kInvalid;
    *out = 0;
    QKAsModel *m = s ? s->model : nullptr;
    if (!m || !m->actions || !m->actions->getProperty) return 0xFFFFFFFFu;
    QKStatus st = m->actions->getProperty(m, QKAS_PROP_ENCODING, out, 4);
    if (st != 0) *out = 0;
    return st;
}

QKStatus scoreKey(DMSCORE *s, int32_t *len, void **ptr) {
    if (len) *len = 0;
    if (ptr) *ptr = nullptr;
    QKAsModel *m = s ? s->model : nullptr;
    if (!m || !m->actions || !m->actions->getProperty) return 0xFFFFFFFFu;
    struct Key {
        void *p;
        int32_t len;
    } *key = nullptr;
    // The model returns a pointer to its own key record, so the caller gets the model's pointer
    // and not a copy. A model without a key gives success with length 0 and null.
    QKStatus st = m->actions->getProperty(m, QKAS_PROP_KEY, &key, sizeof key);
    if (st != 0 || !key) return st;
    if (len) *len = key->len;
    if (ptr) *ptr = key->p;
    return 0;
}

// Reads the whole model file.  The path passes the lock-down check first;
// a file that ends before its size is a failure, never a short image.
QKStatus modelImage(DMSCORE *s, int64_t *size, void **image, QKJournal *jnl) {
    // A model that already has its source image answers from it, and the file is not read again.
    if (s->model && s->model->source.image && s->model->source.size) {
        if (size) *size = s->model->source.size;
        if (image) *image = const_cast<void *>(s->model->source.image);
        return 0;
    }
    if (size) *size = 0;
    if (image) *image = nullptr;
    if (!s->path || s->pathlen == 0) return 0;
    if (s->gcmp && !cmpLockDownPath(s->gcmp, jnl, s->path, s->pathlen)) return QKDM_NO_MODEL;
    QKHandle *h = Exported_QKHandle;
    auto *fio = h && h->loadExtension ? static_cast<QKFileIOInterface *>(h->loadExtension(h, U"qkfileio", 8, nullptr))
                                      : nullptr;
    if (!fio) return QKDM_NOMEM;
    QKStatus st = 0;
    QKFile *file = fio->open(fio, s->path, static_cast<size_t>(s->pathlen), QKFIO_READ, QKFIO_REGULAR, &st);
    struct stat sb {};
    const int fd = file ? fio->fd(file) : -1;
    char *buf = nullptr;
    QKStatus result = 0;
    // Type and size are taken from the open descriptor and not from the path, so they describe the
    // very file that is read below. A failed open arrives here as fd -1.
    if (fd < 0 || fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
        say(jnl, QK_LVL_ERROR, QKDM_VELTRO_NOTLOADED1, s->pathlen, s->path);
        result = QKDM_NO_MODEL;
    } else if (sb.st_size <= 0) {
        say(jnl, QK_LVL_ERROR, QKDM_VELTRO_NOTLOADED1, s->pathlen, s->path);
        result = QKDM_VELTRO_NOTLOADED3;
    } else if (!(buf = static_cast<char *>(zalloc(s->pool, static_cast<size_t>(sb.st_size))))) {
        result = kNoMem;
    } else {
        int64_t got = 0;
        while (got < sb.st_size) {
            const ssize_t n = read(fd, buf + got, static_cast<size_t>(sb.st_size - got));
            // A read may be interrupted or return less than asked. An interrupted call is repeated
            // and a short one continues at got: for 100 bytes, a read of 60 is followed by a
            // request for 40. End of file or another error leaves the loop early.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += n;
        }
        if (got < sb.st_size) {
            say(jnl, QK_LVL_ERROR, QKDM_VELTRO_NOTLOADED1, s->pathlen, s->path);
            result = QKDM_VELTRO_NOTLOADED3;
        } else {
            if (size) *size = got;
            if (image) *image = buf;
        }
    }
    // The file is closed before the interface that opened it is given back. On success the buffer
    // passes to the caller; on failure it is freed here, where a null buffer does no harm.
    if (file) fio->close(file);
    if (fio->hdr.release) fio->hdr.release(fio);
    if (result != 0) release(s->pool, buf);
    return result;
}

QKStatus scoreImage(DMSCORE *s, int64_t *size, void **image, QKJournal *jnl) {
    return s ? modelImage(s, size, image, jnl) : kInvalid;
}

QKStatus factoryCreate(DMFACTORY *f, DMSCORE **out, const DMCREATE *c, QKJournal *jnl, void *locale, int32_t enc) {
    (void)jnl;
    if (!out || !c) return kInvalid;
    *out = nullptr;
    auto *s = static_cast<DMSCORE *>(zalloc(c->pool, sizeof(DMSCORE)));
    if (!s) return QKDM_NOMEM;
    s->pool = c->pool;
    s->service = loadService();
    // The service is loaded before any slot is filled, so a caller never receives a record that
    // cannot reach the extension; on failure the output stays null.
    if (!s->service) {
        release(c->pool, s);
        return QKDM_ERROR_QKASLIB;
    }
    s->setup = scoreSetup;
    s->deploy = scoreDeploy;
    s->setoption = scoreSetOption;
    s->calculate = scoreCalculate;
    s->modelname = scoreModelName;
    s->destroy = scoreDestroy;
    s->encoding = scoreEncoding;
    s->key = scoreKey;
    s->image = scoreImage;
    s->factory = f;
    // Locale and encoding passed as arguments win over those in the create record; null and 0 mean
    // to take the latter.
    s->locale = locale ? locale : c->locale;
    s->encoding_ = enc ? enc : c->encoding;
    s->alloc = c->alloc;
    s->release = c->release;
    s->symbol = c->symbol;
    s->fill = c->fill;
    s->output = c->output;
    *out = s;
    return 0;
}

}  // namespace

extern "C" {

DMFACTORY *dmcmpCreate(void) {
    QKHandle *h = Exported_QKHandle;
    if (!h || !h->createPool) return nullptr;
    QKPoolParams params{};
    QKPool *pool = h->createPool(h, &params, nullptr, U"dmcmp");
    if (!pool) return nullptr;
    // The factory lives in the pool it owns, so destroying that pool in dmcmpRelease frees the
    // factory too. Score records come from the pool in DMCREATE and are not released with it.
    auto *f = static_cast<DMFACTORY *>(zalloc(pool, sizeof(DMFACTORY)));
    if (!f) {
        pool->destroy(pool);
        return nullptr;
    }
    f->create = factoryCreate;
    f->pool = pool;
    return f;
}

int dmcmpRelease(DMFACTORY *f) {
    if (f && f->pool) f->pool->destroy(f->pool);
    return 0;
}

QKStatus dmcmpScoreCreate(DMFACTORY *f, DMSCORE **out, const DMCREATE *c, QKJournal *jnl, void *locale,
                          int32_t encoding) {
    return factoryCreate(f, out, c, jnl, locale, encoding);
}

}  // extern "C"
