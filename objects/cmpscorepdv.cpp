// The row buffers of a score model: score variables laid out one after
// another (each on a multiple of 8 bytes), the schema that wraps such a
// list, and the score PDV that owns one buffer over a shared schema.
#include <cstring>
#include <string>

#include "base/client/qkclient.h"
#include "base/qkwideutf8.h"
#include "objects/cmpscore.h"

namespace {

void *zalloc(QKPool *pool, size_t size) { return pool ? pool->alloc(pool, size, QK_ZEROFILL) : nullptr; }
// Null is accepted for both arguments, which lets the failure paths below release whatever they
// have without testing each pointer.
void release(QKPool *pool, void *p) {
    if (pool && p) pool->free(pool, p);
}

// Rounds up to the next multiple of 8: 0 stays 0, 5 becomes 8, 8 stays 8 and 9 becomes 16.
int64_t round8(int64_t n) { return (n + 7) / 8 * 8; }

// Builds a PDV with everything except its buffer. The schema is borrowed, not owned, and buf stays
// null, so PDVFree can take the result even if no buffer is ever attached.
DMPDV *bare(DMSCORE *score, DMSCHEMA *schema, int64_t kindflags) {
    auto *pdv = static_cast<DMPDV *>(zalloc(score->pool, sizeof(DMPDV)));
    if (!pdv) return nullptr;
    pdv->init = PDVInit;
    pdv->schema = PDVGetSchema;
    pdv->buffer = PDVGetUPDVs;
    pdv->isoutput = PDVIsOutput;
    pdv->owner = score;
    pdv->pool = score->pool;
    pdv->sch = schema;
    pdv->nvars = schema && schema->vars ? schema->vars->count : 0;
    pdv->bufsize = schema && schema->vars ? schema->vars->size : 0;
    pdv->flags = kindflags;
    return pdv;
}

// The buffer from the owner's allocation callback, or zero-filled from the pool.
QKStatus giveBuffer(DMPDV *pdv) {
    DMSCORE *o = pdv->owner;
    if (o->alloc) {
        void *buf = nullptr;
        QKStatus st = o->alloc(o, o->cbctx, pdv, &buf);
        if (st != 0) return st;
        if (!buf) return QKDM_NOMEM;
        pdv->buf = static_cast<char *>(buf);
        // Set only once the buffer is stored, so that PDVFree returns it through the callback and
        // not to the pool it did not come from.
        pdv->flags |= DMPDV_FROMCB;
        return 0;
    }
    // At least 8 bytes are requested, so a schema without variables still gets a real buffer.
    pdv->buf = static_cast<char *>(zalloc(pdv->pool, static_cast<size_t>(pdv->bufsize > 0 ? pdv->bufsize : 8)));
    return pdv->buf ? 0 : 0x803FC002u;
}

}  // namespace

