// The XML extension "qkexml": whole-document event parsing over expat.
//
// The system's XML dialect writes fragments (a sequence of elements without
// one enclosing element), which a plain XML parser refuses as "junk after
// document element".  Each document is therefore parsed inside a wrapper
// element that no handler ever sees.  Expat says nothing of empty-element
// tags, so the start tag's own bytes are looked at; and it splits character
// data at entities, CDATA sections and buffer ends, so text is gathered and
// handed over as one run before the next tag.  A namespace-aware parser
// has expat split names into URI, local name and prefix (triplets).
#include "qkexml.h"
#include "kernel/ext/extheader.h"

#include <expat.h>
#include <stdarg.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "qknls.h"

namespace {

constexpr char kWrapOpen[] = "<qkexml.fragment>";
constexpr char kWrapClose[] = "</qkexml.fragment>";
constexpr size_t kWrapOpenLen = sizeof kWrapOpen - 1;
// Deepest element nesting read.  Clients walk their open elements from the
// root at every event, so a deeper document would cost them quadratic time;
// the system's own documents nest a few levels.
constexpr size_t kMaxDepth = 4096;

struct Extension {
    QKXmlInterface iface;
    QKHandle *kernel;
};

struct Parser {
    QKXmlParser obj;  // first: the object the client holds
    QKHandle *kernel;
    QKJournal *jnl;
    XML_Parser xp = nullptr;
    QKXmlConfig config{};
    std::string text;        // character data gathered since the last tag
    std::vector<char> empty; // per open element: it was an empty-element tag
    std::vector<QKXmlAttr> attrs;
    QKStatus stop = QK_OK;   // status a handler answered
    bool tooDeep = false;
    bool ns = false;         // names are reported split (QKXmlNsHandlers)
    std::vector<std::string> attrNames;  // written forms of namespaced attribute names
};

// Separates URI, local name and prefix in the names expat reports with
// namespace processing: byte 1 is no XML character, so no name or URI (not
// even through a character reference) can hold it.
constexpr XML_Char kNsSep = '\x01';

// An expanded name "uri^Alocal^Aprefix" (or "local" without a namespace)
// split into its parts.
QKXmlName splitName(const char *name) {
    QKXmlName n{};
    const char *a = strchr(name, kNsSep);
    if (!a) {
        n.local = name;
        n.locallen = strlen(name);
        n.uri = n.prefix = "";
        return n;
    }
    n.uri = name;
    n.urilen = (size_t)(a - name);
    n.local = a + 1;
    const char *b = strchr(n.local, kNsSep);
    if (b) {
        n.locallen = (size_t)(b - n.local);
        n.prefix = b + 1;
        n.prefixlen = strlen(n.prefix);
    } else {
        n.locallen = strlen(n.local);
        n.prefix = "";
    }
    return n;
}

Parser *of(QKXmlParser *obj) { return obj ? static_cast<Parser *>(obj->kernel_private) : nullptr; }

void halt(Parser *p, QKStatus st) {
    if (p->stop == QK_OK) p->stop = st;
    XML_StopParser(p->xp, XML_FALSE);
}

bool flushText(Parser *p) {
    if (p->text.empty()) return true;
    QKXmlHandlers *h = p->config.handlers;
    QKStatus st = h->chars ? h->chars(h, p->text.data(), p->text.size()) : QK_OK;
    p->text.clear();
    if (st != QK_OK) {
        halt(p, st);
        return false;
    }
    return true;
}

// True when the start tag just reported was written as <name .../>.  The
// tag's bytes end with '>' preceded by '/' (zero bytes of wide encodings are
// passed over, though only UTF-8 reaches expat here).
bool startTagIsEmpty(Parser *p) {
    // The tag's bytes as expat holds them (the document reaches it in
    // pieces: wrapper, text, wrapper).
    int offset = 0, size = 0;
    const char *buf = XML_GetInputContext(p->xp, &offset, &size);
    int count = XML_GetCurrentByteCount(p->xp);
    if (!buf || offset < 0 || count < 2 || (size_t)offset + (size_t)count > (size_t)size) return false;
    const char *s = buf + offset;
    int i = count - 1;
    if (s[i] != '>') return false;
    for (i--; i >= 0; i--) {
        if (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n') continue;
        return s[i] == '/';
    }
    return false;
}

void XMLCALL onStart(void *ud, const XML_Char *name, const XML_Char **atts) {
    Parser *p = static_cast<Parser *>(ud);
    if (p->stop != QK_OK) return;
    bool wrapper = p->empty.empty();
    if (p->empty.size() > kMaxDepth) {
        p->tooDeep = true;
        halt(p, QKEXML_E_SYNTAX);
        return;
    }
    bool isEmpty = !wrapper && startTagIsEmpty(p);
    p->empty.push_back(isEmpty ? 1 : 0);
    if (!flushText(p) || wrapper) return;
    p->attrs.clear();
    QKXmlHandlers *h = p->config.handlers;
    if (p->ns) {
        // Attribute names as written: prefix:local for a namespaced one.
        // An attribute without a namespace keeps expat's own name; only a
        // namespaced one is written out (all made first: their addresses
        // must not move while the table is built).
        p->attrNames.clear();
        for (size_t i = 0; atts && atts[i] && atts[i + 1]; i += 2) {
            if (!strchr(atts[i], kNsSep)) continue;
            QKXmlName an = splitName(atts[i]);
            p->attrNames.push_back(an.prefixlen ? std::string(an.prefix, an.prefixlen) + ":" + std::string(an.local, an.locallen)
                                                : std::string(an.local, an.locallen));
        }
        size_t k = 0;
        for (size_t i = 0; atts && atts[i] && atts[i + 1]; i += 2) {
            if (strchr(atts[i], kNsSep)) {
                p->attrs.push_back(QKXmlAttr{p->attrNames[k].data(), p->attrNames[k].size(), atts[i + 1], strlen(atts[i + 1])});
                k++;
            } else {
                p->attrs.push_back(QKXmlAttr{atts[i], strlen(atts[i]), atts[i + 1], strlen(atts[i + 1])});
            }
        }
        auto *nh = reinterpret_cast<QKXmlNsHandlers *>(h);
        if (!nh->start) return;
        const QKXmlName n = splitName(name);
        QKStatus st = nh->start(h, &n, isEmpty ? 1 : 0, p->attrs.data(), p->attrs.size());
        if (st != QK_OK) halt(p, st);
        return;
    }
    for (size_t i = 0; atts && atts[i] && atts[i + 1]; i += 2)
        p->attrs.push_back(QKXmlAttr{atts[i], strlen(atts[i]), atts[i + 1], strlen(atts[i + 1])});
    if (!h->start) return;
    QKStatus st = h->start(h, name, strlen(name), isEmpty ? 1 : 0, p->attrs.data(), p->attrs.size());
    if (st != QK_OK) halt(p, st);
}

void XMLCALL onEnd(void *ud, const XML_Char *name) {
    Parser *p = static_cast<Parser *>(ud);
    if (p->stop != QK_OK) return;
    bool wasEmpty = !p->empty.empty() && p->empty.back();
    if (!p->empty.empty()) p->empty.pop_back();
    if (wasEmpty) return;  // an empty-element tag said everything at its start
    if (!flushText(p) || p->empty.empty()) return;  // the wrapper's end
    QKXmlHandlers *h = p->config.handlers;
    if (p->ns) {
        auto *nh = reinterpret_cast<QKXmlNsHandlers *>(h);
        if (!nh->end) return;
        const QKXmlName n = splitName(name);
        QKStatus st = nh->end(h, &n);
        if (st != QK_OK) halt(p, st);
        return;
    }
    if (!h->end) return;
    QKStatus st = h->end(h, name, strlen(name));
    if (st != QK_OK) halt(p, st);
}

void XMLCALL onChars(void *ud, const XML_Char *s, int len) {
    Parser *p = static_cast<Parser *>(ud);
    if (p->stop != QK_OK || len <= 0) return;
    try {
        p->text.append(s, (size_t)len);
    } catch (...) {
        halt(p, QK_E_NOMEM);
    }
}

void install(Parser *p) {
    // A reset forgets the triplet setting: it is made again every time.
    if (p->ns) XML_SetReturnNSTriplet(p->xp, 1);
    XML_SetUserData(p->xp, p);
    XML_SetElementHandler(p->xp, onStart, onEnd);
    XML_SetCharacterDataHandler(p->xp, onChars);
}

void report(Parser *p, const QKChar *fmt, ...) {
    if (!p->jnl || !p->jnl->messageToJnl) return;
    va_list ap;
    va_start(ap, fmt);
    p->jnl->messageToJnl(p->jnl, QK_LVL_ERROR, fmt, std::char_traits<char32_t>::length(fmt), ap);
    va_end(ap);
}

bool isUtf8(int32_t cei) { return cei == 0 || cei == QK_CEI_UTF8 || cei == QK_CEI_KAV; }

// Converts the document to UTF-8 through the kernel's transcoders when it is
// in another encoding; false when it cannot be read.
bool toUtf8(Parser *p, const char *text, size_t len, std::string &out) {
    QKNls *nls = p->kernel ? p->kernel->nls : nullptr;
    QKTranscoder *t = nullptr;
    if (!nls || nls->openTranscoder(nls, p->config.inputCei, QK_CEI_UTF8, &t) != QK_OK || !t) return false;
    size_t need = 0;
    bool ok = t->measure(t, text, len, &need) == QK_OK;
    if (ok) {
        out.resize(need);
        size_t written = 0;
        QKStatus st = t->convert(t, text, len, out.data(), need, &written, nullptr);
        ok = st == QK_OK || st == QK_E_BADUTF8;
        out.resize(written);
    }
    t->release(t);
    return ok;
}

QKStatus parseDoc(QKXmlParser *obj, const char *text, size_t len) {
    Parser *p = of(obj);
    if (!p || (!text && len)) return QK_E_INVALIDARG;
    // Each call reads a whole document: expat must start afresh.
    if (!XML_ParserReset(p->xp, "UTF-8")) return QK_E_NOMEM;
    install(p);
    p->stop = QK_OK;
    p->tooDeep = false;
    p->text.clear();
    p->empty.clear();
    enum XML_Status rc;
    try {
        std::string body;
        const char *src = text ? text : "";
        size_t srclen = len;
        if (!isUtf8(p->config.inputCei)) {
            if (!toUtf8(p, src, srclen, body)) {
                report(p, U"%1zXML text in encoding %i cannot be read.", (int)p->config.inputCei);
                return QKEXML_E_ENCODING;
            }
            src = body.data();
            srclen = body.size();
        }
        // An XML declaration must stay first: it goes ahead of the wrapper.
        size_t declEnd = 0;
        if (srclen >= 5 && memcmp(src, "<?xml", 5) == 0) {
            const char *q = static_cast<const char *>(memmem(src, srclen, "?>", 2));
            if (q) declEnd = (size_t)(q - src) + 2;
        }
        if (srclen > (size_t)INT32_MAX - 64) return QK_E_INVALIDARG;
        // Declaration, wrapper, text, wrapper: handed over in pieces, never
        // copied into one document first.
        const struct {
            const char *bytes;
            size_t len;
        } pieces[] = {{src, declEnd}, {kWrapOpen, kWrapOpenLen}, {src + declEnd, srclen - declEnd},
                      {kWrapClose, sizeof kWrapClose - 1}};
        rc = XML_STATUS_OK;
        for (size_t k = 0; k < 4 && rc == XML_STATUS_OK && p->stop == QK_OK && !p->tooDeep; k++)
            rc = XML_Parse(p->xp, pieces[k].bytes, (int)pieces[k].len, k == 3 ? XML_TRUE : XML_FALSE);
    } catch (...) {
        return QK_E_NOMEM;
    }
    if (p->tooDeep) {
        report(p, U"%1zXML text nests elements more than %i levels deep.", (int)kMaxDepth);
        return QKEXML_E_SYNTAX;
    }
    if (p->stop != QK_OK) return p->stop;
    if (rc != XML_STATUS_OK) {
        long line = (long)XML_GetCurrentLineNumber(p->xp);
        long col = (long)XML_GetCurrentColumnNumber(p->xp);
        if (line == 1 && col >= (long)kWrapOpenLen) col -= (long)kWrapOpenLen;
        report(p, U"%1zXML text is not well-formed at line %i, column %i: %hs", (int)line, (int)col + 1,
               XML_ErrorString(XML_GetErrorCode(p->xp)));
        return QKEXML_E_SYNTAX;
    }
    if (!flushText(p)) return p->stop;
    return QK_OK;
}

QKStatus resetParser(QKXmlParser *obj, const QKXmlConfig *config) {
    Parser *p = of(obj);
    if (!p) return QK_E_INVALIDARG;
    if (config) {
        if (!config->handlers) return QK_E_INVALIDARG;
        p->config = *config;
    }
    if (!XML_ParserReset(p->xp, "UTF-8")) return QK_E_NOMEM;
    install(p);
    p->stop = QK_OK;
    p->text.clear();
    p->empty.clear();
    return QK_OK;
}

void releaseParser(QKXmlParser *obj) {
    Parser *p = of(obj);
    if (!p) return;
    if (p->xp) XML_ParserFree(p->xp);
    delete p;
}

QKXmlParser *makeParser(void *selfRec, const QKXmlConfig *config, QKJournal *jnl, bool ns) {
    Extension *ext = static_cast<Extension *>(selfRec);
    if (!ext || !config || !config->handlers) return nullptr;
    Parser *p = new (std::nothrow) Parser{};
    if (!p) return nullptr;
    p->ns = ns;
    p->obj.kernel_private = p;
    p->obj.release = releaseParser;
    p->obj.parse = parseDoc;
    p->obj.reset = resetParser;
    p->kernel = ext->kernel;
    p->jnl = jnl;
    p->config = *config;
    // The document is always handed to expat as UTF-8 (converted first when
    // it is not), whatever its declaration says.
    p->xp = ns ? XML_ParserCreateNS("UTF-8", kNsSep) : XML_ParserCreate("UTF-8");
    if (!p->xp) {
        delete p;
        return nullptr;
    }
    install(p);
    return &p->obj;
}

QKXmlParser *createParser(void *selfRec, const QKChar *, const QKXmlConfig *config, QKJournal *jnl) {
    return makeParser(selfRec, config, jnl, false);
}

QKXmlParser *createNsParser(void *selfRec, const QKChar *, const QKXmlConfig *config, QKJournal *jnl) {
    return makeParser(selfRec, config, jnl, true);
}

}  // namespace

extern "C" void *qkexmlCreateExtension(QKHandle *h, QKJournal *) {
    Extension *ext = new (std::nothrow) Extension{};
    if (!ext) return nullptr;
    QKXmlInterface &f = ext->iface;
    qkext::fillHeader(f.hdr, ext);
    f.createParser = createParser;
    f.createNsParser = createNsParser;
    ext->kernel = h;
    return ext;
}
