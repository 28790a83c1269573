// Short-circuit conditions (SHORTCIRCUIT): the AND/OR operations of a
// flattened condition are rebuilt into a tree, and each right operand is
// computed only when its left operand does not already decide the result.
// Both paths meet at SHORT_CIRCUIT_<label>_<counter>.
#include "codegen/cmpgstmt.h"

#include <unordered_set>
#include <vector>

#include "base/cmpmem.h"

using namespace cmpg;

namespace {

bool logical(const CMPOP *op) {
    if (op->code != 60 && op->code != 61) return false;
    const CMPSYM *r = op->nargs >= 2 ? op->slot[2] : nullptr;
    return r && r->kind == 't' && !(r->name && r->name[0] == '@');
}

// A literal that lives in no PDV block is tested without ZMISS.
bool pdvlesslit(const CMPSYM *s) { return s && s->kind == 'l' && s->pdv == 0; }

// Generates ops from `from` up to and including `last` (the list is cut
// after `last` while it runs); returns what follows `last`.
CMPOP *genthrough(GCMP *ctx, CMPOP *from, CMPOP *last) {
    CMPQKGPGM *p = pgm(ctx);
    CMPOP *after = last->next;
    last->next = nullptr;
    gen_oplist(p->gs.curstmt, from, 1, ctx);
    last->next = after;
    return after;
}

CMPOP *producer(CMPOP *from, const CMPSYM *s) {
    for (CMPOP *o = from; o; o = o->next)
        if (o->slot[0] == s) return o;
    return nullptr;
}

// The last operation from `from` that comes before everything computing
// the right operand of the logical operation `nop` (its producers, and
// theirs, through temporaries), or null when the first operation already
// does.  What comes before belongs to the operation's left side or to other
// operands of the statement (the f(x) of f(x) - (a OR g(x))): the
// statement computes it whichever way the test goes.
CMPOP *beforeright(CMPOP *from, CMPOP *nop) {
    std::vector<CMPOP *> ops;
    CMPOP *o = from;
    for (; o && o != nop; o = o->next) ops.push_back(o);
    if (!o) return nullptr;  // the operation itself is written already
    std::unordered_set<const CMPSYM *> needed;
    if (nop->nargs >= 2 && nop->slot[2] && nop->slot[2]->kind == 't') needed.insert(nop->slot[2]);
    size_t first = ops.size();
    for (size_t i = ops.size(); i-- > 0;) {
        o = ops[i];
        if (!o->slot[0] || !needed.count(o->slot[0])) continue;
        first = i;
        for (int k = 1; k <= o->nargs && k <= static_cast<int>(o->nslots); k++)
            if (o->slot[k] && o->slot[k]->kind == 't') needed.insert(o->slot[k]);
    }
    return first == 0 ? nullptr : ops[first - 1];
}

}  // namespace

extern "C" CMPLOGICNODE *get_op_branch(CMPLOGICNODE *chain, CMPSYM *operand, CMPOP *) {
    if (!operand) return nullptr;
    for (CMPLOGICNODE *n = chain; n; n = n->chain) {
        if (n->op->slot[0] != operand) continue;
        n->left = get_op_branch(chain, n->op->slot[1], n->op);
        n->right = get_op_branch(chain, n->op->slot[2], n->op);
        return n;
    }
    return nullptr;
}

extern "C" CMPLOGICNODE *create_logic_parse_tree(GCMP *ctx, CMPOP *list) {
    CMPQKGPGM *p = pgm(ctx);
    CMPLOGICNODE *chain = nullptr;
    for (CMPOP *op = list; op; op = op->next) {
        if (!logical(op)) continue;
        auto *n = static_cast<CMPLOGICNODE *>(p->pool->alloc(p->pool, sizeof(CMPLOGICNODE), QK_ZEROFILL));
        if (!n) return nullptr;
        n->op = op;
        n->chain = chain;
        chain = n;
    }
    if (!chain) return nullptr;
    CMPLOGICNODE *root = chain;
    root->left = get_op_branch(chain, root->op->slot[1], root->op);
    root->right = get_op_branch(chain, root->op->slot[2], root->op);
    return root;
}

extern "C" CMPOP *short_circuit_conditional(CMPOP *ops, CMPLOGICNODE *node, GCMP *ctx, CMPQKGPGM *p,
                                            int64_t label, int64_t *counter) {
    if (!node || failed(ctx)) return ops;
    CMPOP *nop = node->op;
    CMPSYM *l = nop->slot[1];
    CMPSYM *r = nop->slot[0];
    // 1. The left subtree.
    if (node->left) ops = short_circuit_conditional(ops, node->left, ctx, p, label, counter);
    if (failed(ctx)) return ops;
    // 2. What computes l.
    if (l && l->kind == 't' && ops) {
        CMPOP *prod = producer(ops, l);
        if (prod && prod != nop) ops = genthrough(ctx, ops, prod);
    }
    // 2a. Whatever else comes before the right operand's operations.
    if (ops && ops != nop) {
        if (CMPOP *last = beforeright(ops, nop)) ops = genthrough(ctx, ops, last);
    }
    if (failed(ctx)) return ops;
    // 3-4. The test and the jump.
    const int64_t c = ++*counter;
    const bool isand = nop->code == 60;
    iput(p, "/* -- Begin short circuiting for  AND / OR */\n");
    iput(p, "if (");
    if (isand) {
        if (!pdvlesslit(l)) {
            puts(p, "(ZMISS(");
            sym(ctx, l, 0);
            puts(p, ")) || (");
        }
        puts(p, "!");
        sym(ctx, l, 0);
        if (!pdvlesslit(l)) puts(p, ")");
    } else if (pdvlesslit(l)) {
        sym(ctx, l, 0);
    } else {
        puts(p, "!ZMISS(");
        sym(ctx, l, 0);
        puts(p, ") && ");
        sym(ctx, l, 0);
        puts(p, " != 0");
    }
    puts(p, ") {\n");
    p->line.indent += 3;
    cmpqkg_gindent(p);
    sym(ctx, r, 0);
    puts(p, isand ? " = 0.0;\n" : " = 1.0;\n");
    iput(p, "goto SHORT_CIRCUIT_%ld_%ld;\n", static_cast<long>(label), static_cast<long>(c));
    p->line.indent -= 3;
    iput(p, "}\n");
    flush(p);
    // 5. The right subtree.
    if (node->right) ops = short_circuit_conditional(ops, node->right, ctx, p, label, counter);
    if (failed(ctx)) return ops;
    // 6. Up to the node's own operation (never past the end of the list).
    if (ops && producer(ops, r) == nop) ops = genthrough(ctx, ops, nop);
    if (failed(ctx)) return ops;
    // 7. The meeting point.
    iput(p, "/* -- Branch for short circuit */\n");
    iput(p, "SHORT_CIRCUIT_%ld_%ld:;\n", static_cast<long>(label), static_cast<long>(c));
    flush(p);
    return ops;
}
