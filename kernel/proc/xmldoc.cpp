// xmldoc.cpp - the tagged-document service of the procedure services
// (sub-table 241; records, statuses and the slot list in qkxmldoc.h): trees
// of items with named text, integer, short, number and list members, kept
// in catalog entries as XML text written and parsed with libxml2.
//
// The text form (doc/xmldoc.md):
//
//   <qkdoc version="1" root="Function Map">
//     <t name="Label">the label</t>
//     <l name="funcs"><l name="F"><s name="flag1">32</s><n name="val">0x7FF8...</n></l></l>
//   </qkdoc>
//
// One element per member, its tag the kind (t i s n l); a name or a text
// that XML cannot carry byte for byte (control characters, bytes that are
// not UTF-8) is written as hexadecimal digits under "xname" or with
// enc="hex".  Finite numbers are written in their shortest round-trip form,
// the others (missing values, infinities) as "0x" and their 16 hexadecimal
// bit digits, so every payload comes back.
//
// A context's items live in its id table; an item knows its parent, so
// releasing a child takes it off its parent.  A context's calls hold its
// lock: items of one context may be used from several threads, one call at
// a time.  The walks over a tree (release, writing, parsing) run on
// explicit stacks.
#include "kernel/proc/xmldoc.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/proc/catalog.h"
#include "kernel/proc/proc.h"
#include "qkutf8char.h"

namespace {

struct Member {
    std::string name;
    char kind = 'T';
    int32_t intValue = 0;
    double number = 0;
    std::string text;
    QKXmlItem *child = nullptr;
};

} // namespace

struct QKXmlItem {
    QKXmlContext *ctx = nullptr;
    int64_t id = 0;
    QKXmlItem *parent = nullptr;
    std::vector<Member> members;
    std::string rootName;
};

// A context handed out by the function manager (72/107) is also that
// appendage's record: its callers read word 101 as the target record of
// their callback table and store a handle in word 47 of it.  Every context
// has those words, so any context serves either way.
struct QKXmlContext {
    void *words[104] = {};
    void *target[64] = {};
    std::mutex mu;
    int64_t nextId = 1;
    std::unordered_map<int64_t, std::unique_ptr<QKXmlItem>> items;
    std::string lastError;
};

namespace qkk {

namespace {

constexpr int64_t kRecordBytes = 32768; // the text is written as records of at most this many bytes

std::mutex registryMu;
std::set<QKXmlContext *> &registry() {
    static std::set<QKXmlContext *> live;
    return live;
}

bool isLive(QKXmlContext *ctx) {
    std::lock_guard g(registryMu);
    return ctx && registry().count(ctx) != 0;
}

void initLibxml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// What libxml2 reports outside a parser's own context during one parse on
// this thread (an encoding the input breaks, the conversion's I/O), which
// it would otherwise write to standard error: kept for the reason text.
// The handler is the thread's own in libxml2, so parses on other threads
// keep theirs; the one before is put back when the parse ends.
class OwnErrors {
public:
    OwnErrors() : prevFn_(xmlStructuredError), prevCtx_(xmlStructuredErrorContext) {
        xmlSetStructuredErrorFunc(this, [](void *self, auto e) { static_cast<OwnErrors *>(self)->add(e); });
    }
    ~OwnErrors() { xmlSetStructuredErrorFunc(prevCtx_, prevFn_); }
    OwnErrors(const OwnErrors &) = delete;
    OwnErrors &operator=(const OwnErrors &) = delete;