extern "C" {

// A character value counts its terminator, so "abc" gives 4. A null character value or an unknown
// type gives 0.
int64_t dmGetValueRawSize(int32_t type, const char *value) {
    if (type == DM_NUMERIC) return 8;
    if (type == DM_CHARACTER && value) return static_cast<int64_t>(std::strlen(value)) + 1;
    return 0;
}

QKStatus dmVarListNew(QKPool *pool, DMVARLIST **out, int32_t capacity) {
    if (!out) return QKDM_NOMEM;
    *out = nullptr;
    if (capacity <= 0) capacity = 10;
    auto *list = static_cast<DMVARLIST *>(zalloc(pool, sizeof(DMVARLIST)));
    auto *ptrs = static_cast<DMVAR **>(zalloc(pool, sizeof(DMVAR *) * static_cast<size_t>(capacity)));
    auto *entries = static_cast<DMVAR *>(zalloc(pool, sizeof(DMVAR) * static_cast<size_t>(capacity)));
    if (!list || !ptrs || !entries) {
        release(pool, list);
        release(pool, ptrs);
        release(pool, entries);
        return QKDM_NOMEM;
    }
    // Pointer i leads to entry i for the whole capacity, so adding a variable only has to fill the
    // next entry.
    for (int32_t i = 0; i < capacity; i++) ptrs[i] = &entries[i];
    list->ptrs = ptrs;
    list->entries = entries;
    list->capacity = capacity;
    list->pool = pool;
    *out = list;
    return 0;
}

int dmVarListFree(DMVARLIST *list) {
    if (!list || !list->pool) return 0;
    // The pool pointer is saved first because the list that holds it is itself freed below.
    QKPool *pool = list->pool;
    release(pool, list->ptrs);
    release(pool, list->entries);
    release(pool, list);
    return 0;
}

QKStatus dmVarListAdd(DMVARLIST *list, const DMVAR *var) {
    // Appends at the current end of the row. Lengths 8, 5 and 8 get offsets 0, 8 and 16, and the
    // size becomes 24.
    return list ? dmVarListAddWithOffset(list, var, list->size) : QKDM_NOMEM;
}

// Adds a copy of the variable at a given offset. The list may grow and move its entries, so a
// DMVAR pointer taken from it earlier must not be used after an add.
QKStatus dmVarListAddWithOffset(DMVARLIST *list, const DMVAR *var, int64_t offset) {
    if (!list || !var || !list->pool) return QKDM_NOMEM;
    QKPool *pool = list->pool;
    if (list->count + 1 > list->capacity) {
        const int32_t cap = list->capacity + 10;
        auto *entries = static_cast<DMVAR *>(pool->realloc(pool, list->entries, sizeof(DMVAR) * cap, QK_ZEROFILL));
        if (!entries) return QKDM_NOMEM;
        // Stored at once, because the old block may already be gone even if the next reallocation
        // fails.
        list->entries = entries;
        auto *ptrs = static_cast<DMVAR **>(pool->realloc(pool, list->ptrs, sizeof(DMVAR *) * cap, QK_ZEROFILL));
        if (!ptrs) {
            // The entries grew; the pointers still reach them for the old room.
            for (int32_t i = 0; i < list->capacity; i++) list->ptrs[i] = &entries[i];
            return QKDM_NOMEM;
        }
        list->ptrs = ptrs;
        list->capacity = cap;
        for (int32_t i = 0; i < cap; i++) ptrs[i] = &entries[i];
    }
    // The list takes its own copies of both names, since the caller's text may be short-lived:
    // varListToSchema passes a local string. The extra zeroed character terminates each copy.
    auto *name = static_cast<char *>(zalloc(pool, static_cast<size_t>(var->namelen) + 1));
    auto *wname = static_cast<QKChar *>(zalloc(pool, sizeof(QKChar) * (static_cast<size_t>(var->wnamelen) + 1)));
    if (!name || !wname) {
        release(pool, name);
        release(pool, wname);
        return QKDM_NOMEM;
    }
    if (var->name && var->namelen > 0) std::memcpy(name, var->name, static_cast<size_t>(var->namelen));
    if (var->wname && var->wnamelen > 0)
        std::memcpy(wname, var->wname, sizeof(QKChar) * static_cast<size_t>(var->wnamelen));
    DMVAR &e = list->entries[list->count];
    // The whole record is copied first; the name pointers and the offset are then replaced so that
    // the entry does not refer to the caller's text.
    e = *var;
    e.name = name;
    e.wname = wname;
    e.offset = offset;
    // Size is the furthest rounded end seen so far, not a sum: offset 16 with length 5 ends at 24,
    // and a later entry at offset 0 does not change it.
    const int64_t end = offset + round8(var->length);
    if (end > list->size) list->size = end;
    list->count++;
    return 0;
}

DMSCHEMA *SchemaNew(QKPool *pool, void *enc, void *dec) {
    auto *s = static_cast<DMSCHEMA *>(zalloc(pool, sizeof(DMSCHEMA)));
    if (!s) return nullptr;
    if (dmVarListNew(pool, &s->vars, 10) != 0) {
        release(pool, s);
        return nullptr;
    }
    s->getvars = SchemaGetVarList;
    s->pool = pool;
    s->enc = enc;
    s->dec = dec;
    return s;
}

QKStatus SchemaAddVar(DMSCHEMA *schema, const DMVAR *var) {
    return schema ? dmVarListAdd(schema->vars, var) : QKDM_NOMEM;
}

// PDVs share the schema by pointer, so no PDV over it may be used after this.
void SchemaFree(DMSCHEMA *schema) {
    if (!schema) return;
    dmVarListFree(schema->vars);
    release(schema->pool, schema);
}

DMVARLIST *SchemaGetVarList(DMSCHEMA *schema) { return schema ? schema->vars : nullptr; }

DMVAR *SchemaFindVar(DMSCHEMA *schema, const char *name, int64_t len) {
    if (!schema || !schema->vars || !name) return nullptr;
    DMVARLIST *l = schema->vars;
    for (int32_t i = 0; i < l->count; i++) {
        DMVAR *v = l->ptrs[i];
        // Lengths are compared first, so memcmp never reads past the shorter name. The match is
        // exact by byte, including case, and the first one wins.
        if (v->namelen == len && std::memcmp(v->name, name, static_cast<size_t>(len)) == 0) return v;
    }
    return nullptr;
}

// Builds two parallel lists in which entry i of both has the same name. With x, y, z in a and y,
// p, z in b, both lists hold y, z. scoreCalculate walks them together to copy inputs to outputs,
// so they must stay the same length and order.
QKStatus SchemaFindCommonVars(QKPool *pool, DMSCHEMA *a, DMSCHEMA *b, DMVARLIST **outa, DMVARLIST **outb) {
    if (!a || !b || !outa || !outb) return QKDM_NOMEM;
    QKStatus st = dmVarListNew(pool, outa, a->vars->count);
    if (st != 0) return st;
    st = dmVarListNew(pool, outb, b->vars->count);
    if (st != 0) {
        dmVarListFree(*outa);
        *outa = nullptr;
        return st;
    }
    for (int32_t i = 0; i < a->vars->count; i++) {
        DMVAR *va = a->vars->ptrs[i];
        DMVAR *vb = SchemaFindVar(b, va->name, va->namelen);
        if (!vb) continue;
        // Each variable keeps the offset from its own row, so the lists can address the original
        // buffers directly.
        if (dmVarListAddWithOffset(*outa, va, va->offset) != 0 || dmVarListAddWithOffset(*outb, vb, vb->offset) != 0) {
            dmVarListFree(*outa);
            dmVarListFree(*outb);
            *outa = *outb = nullptr;
            return QKDM_NOMEM;
        }
    }
    return 0;
}

// Appends the model's variables to the schema in list order, leaving out roles 1 and 26. On an
// error the variables added so far remain in the schema, and the caller has to free it.
QKStatus varListToSchema(DMSCORE *score, const QKAsVarNode *node, DMSCHEMA *schema, QKJournal *jnl) {
    (void)score;
    for (; node; node = node->next) {
        if (node->role == 1 || node->role == 26) continue;
        std::string name = qk_wide_to_utf8(node->name, node->namelen < 0 ? 0 : static_cast<size_t>(node->namelen));
        // The limit of 256 counts UTF-8 bytes, not characters.
        if (name.size() > 256) name.resize(256);
        DMVAR v{};
        v.attr = node->attr;
        v.name = name.data();
        v.namelen = static_cast<int32_t>(name.size());
        v.wname = const_cast<QKChar *>(node->name);
        v.wnamelen = node->namelen;
        v.length = node->length;
        if (node->type == 0 || node->type == 2) {
            v.type = DM_CHARACTER;
        } else if (node->type == 1) {
            v.type = DM_NUMERIC;
        } else {
            if (jnl)
                qklStatusToJnl(jnl, QK_LVL_ERROR, QKDM_DATA_TYPE_LONG, static_cast<int32_t>(node->type),
                               static_cast<int64_t>(node->namelen), node->name);
            return QKDM_DATA_TYPE;
        }
        if (QKStatus st = SchemaAddVar(schema, &v)) return st;
    }
    return 0;
}

DMPDV *PDVNew(DMSCORE *score, DMSCHEMA *schema, int kind, QKStatus *status) {
    QKStatus dummy;
    QKStatus &st = status ? *status : dummy;
    // Starts as a failure, so the early null returns already carry an error status. The local
    // dummy lets callers pass no status pointer.
    st = 0x803FC002u;
    if (!score) return nullptr;
    int64_t flags = 0;
    if (kind == 1 || kind == 2) flags |= DMPDV_OUTPUT;
    if (kind == 2) flags |= DMPDV_OUTPUT2;
    DMPDV *pdv = bare(score, schema, flags);
    if (!pdv) return nullptr;
    st = giveBuffer(pdv);
    // The symbol callback runs once per variable, after the buffer exists, and its first failure
    // stops the loop. The PDV is then freed, while the schema stays with the caller.
    if (st == 0 && score->symbol && schema && schema->vars) {
        for (int32_t i = 0; i < schema->vars->count && st == 0; i++)
            st = score->symbol(score, score->cbctx, pdv, schema->vars->ptrs[i], i);
    }
    if (st != 0) {
        PDVFree(pdv);
        return nullptr;
    }
    return pdv;
}

DMPDV *PDVClone(DMSCORE *score, DMPDV *from) {
    if (!score || !from) return nullptr;
    // Only the output flags are carried over; where the new buffer came from is recorded by
    // giveBuffer. The clone shares the schema but has its own buffer, the contents are not copied,
    // and the symbol callback is not called.
    DMPDV *pdv = bare(score, from->sch, from->flags & (DMPDV_OUTPUT | DMPDV_OUTPUT2));
    if (!pdv) return nullptr;
    pdv->nvars = from->nvars;
    pdv->bufsize = from->bufsize;
    if (giveBuffer(pdv) != 0) {
        PDVFree(pdv);
        return nullptr;
    }
    return pdv;
}

// Frees the buffer the way it was obtained, then the PDV. The schema is left alone because clones
// may share it.
void PDVFree(DMPDV *pdv) {
    if (!pdv) return;
    if (pdv->buf) {
        if (pdv->flags & DMPDV_FROMCB) {
            if (pdv->owner && pdv->owner->release) pdv->owner->release(pdv->owner, pdv->owner->cbctx, pdv, pdv->buf);
        } else {
            release(pdv->pool, pdv->buf);
        }
        pdv->buf = nullptr;
    }
    release(pdv->pool, pdv);
}

DMSCHEMA *PDVGetSchema(DMPDV *pdv) { return pdv ? pdv->sch : nullptr; }

int PDVGetUPDVs(DMPDV *pdv, void **buf) {
    if (pdv && buf) *buf = pdv->buf;
    return 0;
}

// Gives 0 for an input PDV, 1 for an output PDV and 2 for one made with kind 2.
int PDVIsOutput(DMPDV *pdv) {
    if (!pdv || !(pdv->flags & DMPDV_OUTPUT)) return 0;
    return (pdv->flags & DMPDV_OUTPUT2) ? 2 : 1;
}

void PDVInit(DMPDV *pdv) {
    if (!pdv || !pdv->sch || !pdv->sch->vars || !pdv->buf) return;
    DMVARLIST *l = pdv->sch->vars;
    const uint64_t missing = CMP_MISSING_BITS;
    for (int32_t i = 0; i < l->count; i++) {
        const DMVAR *v = l->ptrs[i];
        // A variable that would end past the buffer is skipped: offset 16 with length 8 needs a
        // size of at least 24.
        if (v->offset + v->length > pdv->bufsize) continue;
        // Numbers get the missing bit pattern and characters get blanks over their declared length
        // only; the padding up to the next multiple of 8 is not touched.
        if (v->type == DM_NUMERIC) std::memcpy(pdv->buf + v->offset, &missing, sizeof missing);
        else if (v->type == DM_CHARACTER) std::memset(pdv->buf + v->offset, ' ', static_cast<size_t>(v->length));
    }
}

}  // extern "C"
