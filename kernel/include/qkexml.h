/*
 * qkexml.h - the kernel's XML extension "qkexml": an event parser over whole
 * documents.
 *
 * A client loads "qkexml" by name and asks it for a named parser with a
 * configuration (input encoding, output encoding, handler table) and a
 * journal.  parse() reads one whole document and calls the handlers, in
 * document order, with the handler table as their first argument:
 *  - start(element name, empty-element flag, attributes): the flag is 1 when
 *    the element is written as an empty-element tag (<x/>).  Such an element
 *    gets no end event and no character data: its start says everything.
 *  - chars(text): all character data of an element that lies between two
 *    tags, as ONE run, whatever splits the document makes (entities, CDATA
 *    sections, buffer ends).  A run is delivered just before the next start or
 *    end event; empty runs are not delivered.
 *  - end(element name).
 * Names, attribute values and character data are delivered in the output
 * encoding of the configuration (only UTF-8, encoding 20 or 62, is produced),
 * each with its length in bytes; they are valid during the call only.
 * A handler that answers a nonzero status stops the parse, and parse()
 * answers that status.  A document that is not well-formed answers
 * QKEXML_E_SYNTAX and writes the reason, with line and column, to the
 * parser's journal at level 4; so does a document whose elements nest more
 * than 4096 levels deep.
 * reset() readies the parser for the next document with a configuration.
 *
 * A parser belongs to one thread at a time; distinct parsers are independent.
 */
#ifndef QKEXML_H
#define QKEXML_H

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QKEXML_E_SYNTAX   0x803FE840u /* the document is not well-formed */
#define QKEXML_E_ENCODING 0x803FE841u /* input encoding the parser cannot read */

typedef struct QKXmlAttr {
    const char *name;
    size_t namelen;
    const char *value;
    size_t valuelen;
} QKXmlAttr;

typedef struct QKXmlHandlers QKXmlHandlers;

/* The handler table.  A client usually makes it the first member of its own
 * record and finds that record again from the first argument. */
struct QKXmlHandlers {
    QKStatus (*chars)(QKXmlHandlers *h, const char *text, size_t len);
    QKStatus (*end)(QKXmlHandlers *h, const char *name, size_t namelen);
    QKStatus (*start)(QKXmlHandlers *h, const char *name, size_t namelen, int empty,
                      const QKXmlAttr *attrs, size_t nattrs);
};

/* A namespace-aware parser (createNsParser) reports element names split:
 * the local name, the prefix as written (empty without one) and the
 * namespace URI it is bound to (empty for none).  Its handler table begins
 * with the plain one, whose chars handler it calls; start and end of the
 * plain table are not called.  Attribute names keep their written form
 * (prefix:name).  A prefix that no declaration binds makes the document
 * not well-formed. */
typedef struct QKXmlName {
    const char *local;
    size_t locallen;
    const char *prefix;
    size_t prefixlen;
    const char *uri;
    size_t urilen;
} QKXmlName;

typedef struct QKXmlNsHandlers {
    QKXmlHandlers base;
    QKStatus (*start)(QKXmlHandlers *h, const QKXmlName *name, int empty, const QKXmlAttr *attrs, size_t nattrs);
    QKStatus (*end)(QKXmlHandlers *h, const QKXmlName *name);
} QKXmlNsHandlers;

typedef struct QKXmlConfig {
    int32_t inputCei;   /* encoding of the document bytes; 0 or unknown: UTF-8 */
    int32_t outputCei;  /* encoding of delivered text: UTF-8 (20 or 62) */
    QKXmlHandlers *handlers;
} QKXmlConfig;

typedef struct QKXmlParser QKXmlParser;
struct QKXmlParser {
    void *kernel_private;
    void *reserved;
    void (*release)(QKXmlParser *p);
    /* Parses len bytes as one whole document. */
    QKStatus (*parse)(QKXmlParser *p, const char *text, size_t len);
    QKStatus (*reset)(QKXmlParser *p, const QKXmlConfig *config);
};

typedef struct QKXmlInterface {
    QKExtHeader hdr;
    /* A new parser (null when memory is short or the configuration has no
     * handlers).  The name (NUL-terminated wide text) labels its messages;
     * jnl may be null (messages go nowhere). */
    QKXmlParser *(*createParser)(void *self, const QKChar *name, const QKXmlConfig *config,
                                 QKJournal *jnl);
    /* The same with namespaces: config->handlers is the base of a
     * QKXmlNsHandlers table (also after reset). */
    QKXmlParser *(*createNsParser)(void *self, const QKChar *name, const QKXmlConfig *config,
                                   QKJournal *jnl);
} QKXmlInterface;

#ifdef __cplusplus
static_assert(sizeof(QKXmlInterface) == sizeof(QKExtHeader) + 16, "QKXmlInterface layout");
static_assert(sizeof(QKXmlParser) == 40, "QKXmlParser layout");
static_assert(sizeof(QKXmlConfig) == 16, "QKXmlConfig layout");
#endif

/* The factory the kernel's loader calls for the built-in "qkexml". */
void *qkexmlCreateExtension(QKHandle *h, QKJournal *jnl);

#ifdef __cplusplus
}
#endif

#endif /* QKEXML_H */