    // The reports of other domains than the parser's, joined; the parser's
    // own errors come from its context.
    const std::string &text() const { return text_; }

private:
    void add(const xmlError *e) {
        if (!e || !e->message || e->domain == XML_FROM_PARSER || count_++ >= 3) return;
        std::string m = e->message;
        while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
        if (!text_.empty()) text_ += "; ";
        text_ += m;
    }
    xmlStructuredErrorFunc prevFn_;
    void *prevCtx_;
    std::string text_;
    int count_ = 0;
};

// Strict UTF-8 that XML 1.0 carries unchanged: no control character (tab,
// line feed and carriage return included: attribute values and line ends
// are normalised by parsers), no surrogate, no overlong form, nothing above
// U+10FFFF, neither U+FFFE nor U+FFFF.
bool xmlSafe(std::string_view s) {
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    const unsigned char *end = p + s.size();
    while (p < end) {
        uint32_t cp = 0;
        const size_t n = qkUtf8Char(p, end, &cp);
        if (n == 0) return false;
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xFFFE || cp == 0xFFFF) return false; // controls: C0, DEL, C1
        p += n;
    }
    return true;
}

std::string toHex(std::string_view s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    h.reserve(s.size() * 2);
    for (unsigned char c : s) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool fromHex(std::string_view h, std::string &out) {
    if (h.size() % 2) return false;
    out.clear();
    out.reserve(h.size() / 2);
    for (size_t i = 0; i < h.size(); i += 2) {
        const int a = hexDigit(h[i]), b = hexDigit(h[i + 1]);
        if (a < 0 || b < 0) return false;
        out += static_cast<char>(a * 16 + b);
    }
    return true;
}

std::string numberText(double v) {
    char buf[40];
    if (std::isfinite(v)) {
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        return std::string(buf, r.ptr);
    }
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    std::snprintf(buf, sizeof buf, "0x%016llX", static_cast<unsigned long long>(bits));
    return buf;
}

bool parseNumber(std::string_view t, double &v) {
    if (t.size() == 18 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        uint64_t bits = 0;
        for (char c : t.substr(2)) {
            const int d = hexDigit(c);
            if (d < 0) return false;
            bits = bits << 4 | static_cast<uint64_t>(d);
        }
        std::memcpy(&v, &bits, sizeof v);
        return !std::isfinite(v);
    }
    if (t.empty()) return false;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(v);
}

bool parseInt(std::string_view t, int32_t lo, int32_t hi, int32_t &v) {
    int64_t w = 0;
    if (t.empty()) return false;
    auto r = std::from_chars(t.data(), t.data() + t.size(), w);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size() || w < lo || w > hi) return false;
    v = static_cast<int32_t>(w);
    return true;
}

std::string_view nameOf(const char *name, int64_t len) {
    if (!name || len <= 0) return {};
    return {name, static_cast<size_t>(len)};
}

// Releases item and its children from its context's table (lock held).
void releaseLocked(QKXmlItem *item) {
    QKXmlContext *ctx = item->ctx;
    if (QKXmlItem *p = item->parent) {
        auto &m = p->members;
        for (auto it = m.begin(); it != m.end(); ++it)
            if (it->kind == 'L' && it->child == item) {
                m.erase(it);
                break;
            }
    }
    std::vector<QKXmlItem *> stack{item};
    while (!stack.empty()) {
        QKXmlItem *i = stack.back();
        stack.pop_back();
        for (Member &m : i->members)
            if (m.kind == 'L' && m.child) stack.push_back(m.child);
        ctx->items.erase(i->id); // frees i
    }
}

// Empties an item: its members go, its children are released (lock held).
void clearLocked(QKXmlItem *item) {
    std::vector<QKXmlItem *> children;
    for (Member &m : item->members)
        if (m.kind == 'L' && m.child) children.push_back(m.child);
    item->members.clear();
    for (QKXmlItem *c : children) {
        c->parent = nullptr;
        releaseLocked(c);
    }
}

QKXmlItem *newItemLocked(QKXmlContext *ctx) {
    auto item = std::make_unique<QKXmlItem>();
    item->ctx = ctx;
    item->id = ctx->nextId++;
    QKXmlItem *raw = item.get();
    ctx->items.emplace(raw->id, std::move(item));
    return raw;
}

QKStatus put(QKXmlItem *item, Member &&m, const char *name, int64_t nameLen) {
    if (!item || nameLen < 0 || (nameLen > 0 && !name)) return QKXML_E_ARG;
    try {
        std::lock_guard g(item->ctx->mu);
        m.name.assign(nameOf(name, nameLen));
        item->members.push_back(std::move(m));
    } catch (const std::bad_alloc &) {
        return QKXML_E_NOMEM;
    }
    return 0;
}

// The first member of that name, or null.
const Member *find(const QKXmlItem *item, const char *name, int64_t len) {
    const std::string_view n = nameOf(name, len);
    for (const Member &m : item->members)
        if (m.name == n) return &m;
    return nullptr;
}

// A read by name: the member when it is of one of the kinds, else the
// status that goes with the default.
template <class F> QKStatus getMember(QKXmlItem *item, const char *name, int64_t len, const char *kinds, F &&take) {
    if (!item || len < 0) return QKXML_E_ARG;
    std::lock_guard g(item->ctx->mu);
    const Member *m = find(item, name, len);
    if (!m) return QKXML_S_ABSENT;
    if (!std::strchr(kinds, m->kind)) return QKXML_E_KIND;
    return take(*m);
}

// ---- writing ------------------------------------------------------------

struct WriterFree {
    void operator()(xmlTextWriter *w) const { xmlFreeTextWriter(w); }
};
// Where the writer's output buffer delivers its chunks.
struct Sink {
    std::string *out;
    bool ok;
};
int sinkWrite(void *ctx, const char *buf, int len) {
    auto *s = static_cast<Sink *>(ctx);
    try {
        s->out->append(buf, static_cast<size_t>(len));
    } catch (const std::bad_alloc &) {
        s->ok = false;
        return -1;
    }
    return len;
}
int sinkClose(void *) { return 0; }

const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }

