/*
 * qkquelixg.h - the grammar getter of the statement grammar.
 *
 * The tables come from front/grammar/statements.grammar, generated at build
 * time by tools/grammargen (see qkeparse.h for the record's format).
 */
#ifndef FRONT_GRAMMAR_QKQUELIXG_H
#define FRONT_GRAMMAR_QKQUELIXG_H

#include "qkeparse.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Copies the header template of the statement grammar into rec (352 bytes:
 * counts and table pointers; the engine's part zero) and returns rec; null
 * when rec is null. */
QKParseGrammar *qkquelixg(QKParseGrammar *rec);

#ifdef __cplusplus
}
#endif

#endif
