// The work context of a DRAVOC instance: the current target (library and
// catalog, entry, package, editable flag), the subroutine document and the
// package document, the reader of the documents a client sends.
//
// Documents are written by the modules' XML writer (libxml2's
// xmlTextWriter, modules/common/mcnxmlwriter.h): it escapes attribute
// values, splits a character-data section that would hold "]]>", and
// replaces what XML cannot hold (bad UTF-8, control characters) with
// U+FFFD, so any description or source passes through whole and the
// document is always well-formed.  The reader appends every text event inside the source element
// (a parser may deliver one text in several events).
#include <expat.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/cmpfuncrec.h"
#include "base/cmpnode.h"
#include "base/cmpstate.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "modules/common/mcn.h"
#include "modules/common/mcnfuncmgr.h"
#include "modules/common/mcnxmlwriter.h"
#include "modules/dravoc/dravocclass.h"
#include "modules/dravoc/dravocstore.h"
#include "qkcatalog.h"
#include "qkxmldoc.h"

namespace dravoc {

struct Work {
    QKQivMonitor *monitor = nullptr;
    std::string libcat, entry, package, name, kind, description;
    bool editable = false;
    std::string source, parsemsg, error, doc;
    int syntax = 0;
    bool compiled = false;
    // The arguments and the return type of the compiled subroutine.
    struct Variable {
        std::string name, iotype, type;
    };
    std::vector<Variable> variables;
    std::string returnType;  // "num", "char", "void"; empty: none given
    QKXmlContext *docs = nullptr;  // the function manager's tagged-record context (package reads)
};

namespace {

void errorXml(mcnxml::Writer &x, const Work *w) {
    x.start("errormsg");
    if (!w->error.empty()) x.cdata(w->error);
    x.endFull();
}

void subroutineXml(Work *w) {
    mcnxml::Writer x;
    x.start("subroutine");
    if (!w->entry.empty()) x.attribute("id", w->libcat + "." + w->entry);
    x.attribute("name", w->name);
    x.attribute("package", w->package);
    x.attribute("kind", w->kind);
    x.attribute("description", w->description);
    x.attribute("isEditable", w->editable ? "true" : "false");
    x.start("qorcode");
    x.cdata(w->source);
    x.endFull();
    x.start("syntax");
    x.attribute("valid", w->syntax != 0 ? "false" : "true");
    x.end();
    x.start("parsemsg");
    if (!w->parsemsg.empty()) x.cdata(w->parsemsg);
    x.endFull();
    if (w->compiled) {
        for (const Work::Variable &v : w->variables) {
            x.start("variable");
            x.attribute("name", v.name);
            x.attribute("iotype", v.iotype);
            x.attribute("type", v.type);
            x.end();
        }
        if (!w->returnType.empty()) {
            x.start("return");
            x.attribute("type", w->returnType);
            x.end();
        }
    }
    errorXml(x, w);
    x.endFull();
    w->doc = x.finish();
    if (!x.ok()) throw std::bad_alloc();
}

void clear(Work *w) {
    w->entry.clear();
    w->name.clear();
    w->kind.clear();
    w->description.clear();
    w->package.clear();
    w->libcat.clear();
    w->error.clear();
    w->parsemsg.clear();
    w->source.clear();
    w->doc.clear();
    w->compiled = false;
}

// "libname.catalog.part": three parts of 1 to 32 characters.
bool split3(const char *name, std::string &libcat, std::string &third) {
    if (!name) return false;
    std::vector<std::string_view> parts;
    std::string_view v(name);
    for (size_t from = 0;;) {
        const size_t dot = v.find('.', from);
        parts.push_back(v.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
        if (dot == std::string_view::npos) break;
        from = dot + 1;
    }
    if (parts.size() != 3) return false;
    for (auto p : parts)
        if (p.empty() || p.size() > 32) return false;
    libcat = std::string(parts[0]) + "." + std::string(parts[1]);
    third = parts[2];
    return true;
}

// Whether the catalog of "lib.cat" can be opened for update (a catalog the
// test makes is dropped again when it holds no entry).
bool updatable(const std::string &libcat) {
    const size_t dot = libcat.find('.');
    if (dot == std::string::npos || dot > 8) return false;
    const std::string lib = libcat.substr(0, dot), cat = libcat.substr(dot + 1);
    QKCatOpenReq req{lib.c_str(), cat.c_str(), static_cast<int64_t>(cat.size()), QKCAT_OPEN_UPDATE, 0};
    QKCatalog *h = nullptr;
    if (hostSvc48_142(&req, &h) != 0 || !h) return false;
    hostCatClose(h, 1);
    return true;
}

// ---- the reader -------------------------------------------------------------
//
// While it reads, the reader writes the element tree it sees as trace
// lines (level 1) of the component's logger "App.DRAVOC": a start tag
// indented by its depth (at most 30 blanks) with its attributes (values cut
// to 32 characters, the line to 256 bytes), the text inside elements, and
// the end tag.  The logger's level decides whether they reach the log.
// Character data that is only blanks and line ends (which the parser
// delivers in pieces of their own between elements) writes no line.

constexpr const char kXmlFile[] = "CQIVxml";
constexpr int kTraceLevel = 1;
constexpr size_t kTraceLine = 256;

struct Reader {
    Work *w;
    bool inSource = false;
    bool sawSource = false;
    std::string source;
    QKQivMonitor *m = nullptr;
    QKQivLogger *log = nullptr;  // null: no trace
    int depth = 0;
};

// A name as the parser gives it with namespace processing: "local",
// "uri<sep>local" or "uri<sep>local<sep>prefix".
struct XmlName {
    std::string_view uri, local, prefix;
};

XmlName splitName(const XML_Char *name) {
    std::string_view n(name);
    const size_t a = n.find('\x1f');
    if (a == std::string_view::npos) return {{}, n, {}};
    const size_t b = n.find('\x1f', a + 1);
    if (b == std::string_view::npos) return {n.substr(0, a), n.substr(a + 1), {}};
    return {n.substr(0, a), n.substr(a + 1, b - a - 1), n.substr(b + 1)};
}

std::string_view localName(const XML_Char *name) { return splitName(name).local; }

// At most n characters of UTF-8 text v (a character is not split).
std::string_view firstChars(std::string_view v, size_t n) {
    size_t i = 0;
    for (size_t k = 0; i < v.size(); k++) {
        if (k == n) break;
        i++;
        while (i < v.size() && (static_cast<unsigned char>(v[i]) & 0xC0) == 0x80) i++;
    }
    return v.substr(0, i);
}

void traceLine(Reader *r, int line, const std::string &text) {
    r->m->trace(r->m, r->log, kTraceLevel, line, kXmlFile, "%s", text.c_str());
}

std::string indent(const Reader *r) { return std::string(static_cast<size_t>(r->depth < 30 ? (r->depth > 0 ? r->depth : 0) : 30), ' '); }

// "<local" or "<prefix:local(namespace uri)" (after "</" for an end tag).
void tagName(std::string &out, const XmlName &n) {
    if (n.uri.empty()) {
        out.append(n.local);
        return;
    }
    out.append(n.prefix);
    out += ':';
    out.append(n.local);
    out += "(namespace ";
    out.append(n.uri);
    out += ')';
}

void XMLCALL onStart(void *ud, const XML_Char *name, const XML_Char **atts) {
    auto *r = static_cast<Reader *>(ud);
    const XmlName tag = splitName(name);
    if (r->log) {
        std::string line = indent(r) + "<";
        tagName(line, tag);
        for (int i = 0; atts[i]; i += 2) {
            const XmlName an = splitName(atts[i]);
            line += ' ';
            if (!an.prefix.empty()) {
                line.append(an.prefix);
                line += ':';
            }
            line.append(an.local);
            line += "='";
            line.append(firstChars(atts[i + 1], 32));
            line += '\'';
        }
        line += '>';
        if (line.size() > kTraceLine) {
            size_t cut = kTraceLine;
            while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) cut--;
            line.resize(cut);
        }
        traceLine(r, 8101, line);
    }
    r->depth++;
    if (tag.local == "subroutine") {
        for (int i = 0; atts[i]; i += 2) {
            const std::string_view a = localName(atts[i]);
            const std::string_view v(atts[i + 1]);
            if (v.empty()) continue;
            if (a == "kind") r->w->kind = std::string(v.substr(0, 31));
            else if (a == "description") r->w->description = std::string(v.substr(0, 255));
        }
    } else if (tag.local == "qorcode") {
        r->inSource = true;
        r->sawSource = true;
    }
}

void XMLCALL onEnd(void *ud, const XML_Char *name) {
    auto *r = static_cast<Reader *>(ud);
    const XmlName tag = splitName(name);
    r->depth--;
    if (tag.local == "qorcode") r->inSource = false;
    if (r->log) {
        std::string line = indent(r) + "</";
        tagName(line, tag);
        line += '>';
        traceLine(r, 8103, line);
    }
}

void XMLCALL onText(void *ud, const XML_Char *s, int len) {
    auto *r = static_cast<Reader *>(ud);
    if (len <= 0) return;
    if (r->inSource) r->source.append(s, static_cast<size_t>(len));
    if (r->log) {
        const std::string_view text(s, static_cast<size_t>(len));
        if (text.find_first_not_of(" \t\r\n") != std::string_view::npos) traceLine(r, 8102, indent(r) + std::string(text));
    }
}

// Reads the client's document: kind, description and source; false with
// the parser's message in *why when it is not well formed.  With trace,
// the element tree goes to the component's logger as it is read.
bool readDocument(Work *w, const char *xml, std::string *why, bool trace) {
    XML_Parser p = XML_ParserCreateNS(nullptr, '\x1f');
    if (!p) {
        *why = "Out of memory";
        return false;
    }
    Reader r{w, false, false, {}};
    if (trace && w->monitor) {
        QKQivLogger *lg = w->monitor->logger(w->monitor, "App.DRAVOC");
        if (lg && w->monitor->takes(w->monitor, lg, kTraceLevel)) {
            r.m = w->monitor;
            r.log = lg;
        }
    }
    XML_SetReturnNSTriplet(p, 1);
    XML_SetUserData(p, &r);
    XML_SetElementHandler(p, onStart, onEnd);
    XML_SetCharacterDataHandler(p, onText);
    const bool ok = XML_Parse(p, xml, static_cast<int>(std::strlen(xml)), 1) == XML_STATUS_OK;
    if (!ok) {
        *why = std::string(XML_ErrorString(XML_GetErrorCode(p))) + " (line " +
               std::to_string(XML_GetCurrentLineNumber(p)) + ", column " +
               std::to_string(XML_GetCurrentColumnNumber(p)) + ")";
    } else {
        w->source = r.source;
    }
    XML_ParserFree(p);
    return ok;
}

// ---- the compile pass ----------------------------------------------------------
//
// A compiler of "quelix" of its own per pass: the source pushed a line at a
// time and parsed; its messages go to a journal that keeps them as the
// parse messages; the subroutine it defined gives name, description, group,
// arguments and return.

template <class F> F word(QKCMP *obj, int w) { return reinterpret_cast<F>(obj->api[w - QKCMP_W_API]); }

struct MsgJournal {
    QKJournal pub;
    QKJournal *render;   // the kernel journal that renders the texts
    std::string *out;
    int errors;          // lines of level 4
};

void keepLine(MsgJournal *j, const QKChar *text, size_t n) {
    for (size_t i = 0; i < n; i++) {
        const char32_t c = static_cast<char32_t>(text[i]);
        if (c < 0x80) {
            *j->out += static_cast<char>(c);
        } else if (c < 0x800) {
            *j->out += static_cast<char>(0xC0 | (c >> 6));
            *j->out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *j->out += static_cast<char>(0xE0 | (c >> 12));
            *j->out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *j->out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *j->out += static_cast<char>(0xF0 | (c >> 18));
            *j->out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *j->out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *j->out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    *j->out += '\n';
}

QKStatus jMessage(QKJournal *jnl, int level, const QKChar *fmt, size_t fmtlen, va_list ap) {
    auto *j = reinterpret_cast<MsgJournal *>(jnl);
    QKChar buf[2048];
    size_t n = 0;
    if (j->render->messageToBuf(j->render, fmt, fmtlen, buf, 2047, &n, ap) != 0) return 0;
    if (level >= 4) j->errors++;
    keepLine(j, buf, n < 2047 ? n : 2047);
    return 0;
}

QKStatus jStatus(QKJournal *jnl, int level, QKStatus code, va_list ap) {
    auto *j = reinterpret_cast<MsgJournal *>(jnl);
    QKChar buf[2048];
    size_t n = 0;
    if (j->render->statusToBuf(j->render, code, buf, 2047, &n, ap) != 0) return 0;
    if (level >= 4) j->errors++;
    keepLine(j, buf, n < 2047 ? n : 2047);
    return 0;
}

QKStatus jMessageToBuf(QKJournal *jnl, const QKChar *fmt, size_t fmtlen, QKChar *buf, size_t room, size_t *written,
                       va_list ap) {
    auto *j = reinterpret_cast<MsgJournal *>(jnl);
    return j->render->messageToBuf(j->render, fmt, fmtlen, buf, room, written, ap);
}
QKStatus jStatusToBuf(QKJournal *jnl, QKStatus code, QKChar *buf, size_t room, size_t *written, va_list ap) {
    auto *j = reinterpret_cast<MsgJournal *>(jnl);
    return j->render->statusToBuf(j->render, code, buf, room, written, ap);
}
QKLocale *jLocale(QKJournal *jnl) {
    auto *j = reinterpret_cast<MsgJournal *>(jnl);
    return j->render->getLocale(j->render);
}
void jDestroy(QKJournal *) {}

Work::Variable variableOf(const CMPSYM *a) {
    const bool out = (a->flag3 & SYM_F3_OUTARGS) != 0;
    std::string type;
    if (a->type == 'c') type = a->size > 0 ? "char" + std::to_string(a->size) : "char";
    else type = "num";
    if (a->kind == 'a' || a->kind == 'm') {
        // The element count when the declaration gives every dimension:
        // a[3] as [3], m[2,2] as [4], a[*] as [].
        uint64_t n = 0;
        if (a->value && a->kind == 'a') {
            const auto *d = static_cast<const CMPARRAY *>(a->value);
            n = d->n;
            for (int i = 0; i < d->ndim && i < 6; i++)
                if (d->dim[i] == 0) n = 0;
        } else if (a->value) {
            const auto *d = static_cast<const CMPMAT *>(a->value);
            n = d->starmask || d->ndim < 1 ? 0 : 1;
            for (int i = 0; i < d->ndim && i < 6 && n; i++) n *= d->dim[i];
        }
        type += n > 0 ? "[" + std::to_string(n) + "]" : "[]";
    }
    return {std::string(a->name ? a->name : "", a->namelen), out ? "output" : "input", type};
}

void compilePass(Work *w) {
    w->syntax = 0;
    w->compiled = false;
    w->variables.clear();
    w->returnType.clear();
    QKHandle *h = mcn_khandle;
    if (!h || w->source.empty()) return;
    auto *q = static_cast<QUELIXIFACE *>(h->loadExtension(h, reinterpret_cast<const QKChar *>(U"quelix"), 6, nullptr));
    if (!q || !q->initializeQKCmp) {
        if (q) q->hdr.release(q);
        w->error = "The compiler cannot be set up.";
        return;
    }
    QKJournal *render = h->createJournal ? h->createJournal(h, nullptr, nullptr, reinterpret_cast<const QKChar *>(U"DRAVOC parse messages")) : nullptr;
    MsgJournal jnl{};
    jnl.pub.destroy = jDestroy;
    jnl.pub.messageToBuf = jMessageToBuf;
    jnl.pub.messageToJnl = jMessage;
    jnl.pub.statusToBuf = jStatusToBuf;
    jnl.pub.statusToJnl = jStatus;
    jnl.pub.getLocale = jLocale;
    jnl.render = render;
    jnl.out = &w->parsemsg;
    QKCMPINIT init{};
    init.errjnl = render ? &jnl.pub : nullptr;
    init.nthreads = 1;
    QKCMP *c = q->initializeQKCmp(q, &init);
    if (!c) {
        w->error = "The compiler cannot be set up.";
    } else {
        auto push = word<int (*)(QKCMP *, const char *, int)>(c, QKCMPW_qkcmp_push);
        // Each push is one line of the messages, the first numbered -2:
        // three empty lines go first, so that a message names the client's
        // own line (line 1 of the document's source is line 1).
        for (int k = 0; k < 3; k++) push(c, "\n", 1);
        // A line at a time, each with its line feed; the last line without
        // one still goes, as it is: the end of the source is where the
        // client's text ends (a line feed added to it moved a message about
        // the end to the start of a line the client never wrote).
        std::string line;
        for (size_t from = 0; from < w->source.size();) {
            size_t nl = w->source.find('\n', from);
            const bool fed = nl != std::string::npos;
            if (!fed) nl = w->source.size();
            line.assign(w->source, from, nl - from);
            if (fed) line += '\n';
            push(c, line.data(), static_cast<int>(line.size()));
            from = nl + 1;
        }
        const int rc = word<int (*)(QKCMP *)>(c, QKCMPW_qkcmp_pars)(c);
        w->syntax = rc > 0 ? rc : jnl.errors > 0 ? 1 : 0;
        GCMP *g = c->gcmp;
        auto *t = g ? static_cast<CMPFUNCTAB *>(g->funcs) : nullptr;
        CMPFUNC *f = nullptr;
        // The subroutine the source defined last (the list is newest first).
        for (CMPFUNC *x = t ? t->head : nullptr; x && !f; x = x->next)
            if (x->flags1 & CMPFN_F1_DEFINED) f = x;
        if (f && w->syntax == 0) {
            w->compiled = true;
            w->name.assign(f->name ? f->name : "", static_cast<size_t>(f->namelen));
            w->description.assign(f->label.text ? f->label.text : "", static_cast<size_t>(f->label.len > 0 ? f->label.len : 0));
            std::string group(f->group, strnlen(f->group, sizeof f->group));
            while (!group.empty() && group.back() == ' ') group.pop_back();
            if (!group.empty()) w->kind = group;
            for (int64_t i = 0; i < f->params.count; i++)
                w->variables.push_back(variableOf(static_cast<CMPSYM *>(f->params.items[i])));
            if (!f->result) w->returnType = "void";
            else if (f->result->type == 'c') w->returnType = "char";
            else if (f->result->type == 'n') w->returnType = "num";
        }
        q->terminateQKCmp(q, c);
    }
    if (render) render->destroy(render);
    q->hdr.release(q);
}

const char *answer(Work *w, int64_t *len) {
    *len = static_cast<int64_t>(w->doc.size());
    return w->doc.c_str();
}

// Reads the client's document and compiles its source: true when the
// document was read.
bool readAndCompile(Work *w, const char *xml) {
    if (!*xml) return false;
    w->source.clear();
    w->error.clear();
    w->parsemsg.clear();
    w->compiled = false;
    std::string why;
    if (!readDocument(w, xml, &why, true)) {
        w->error = "Improper XML code: " + why;
        return false;
    }
    compilePass(w);
    return true;
}

}  // namespace
std::string declaredKind(Work *w);
namespace {

// GetEntry's reading: the current target from the names, the source of
// the entry's CMPSUB entry, compiled.  false when the name is not of three
// parts (nothing else is set then).
bool readEntry(Work *w, const char *name, const char *package) {
    std::string libcat, entry;
    if (!split3(name, libcat, entry)) {
        w->error = std::string("Invalid Entryname: '") + (name ? name : "") +
                   "'. Entryname must be of form 'libname.catalog.entry'.";
        return false;
    }
    w->libcat = libcat;
    w->entry = entry;
    if (package && *package) w->package = std::string(package).substr(0, 32);
    // The four-level name whole: 8 + 32 + 32 + 8 characters fit.
    const std::string full = libcat + "." + entry + ".CMPSUB";
    std::string why;
    if (!readEntrySource(libcat, entry, &w->source, &why)) {
        w->error = "Unable to read " + full + ". " + why;
        return true;
    }
    compilePass(w);
    if (w->compiled && w->kind.empty() && !w->package.empty()) w->kind = declaredKind(w);
    return true;
}

}  // namespace

Work *workNew(QKQivMonitor *m) {
    auto *w = new (std::nothrow) Work;
    if (w) w->monitor = m;
    return w;
}

void workFree(Work *w) { delete w; }

const char *workNewEntry(Work *w, const char *package, int64_t *len) {
    try {
        clear(w);
        std::string libcat, pkg;
        if (split3(package, libcat, pkg)) {
            w->libcat = libcat;
            w->package = pkg;
        } else {
            w->error = std::string("Invalid package name: '") + (package ? package : "") +
                       "'. Package name must be of form 'libname.catalog.package'.";
        }
        subroutineXml(w);
        return answer(w, len);
    } catch (const std::bad_alloc &) {
        *len = 0;
        return nullptr;
    }
}

const char *workCheckEntry(Work *w, const char *xml, int64_t *len) {
    try {
        readAndCompile(w, xml);
        subroutineXml(w);
        return answer(w, len);
    } catch (const std::bad_alloc &) {
        *len = 0;
        return nullptr;
    }
}

const char *workSaveEntry(Work *w, const char *xml, int64_t *len) {
    try {
        if (readAndCompile(w, xml) && !w->source.empty() && w->syntax == 0) {
            if (!w->compiled) {
                w->error = "Cannot save '" + w->entry + "' due to syntax error.";
            } else if (w->package.empty() || w->libcat.empty()) {
                w->error = "Cannot save '" + w->entry + "' without PKG name.";
            } else {
                std::string entry;
                if (storeSubroutine(w->libcat, w->package, w->source, w->kind, &entry, &w->error)) w->entry = entry;
            }
        }
        subroutineXml(w);
        return answer(w, len);
    } catch (const std::bad_alloc &) {
        *len = 0;
        return nullptr;
    }
}

const char *workGetEntry(Work *w, const char *name, const char *package, int64_t *len) {
    try {
        clear(w);
        readEntry(w, name, package);
        subroutineXml(w);
        return answer(w, len);
    } catch (const std::bad_alloc &) {
        *len = 0;
        return nullptr;
    }
}

const char *workDeleteEntry(Work *w, const char *name, const char *package, int64_t *len) {
    try {
        clear(w);
        if (readEntry(w, name, package)) {
            // An entry that cannot be read (damaged, hidden) can still be
            // removed: only the removal's own failure is reported.
            w->error.clear();
            if (w->package.empty())
                w->error = "Cannot delete '" + w->entry + "' without PKG name.";
            else
                dropSubroutine(w->libcat, w->package, w->entry, &w->error);
        }
        mcnxml::Writer x;
        errorXml(x, w);
        w->doc = x.finish();
        if (!x.ok()) throw std::bad_alloc();
        return answer(w, len);
    } catch (const std::bad_alloc &) {
        *len = 0;
        return nullptr;
    }
}

namespace {

// The function manager's document context, obtained once.
QKXmlContext *docContext(Work *w) {
    if (w->docs) return w->docs;
    static const McnShortName kName{6, "CMPQIV"};
    char result[16] = {};
    if (mcn_bindfuncmgr("N", "N", 0, 0, 0, 1, 0x4FF, &kName, 1, result) != 0) return nullptr;
    hostSvc72_107();
    auto *doc = reinterpret_cast<QKXmlContext *>(hostSvc72_107());
    if (!doc) return nullptr;
    hostXmlFree(doc);
    return w->docs = doc;
}

std::string textOf(QKXmlItem *item, const char *name) {
    const char *t = nullptr;
    int64_t n = 0;
    if (hostXmlGetText(item, name, static_cast<int64_t>(std::strlen(name)), 1, 1, &t, &n, "", int64_t{0}) != 0 || !t || n <= 0)
        return {};
    return std::string(t, static_cast<size_t>(n));
}

int flagOf(QKXmlItem *item, const char *name, int dflt) {
    int16_t v = 0, d = static_cast<int16_t>(dflt);
    if (hostXmlGetFlag(item, name, static_cast<int64_t>(std::strlen(name)), 1, 1, &v, &d) != 0) return dflt;
    return v;
}

int intOf(QKXmlItem *item, const char *name, int dflt) {
    int32_t v = 0, d = dflt;
    if (hostXmlGetInt(item, name, static_cast<int64_t>(std::strlen(name)), 1, 1, &v, &d) != 0) return dflt;
    return v;
}

// One routine's subroutine element of a package document; false when its
// declaration lacks what the element needs (nothing is written then).
bool routineXml(Work *w, QKXmlContext *doc, const QKXmlMember &m, mcnxml::Writer &x) {
    auto *f = reinterpret_cast<QKXmlItem *>(hostXmlRoot(m.id, doc));
    if (!f || m.nameLen < 1) return false;
    std::string entry = textOf(f, "EntryNme");
    while (!entry.empty() && entry.back() == ' ') entry.pop_back();
    int64_t argsId = 0;
    if (entry.empty() || hostXmlGetChild(f, "Args", int64_t{4}, 1, 1, &argsId, nullptr) != 0) return false;
    auto *args = reinterpret_cast<QKXmlItem *>(hostXmlRoot(argsId, doc));
    if (!args) return false;
    std::string group = textOf(f, "fncgroup");
    while (!group.empty() && group.back() == ' ') group.pop_back();
    // The arguments first: a routine whose argument list cannot be read
    // writes no element.
    struct Arg {
        std::string name, type, iotype;
    };
    std::vector<Arg> list;
    int64_t n = 0;
    hostSvc241_110(args, &n);
    for (int64_t k = 1; k <= n; k++) {
        QKXmlMember am{};
        if (hostSvc241_83(args, k, &am) != 0 || am.nameLen < 1) return false;
        auto *a = reinterpret_cast<QKXmlItem *>(hostXmlRoot(am.id, doc));
        const int type = a ? flagOf(a, "TYPE", 'n') : 'n';
        const int kind = a ? flagOf(a, "kind", 'v') : 'v';
        std::string t = type == 'c' ? "CHAR" : "NUM";
        if (kind == 'a' || kind == 'm') {
            const int d1 = a ? intOf(a, "DIM1", 0) : 0, d2 = a ? intOf(a, "DIM2", 0) : 0;
            if (d2 != 0) t += "[" + std::to_string(d1) + "," + std::to_string(d2) + "]";
            else if (d1 != 0) t += "[" + std::to_string(d1) + "]";
            else t += "[*]";
        }
        const int flag2 = a ? flagOf(a, "flag2", 0) : 0;
        list.push_back({std::string(am.name, static_cast<size_t>(am.nameLen)), t, (flag2 & 8) ? "output" : "input"});
    }
    x.start("subroutine");
    x.attribute("name", std::string_view(m.name, static_cast<size_t>(m.nameLen)));
    x.attribute("id", w->libcat + "." + entry);
    x.attribute("kind", group);
    x.attribute("description", textOf(f, "Label"));
    x.attribute("isEditable", w->editable ? "true" : "false");
    for (const Arg &a : list) {
        x.start("variable");
        x.attribute("name", a.name);
        x.attribute("type", a.type);
        x.attribute("IOType", a.iotype);
        x.end();
    }
    const int ret = intOf(f, "rettype", 2);
    x.start("return");
    x.attribute("type", ret == 2 ? "num" : ret == 3 ? "char" : "void");
    x.end();
    x.endFull();
    return true;
}

// Reads the package's FUNDCL entry and hands each routine of it, in its
// order, to each (context, member): false from each ends the reading.
// false when the catalog, the entry or the document cannot be read (*why:
// the error text of the package document) or each ended it.
template <class Each>
bool readRoutines(Work *w, Each each, std::string *why) {
    const size_t dot = w->libcat.find('.');
    const std::string lib = w->libcat.substr(0, dot), cat = w->libcat.substr(dot + 1);
    QKCatOpenReq creq{lib.c_str(), cat.c_str(), static_cast<int64_t>(cat.size()), QKCAT_OPEN_READ, 0};
    QKCatalog *h = nullptr;
    if (intptr_t st = hostSvc48_142(&creq, &h); st != 0 || !h) {
        *why = "Unable to open catalog '" + w->libcat + "': " + kernelStatusText(st);
        return false;
    }
    QKCatEntryReq ereq{};
    ereq.catalog = h;
    ereq.name = w->package.c_str();
    ereq.nameLen = static_cast<int64_t>(w->package.size());
    std::memcpy(ereq.type, "FUNDCL  ", 8);
    ereq.mode = QKCAT_ENTRY_READ;
    ereq.reserved = -1;
    QKCatEntry *entry = nullptr;
    if (intptr_t st = hostSvc48_132(&ereq, &entry); st != 0 || !entry) {
        *why = "Unable to open package entry '" + w->libcat + "." + w->package + "': " + kernelStatusText(st);
        hostCatClose(h, 0);
        return false;
    }
    bool ok = false;
    QKXmlContext *doc = docContext(w);
    QKXmlItem *root = nullptr;
    const int64_t rootId = doc ? hostXmlOpen(&root, doc, QKXML_MODE_DOCUMENT) : 0;
    if (rootId && root) {
        QKXmlParseWork work{};
        if (hostXmlParse(&work, static_cast<int64_t>(sizeof work), rootId, entry, nullptr, int64_t{0}, doc) == 0) {
            int64_t funcsId = 0;
            hostXmlGetChild(root, "funcs", int64_t{5}, 1, 1, &funcsId, nullptr);
            auto *funcs = reinterpret_cast<QKXmlItem *>(hostXmlRoot(funcsId, doc));
            int64_t count = 0;
            if (funcs && hostSvc241_110(funcs, &count) == 0) {
                ok = true;
                for (int64_t i = 1; i <= count && ok; i++) {
                    QKXmlMember m{};
                    ok = hostSvc241_83(funcs, i, &m) == 0 && m.kind == 'L' && each(doc, m);
                }
            }
        }
        hostSvc241_61(root, 1, nullptr);
    }
    if (!ok) *why = "Error reading package entry '" + w->libcat + "." + w->package + "'.";
    hostSvc48_37(entry, 0);
    hostCatClose(h, 0);
    return ok;
}

// The routines of the package's FUNDCL entry, in its order.
void listRoutines(Work *w, mcnxml::Writer &x) {
    std::string why;
    if (!readRoutines(w, [w, &x](QKXmlContext *doc, const QKXmlMember &m) { return routineXml(w, doc, m, x); }, &why))
        w->error = why;
}

}  // namespace

// The group the package declares for the subroutine of the current entry
// (its stored body keeps none), or empty.
std::string declaredKind(Work *w) {
    std::string kind;
    std::string why;
    auto upper = [](std::string s) {
        for (char &c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return s;
    };
    const std::string want = upper(w->entry);
    readRoutines(w, [&](QKXmlContext *doc, const QKXmlMember &m) {
        auto *f = reinterpret_cast<QKXmlItem *>(hostXmlRoot(m.id, doc));
        if (!f) return true;
        std::string e = textOf(f, "EntryNme");
        while (!e.empty() && e.back() == ' ') e.pop_back();
        if (upper(e) != want) return true;
        kind = textOf(f, "fncgroup");
        while (!kind.empty() && kind.back() == ' ') kind.pop_back();
        return false;
    }, &why);
    return kind;
}

namespace {

const char *packageDocument(Work *w, const char *package, int64_t *len, bool list) {
    try {
        clear(w);
        w->editable = true;
        // The package's start tag keeps the form its clients know: two
        // blanks before isEditable, a blank before the ">" without it.
        mcnxml::Writer x;
        x.raw("<package id=\"" + mcnxml::attribute_text(package ? package : "") + "\" ");
        std::string libcat, pkg;
        if (split3(package, libcat, pkg)) {
            w->libcat = libcat;
            w->package = pkg;
            w->editable = updatable(libcat);
            x.raw(w->editable ? " isEditable=\"true\">" : " isEditable=\"false\">");
            if (list) listRoutines(w, x);
        } else {
            x.raw(">");
            w->error = std::string("Invalid Package entry name: '") + (package ? package : "") +
                       "'. Package entry name must be of form 'libname.catalog.pkg'.";
        }
        errorXml(x, w);
        x.raw("</package>");
        w->doc = x.finish();
        if (!x.ok()) throw std::bad_alloc();
        return answer(w, len);
    } catch (const std::bad_alloc &) {
        *len = 0;
        return nullptr;
    }
}

}  // namespace

const char *workGetPackage(Work *w, const char *package, int64_t *len) { return packageDocument(w, package, len, true); }
const char *workNewPackage(Work *w, const char *package, int64_t *len) { return packageDocument(w, package, len, false); }

}  // namespace dravoc