// Writes the name of a member (or the root) as name= or xname=.
bool writeName(xmlTextWriter *w, const char *attr, const char *hexAttr, const std::string &name) {
    if (name.empty()) return true;
    if (xmlSafe(name)) return xmlTextWriterWriteAttribute(w, X(attr), X(name.c_str())) >= 0;
    return xmlTextWriterWriteAttribute(w, X(hexAttr), X(toHex(name).c_str())) >= 0;
}

bool writeScalar(xmlTextWriter *w, const Member &m) {
    const char tag[2] = {static_cast<char>(m.kind - 'A' + 'a'), 0};
    if (xmlTextWriterStartElement(w, X(tag)) < 0 || !writeName(w, "name", "xname", m.name)) return false;
    std::string body;
    switch (m.kind) {
    case 'T':
        if (!xmlSafe(m.text)) {
            if (xmlTextWriterWriteAttribute(w, X("enc"), X("hex")) < 0) return false;
            body = toHex(m.text);
        } else {
            body = m.text;
        }
        break;
    case 'I':
    case 'S': body = std::to_string(m.intValue); break;
    default: body = numberText(m.number); break;
    }
    if (!body.empty() && xmlTextWriterWriteString(w, X(body.c_str())) < 0) return false;
    return xmlTextWriterEndElement(w) >= 0;
}

// ---- parsing ------------------------------------------------------------

struct DocFree {
    void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
struct CtxtFree {
    void operator()(xmlParserCtxt *c) const { xmlFreeParserCtxt(c); }
};

std::string attr(xmlNode *n, const char *name, bool *present) {
    xmlChar *v = xmlGetNoNsProp(n, X(name));
    *present = v != nullptr;
    std::string s = v ? reinterpret_cast<const char *>(v) : "";
    xmlFree(v);
    return s;
}

struct ParseFault {
    int32_t line = 0;
    std::string why;
};

// The name of a member element (or the root's name), from name= or xname=.
bool elementName(xmlNode *n, const char *attrName, const char *hexName, std::string &out, ParseFault &f) {
    bool plain = false, hex = false;
    std::string a = attr(n, attrName, &plain), h = attr(n, hexName, &hex);
    if (plain && hex) {
        f = {static_cast<int32_t>(xmlGetLineNo(n)), std::string("an element has both ") + attrName + " and " + hexName};
        return false;
    }
    if (hex && !fromHex(h, out)) {
        f = {static_cast<int32_t>(xmlGetLineNo(n)), std::string("the ") + hexName + " \"" + h + "\" is not hexadecimal"};
        return false;
    }
    if (!hex) out = std::move(a);
    return true;
}

// Only the attributes a member element may carry.
bool knownAttributes(xmlNode *n, std::initializer_list<const char *> allowed, ParseFault &f) {
    for (xmlAttr *a = n->properties; a; a = a->next) {
        bool ok = a->ns == nullptr;
        if (ok) {
            ok = false;
            for (const char *x : allowed) ok = ok || std::strcmp(reinterpret_cast<const char *>(a->name), x) == 0;
        }
        if (!ok) {
            f = {static_cast<int32_t>(xmlGetLineNo(n)),
                 std::string("the element <") + reinterpret_cast<const char *>(n->name) + "> has an attribute \"" +
                     reinterpret_cast<const char *>(a->name) + "\" that documents do not use"};
            return false;
        }
    }
    return true;
}

// The text of a scalar element: its text and CDATA children; an element
// child is refused.
bool scalarText(xmlNode *n, std::string &out, ParseFault &f) {
    out.clear();
    for (xmlNode *c = n->children; c; c = c->next) {
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
            if (c->content) out += reinterpret_cast<const char *>(c->content);
        } else if (c->type != XML_COMMENT_NODE && c->type != XML_PI_NODE) {
            f = {static_cast<int32_t>(xmlGetLineNo(c)), "a value element holds another element"};
            return false;
        }
    }
    return true;
}

