/*
 * zund_grammar.h - the grammar of the ZUND procedure.
 *
 * The tables come from modules/gorwick/zund.grammar (which includes the
 * program-statement language of front/grammar/program.grammar), generated at
 * build time by tools/grammargen in the record format of the kernel's parser
 * engine "qkeparse" (qkeparse.h).  doc/zund_grammar.md lists the action
 * codes of the procedure's statements.
 */
#ifndef MODULES_GORWICK_ZUND_GRAMMAR_H
#define MODULES_GORWICK_ZUND_GRAMMAR_H

#include "qkeparse.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Grammar getter of the ZUND grammar (a QKParseGrammarFn): copies the header
 * template (counts and table pointers) into rec and returns rec; null when
 * rec is null. */
QKParseGrammar *zund_grammar_fill(QKParseGrammar *rec);

/* A new ZUND grammar record from the module pool (given back with the pool's
 * free entry), filled by zund_grammar_fill; null when memory runs out. */
QKParseGrammar *zund_grammar(void);

#ifdef __cplusplus
}
#endif

#endif