bool blank(const xmlChar *s) {
    for (; s && *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r') return false;
    return true;
}

// Fills item (empty, lock held) from the children of element root.
bool buildLocked(QKXmlItem *item, xmlNode *root, ParseFault &f) {
    struct Frame {
        QKXmlItem *item;
        xmlNode *next;
        int depth;
    };
    std::vector<Frame> stack{{item, root->children, 1}};
    std::string text, name;
    while (!stack.empty()) {
        Frame &fr = stack.back();
        xmlNode *n = fr.next;
        if (!n) {
            stack.pop_back();
            continue;
        }
        fr.next = n->next;
        const int32_t line = static_cast<int32_t>(xmlGetLineNo(n));
        if (n->type == XML_COMMENT_NODE || n->type == XML_PI_NODE) continue;
        if (n->type == XML_TEXT_NODE && blank(n->content)) continue;
        if (n->type != XML_ELEMENT_NODE) {
            f = {line, "a list holds text outside its members"};
            return false;
        }
        const char *tag = reinterpret_cast<const char *>(n->name);
        if (n->ns || std::strlen(tag) != 1 || !std::strchr("tisnl", tag[0])) {
            f = {line, std::string("the element <") + tag + "> is not a member of a document"};
            return false;
        }
        Member m;
        m.kind = static_cast<char>(tag[0] - 'a' + 'A');
        if (!knownAttributes(n, {"name", "xname", "enc"}, f) || !elementName(n, "name", "xname", m.name, f)) return false;
        bool hasEnc = false;
        const std::string enc = attr(n, "enc", &hasEnc);
        if (hasEnc && (m.kind != 'T' || enc != "hex")) {
            f = {line, "enc=\"" + enc + "\" is not an encoding of this member"};
            return false;
        }
        const std::string shown = xmlSafe(m.name) ? m.name : toHex(m.name);
        if (m.kind == 'L') {
            if (fr.depth >= QKXML_MAX_DEPTH) {
                f = {line, "the document is nested deeper than 256 levels"};
                return false;
            }
            QKXmlItem *child = newItemLocked(fr.item->ctx);
            child->parent = fr.item;
            m.child = child;
            QKXmlItem *parentItem = fr.item;
            const int depth = fr.depth;
            parentItem->members.push_back(std::move(m));
            // A list's members are known in number before they are read:
            // its vector is made once (a list of many texts would otherwise
            // be moved at every growth).
            child->members.reserve(static_cast<size_t>(xmlChildElementCount(n)));
            stack.push_back({child, n->children, depth + 1}); // fr is not used after this
            continue;
        }
        if (!scalarText(n, text, f)) return false;
        bool ok = true;
        switch (m.kind) {
        case 'T': ok = hasEnc ? fromHex(text, m.text) : (m.text = text, true); break;
        case 'I': ok = parseInt(text, INT32_MIN, INT32_MAX, m.intValue); break;
        case 'S': ok = parseInt(text, INT16_MIN, INT16_MAX, m.intValue); break;
        default: ok = parseNumber(text, m.number); break;
        }
        if (!ok) {
            static const char *const what[] = {"hexadecimal text", "32-bit integer", "16-bit integer", "number"};
            const int k = m.kind == 'T' ? 0 : m.kind == 'I' ? 1 : m.kind == 'S' ? 2 : 3;
            f = {line, "the member \"" + shown + "\" holds \"" + text.substr(0, 40) + "\", which is no " + what[k]};
            return false;
        }
        fr.item->members.push_back(std::move(m));
    }
    return true;
}

} // namespace

// ---- contexts -------------------------------------------------------------

QKXmlContext *docContextCreate() {
    initLibxml();
    auto *ctx = new (std::nothrow) QKXmlContext;
    if (!ctx) return nullptr;
    ctx->words[101] = ctx->target;
    try {
        std::lock_guard g(registryMu);
        registry().insert(ctx);
    } catch (const std::bad_alloc &) {
        delete ctx;
        return nullptr;
    }
    return ctx;
}

void docContextDestroy(QKXmlContext *ctx) {
    {
        std::lock_guard g(registryMu);
        if (!ctx || !registry().erase(ctx)) return;
    }
    delete ctx;
}

QKStatus docEmpty(QKXmlContext *ctx) {
    if (!isLive(ctx)) return QKXML_E_CONTEXT;
    std::lock_guard g(ctx->mu);
    ctx->items.clear();
    ctx->lastError.clear();
    return 0;
}

std::string docLastError(QKXmlContext *ctx) {
    if (!isLive(ctx)) return {};
    std::lock_guard g(ctx->mu);
    return ctx->lastError;
}

int64_t docErrorText(QKXmlContext *ctx, char *buf, int64_t room) {
    const std::string e = docLastError(ctx);
    if (buf && room > 0) {
        const size_t n = std::min<size_t>(e.size(), static_cast<size_t>(room - 1));
        std::memcpy(buf, e.data(), n);
        buf[n] = 0;
    }
    return static_cast<int64_t>(e.size());
}

std::string docRootName(QKXmlItem *item) {
    if (!item) return {};
    std::lock_guard g(item->ctx->mu);
    return item->rootName;
}

// ---- items ----------------------------------------------------------------

int64_t docOpen(QKXmlItem **out, QKXmlContext *ctx, int32_t mode) {
    if (out) *out = nullptr;
    if (mode != QKXML_MODE_DOCUMENT || !isLive(ctx)) return 0;
    try {
        std::lock_guard g(ctx->mu);
        QKXmlItem *item = newItemLocked(ctx);
        if (out) *out = item;
        return item->id;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

QKXmlItem *docRoot(int64_t id, QKXmlContext *ctx) {
    if (!isLive(ctx)) return nullptr;
    std::lock_guard g(ctx->mu);
    auto it = ctx->items.find(id);
    return it == ctx->items.end() ? nullptr : it->second.get();
}

QKStatus docRelease(QKXmlItem *item, int32_t, void *) {
    if (!item) return QKXML_E_ARG;
    QKXmlContext *ctx = item->ctx;
    std::lock_guard g(ctx->mu);
    releaseLocked(item);
    return 0;
}

QKStatus docPutChild(QKXmlItem *parent, QKXmlItem *child, int32_t, const char *name, int64_t nameLen) {
    if (!parent || !child || parent->ctx != child->ctx || nameLen < 0 || (nameLen > 0 && !name)) return QKXML_E_ARG;
    // The check and the attachment under one hold of the lock: two threads
    // never attach the same item twice.
    std::lock_guard g(parent->ctx->mu);
    if (child->parent) return QKXML_E_ATTACHED;
    for (QKXmlItem *a = parent; a; a = a->parent)
        if (a == child) return QKXML_E_ATTACHED;
    try {
        Member m;
        m.kind = 'L';
        m.child = child;
        m.name.assign(nameOf(name, nameLen));
        parent->members.push_back(std::move(m));
    } catch (const std::bad_alloc &) {
        return QKXML_E_NOMEM;
    }
    child->parent = parent;
    return 0;
}

QKStatus docPutText(QKXmlItem *item, const char *text, int64_t len, int32_t, const char *name, int64_t nameLen) {
    if (len < 0 || (len > 0 && !text)) return QKXML_E_ARG;
    Member m;
    m.kind = 'T';
    try {
        m.text.assign(nameOf(text, len));
    } catch (const std::bad_alloc &) {
        return QKXML_E_NOMEM;
    }
    return put(item, std::move(m), name, nameLen);
}

QKStatus docPutNumber(QKXmlItem *item, double value, int32_t, const char *name, int64_t nameLen) {
    Member m;
    m.kind = 'N';
    m.number = value;
    return put(item, std::move(m), name, nameLen);
}

QKStatus docPutInt(QKXmlItem *item, int32_t value, int32_t, const char *name, int64_t nameLen) {
    Member m;
    m.kind = 'I';
    m.intValue = value;
    return put(item, std::move(m), name, nameLen);
}

QKStatus docPutChar(QKXmlItem *item, int32_t value, int32_t, const char *name, int64_t nameLen) {
    Member m;
    m.kind = 'S';
    m.intValue = static_cast<unsigned char>(value);
    return put(item, std::move(m), name, nameLen);
}

QKStatus docSetListNumber(QKXmlItem *list, int64_t position, double value) {
    if (!list) return QKXML_E_ARG;
    std::lock_guard g(list->ctx->mu);
    auto &ms = list->members;
    if (position < 1 || position > static_cast<int64_t>(ms.size()) + 1) return QKXML_E_ARG;
    try {
        if (position == static_cast<int64_t>(ms.size()) + 1) ms.emplace_back();
    } catch (const std::bad_alloc &) {
        return QKXML_E_NOMEM;
    }
    Member &m = ms[static_cast<size_t>(position - 1)];
    if (m.kind == 'L') return QKXML_E_KIND;
    m.kind = 'N';
    m.number = value;
    m.text.clear();
    return 0;
}

QKStatus docGetText(QKXmlItem *item, const char *name, int64_t len, int32_t, int32_t, const char **text,
                    int64_t *textLen, const char *dflt, int64_t dfltLen) {
    if (text) *text = dflt;
    if (textLen) *textLen = dfltLen;
    return getMember(item, name, len, "T", [&](const Member &m) {
        if (text) *text = m.text.data();
        if (textLen) *textLen = static_cast<int64_t>(m.text.size());
        return QKStatus{0};
    });
}

QKStatus docGetNumber(QKXmlItem *item, const char *name, int64_t len, int32_t, int32_t, double *out,
                      const double *dflt) {
    if (out && dflt) *out = *dflt;
    return getMember(item, name, len, "NIS", [&](const Member &m) {
        if (out) *out = m.kind == 'N' ? m.number : m.intValue;
        return QKStatus{0};
    });
}

QKStatus docGetInt(QKXmlItem *item, const char *name, int64_t len, int32_t, int32_t, int32_t *out,
                   const int32_t *dflt) {
    if (out && dflt) *out = *dflt;
    return getMember(item, name, len, "IS", [&](const Member &m) {
        if (out) *out = m.intValue;
        return QKStatus{0};
    });
}

QKStatus docGetFlag(QKXmlItem *item, const char *name, int64_t len, int32_t, int32_t, int16_t *out,
                    const int16_t *dflt) {
    if (out && dflt) *out = *dflt;
    return getMember(item, name, len, "IS", [&](const Member &m) {
        if (m.intValue < INT16_MIN || m.intValue > INT16_MAX) return QKStatus{QKXML_E_KIND};
        if (out) *out = static_cast<int16_t>(m.intValue);
        return QKStatus{0};
    });
}

QKStatus docGetChild(QKXmlItem *item, const char *name, int64_t len, int32_t, int32_t, int64_t *id, void *) {
    if (id) *id = 0;
    return getMember(item, name, len, "L", [&](const Member &m) {
        if (id) *id = m.child->id;
        return QKStatus{0};
    });
}

QKStatus docMemberAt(QKXmlItem *item, int64_t position, QKXmlMember *out) {
    if (!item || !out) return QKXML_E_ARG;
    std::lock_guard g(item->ctx->mu);
    if (position < 1 || position > static_cast<int64_t>(item->members.size())) return QKXML_E_ARG;
    const Member &m = item->members[static_cast<size_t>(position - 1)];
    *out = QKXmlMember{};
    out->name = m.name.data();
    out->nameLen = static_cast<int64_t>(m.name.size());
    out->kind = m.kind;
    out->intValue = m.intValue;
    out->number = m.kind == 'N' ? m.number : m.intValue;
    out->text = m.text.data();
    out->textLen = static_cast<int64_t>(m.text.size());
    out->id = m.kind == 'L' ? m.child->id : 0;
    return 0;
}

QKStatus docChildAt(QKXmlItem *item, int64_t position, int64_t *id) {
    if (id) *id = 0;
    QKXmlMember m;
    QKStatus st = docMemberAt(item, position, &m);
    if (st != 0) return st;
    if (m.kind != 'L') return QKXML_E_KIND;
    if (id) *id = m.id;
    return 0;
}

QKStatus docCount(QKXmlItem *item, int64_t *count) {
    if (!item || !count) return QKXML_E_ARG;
    std::lock_guard g(item->ctx->mu);
    *count = static_cast<int64_t>(item->members.size());
    return 0;
}

// ---- the text form --------------------------------------------------------

QKStatus docToText(QKXmlItem *root, std::string_view rootName, std::string &out) {
    if (!root) return QKXML_E_ARG;
    initLibxml();
    // The writer's output goes to out in the output buffer's chunks (a
    // memory buffer of libxml2 would grow by exact sizes, copying the whole
    // text at every write).
    Sink sink{&out, true};
    out.clear();
    xmlOutputBuffer *ob = xmlOutputBufferCreateIO(sinkWrite, sinkClose, &sink, nullptr);
    if (!ob) return QKXML_E_NOMEM;
    std::unique_ptr<xmlTextWriter, WriterFree> w(xmlNewTextWriter(ob)); // owns ob from here
    if (!w) {
        xmlOutputBufferClose(ob);
        return QKXML_E_NOMEM;
    }
    // One member a line, indented by its depth: a reader of the library file sees the tree.
    xmlTextWriterSetIndent(w.get(), 1);
    xmlTextWriterSetIndentString(w.get(), X(" "));
    std::lock_guard g(root->ctx->mu);
    bool ok = xmlTextWriterStartDocument(w.get(), "1.0", "UTF-8", nullptr) >= 0 &&
              xmlTextWriterStartElement(w.get(), X("qkdoc")) >= 0 &&
              xmlTextWriterWriteAttribute(w.get(), X("version"), X("1")) >= 0 &&
              writeName(w.get(), "root", "xroot", std::string(rootName));
    struct Frame {
        const QKXmlItem *item;
        size_t next;
    };
    std::vector<Frame> stack{{root, 0}};
    while (ok && !stack.empty()) {
        Frame &fr = stack.back();
        if (fr.next == fr.item->members.size()) {
            stack.pop_back();
            ok = xmlTextWriterEndElement(w.get()) >= 0; // the list's element, or the root's
            continue;
        }
        const Member &m = fr.item->members[fr.next++];
        if (m.kind != 'L') {
            ok = writeScalar(w.get(), m);
            continue;
        }
        ok = xmlTextWriterStartElement(w.get(), X("l")) >= 0 && writeName(w.get(), "name", "xname", m.name);
        stack.push_back({m.child, 0});
    }
    ok = ok && xmlTextWriterEndDocument(w.get()) >= 0;
    if (!ok) return QKXML_E_NOMEM;
    w.reset(); // flushes into out
    return sink.ok ? 0 : QKXML_E_NOMEM;
}

QKStatus docFromText(QKXmlContext *ctx, int64_t id, std::string_view text, int32_t *line, int32_t *column) {
    if (line) *line = 0;
    if (column) *column = 0;
    QKXmlItem *item = docRoot(id, ctx);
    if (!item) return QKXML_E_CONTEXT;
    initLibxml();
    std::lock_guard g(ctx->mu);
    if (!item->members.empty()) return QKXML_E_ARG;
    auto refuse = [&](QKStatus st, int32_t l, int32_t c, std::string why) {
        clearLocked(item);
        item->rootName.clear();
        if (line) *line = l;
        if (column) *column = c;
        ctx->lastError = (l > 0 ? "line " + std::to_string(l) + ": " : std::string()) + why;
        return st;
    };
    if (text.size() > static_cast<size_t>(QKXML_MAX_BYTES)) return refuse(QKXML_E_TOOBIG, 0, 0, "the document is longer than 1 GiB");
    std::unique_ptr<xmlParserCtxt, CtxtFree> pc(xmlNewParserCtxt());
    if (!pc) return refuse(QKXML_E_NOMEM, 0, 0, "out of memory");
    OwnErrors own;
    std::unique_ptr<xmlDoc, DocFree> doc(xmlCtxtReadMemory(pc.get(), text.data(), static_cast<int>(text.size()), nullptr,
                                                           nullptr, XML_PARSE_NONET | XML_PARSE_BIG_LINES | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        const xmlError *e = xmlCtxtGetLastError(pc.get());
        std::string why = e && e->message ? e->message : "the text is not XML";
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        if (!own.text().empty()) why += " (" + own.text() + ")";
        return refuse(QKXML_E_SYNTAX, e ? e->line : 0, e ? e->int2 : 0, "not well-formed XML: " + why);
    }
    if (doc->intSubset || doc->extSubset) return refuse(QKXML_E_FORM, 1, 0, "the document has a DTD; documents carry none");
    xmlNode *root = xmlDocGetRootElement(doc.get());
    ParseFault f;
    if (!root || root->ns || std::strcmp(reinterpret_cast<const char *>(root->name), "qkdoc") != 0)
        return refuse(QKXML_E_FORM, root ? static_cast<int32_t>(xmlGetLineNo(root)) : 0, 0, "the root element is not <qkdoc>");
    bool hasVersion = false;
    if (attr(root, "version", &hasVersion) != "1")
        return refuse(QKXML_E_FORM, static_cast<int32_t>(xmlGetLineNo(root)), 0, "the document is not of version 1");
    std::string rootName;
    if (!knownAttributes(root, {"version", "root", "xroot"}, f) || !elementName(root, "root", "xroot", rootName, f) ||
        !buildLocked(item, root, f))
        return refuse(QKXML_E_FORM, f.line, 0, f.why);
    item->rootName = std::move(rootName);
    return 0;
}

// ---- catalog entries ------------------------------------------------------

QKStatus docNewDoc(QKCatEntry *entry, QKXmlItem *root, const char *rootName, int64_t nameLen) {
    if (!entry || !root || nameLen < 0) return QKXML_E_ARG;
    std::string text;
    QKStatus st = docToText(root, nameOf(rootName, nameLen), text);
    for (size_t at = 0; st == 0 && at < text.size(); at += kRecordBytes) {
        const size_t n = std::min<size_t>(kRecordBytes, text.size() - at);
        QKCatRecord rec{text.data() + at, 0, static_cast<int64_t>(n), 1, 0};
        st = catalogRecordWrite(entry, &rec);
    }
    return st;
}

QKStatus docParse(QKXmlParseWork *work, int64_t workLen, int64_t id, QKCatEntry *entry, char *buffer, int64_t,
                  QKXmlContext *ctx) {
    if (!work || workLen < static_cast<int64_t>(sizeof *work) || !entry) return QKXML_E_ARG;
    const int64_t room = work->room;
    *work = QKXmlParseWork{};
    work->room = room;
    if (!docRoot(id, ctx)) return work->status = QKXML_E_CONTEXT;
    std::string text;
    std::vector<char> rec(4096);
    for (;;) {
        QKCatRecord r{rec.data(), static_cast<int64_t>(rec.size()), 0, 0, 0};
        QKStatus st = catalogRecordRead(entry, &r);
        if (st == QKCAT_S_ENDOFENTRY) break;
        if (st == QKCAT_E_ROOM && r.length > 0 && r.length <= QKXML_MAX_BYTES) {
            rec.resize(static_cast<size_t>(r.length));
            r = QKCatRecord{rec.data(), static_cast<int64_t>(rec.size()), 0, 0, 0};
            st = catalogRecordRead(entry, &r);
        }
        if (st != 0) return work->status = st;
        if (static_cast<int64_t>(text.size()) + r.length > QKXML_MAX_BYTES) return work->status = QKXML_E_TOOBIG;
        text.append(rec.data(), static_cast<size_t>(r.length));
    }
    work->length = static_cast<int64_t>(text.size());
    if (buffer) {
        int64_t size = room;
        if (size <= 0 && catalogEntryAttr(entry, QKCAT_ATTR_SIZE, &size) != 0) size = 0;
        if (size < work->length) return work->status = QKCAT_E_ROOM;
        std::memcpy(buffer, text.data(), text.size());
    }
    return work->status = docFromText(ctx, id, text, &work->line, &work->column);
}

namespace {

QKStatus emptySlot(QKXmlContext *ctx) { return docEmpty(ctx); }

} // namespace

const std::vector<SlotEntry> &procXmlDocEntries() {
    static const std::vector<SlotEntry> e = {
        slot(241, 94, docOpen),          slot(241, 96, docRoot),         slot(241, 61, docRelease),
        slot(241, 79, docPutChild),      slot(241, 76, docPutText),      slot(241, 77, docPutNumber),
        slot(241, 78, docPutInt),        slot(241, 81, docPutChar),      slot(241, 75, docSetListNumber),
        slot(241, 69, docGetText),       slot(241, 70, docGetNumber),    slot(241, 71, docGetInt),
        slot(241, 74, docGetFlag),       slot(241, 72, docGetChild),     slot(241, 83, docMemberAt),
        slot(241, 88, docChildAt),       slot(241, 110, docCount),       slot(241, 5, docNewDoc),
        slot(241, 4, docParse),          slot(241, 140, emptySlot),      slot(241, 149, docErrorText),
    };
    return e;
}

} // namespace qkk
