// Metadata scoring: the requests to the metadata repository and the walk
// over their XML replies, which fills the mining-result records (cmpzeb.h).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "modules/common/mcn.h"
#include "modules/common/mcnxmlwriter.h"
#include "modules/morvane/zund/cmpzebint.h"
#include "modules/morvane/mcnhost.h"

namespace {

// The kTpl numbers name texts that hostMsgToBuf formats into the request buffer, while the kMsg
// numbers are issued through zeb::msg. Both kinds belong to group 167.
enum : int {
    kMsgNoConn = 6009, kMsgNoRepo = 6010, kMsgRequest = 6011, kMsgNoTableId = 6018, kMsgWalkNoMem = 6019,
    kTplSource = 6500, kTplAll = 6503, kTplByName = 6504,
};
enum : int { kNone = 0, kObjects = 1, kMetadata = 2, kOptions = 3 };
// These values share one field with the mode, because substate starts as the mode. A walk in mode
// 1 therefore starts outside sources, targets and source code, and a walk in mode 5 may take a
// TextStore at once.
enum : int { kSources = 2, kTargets = 3, kSourceCode = 4 };

// The cast relies on handlers being the first member of CMPZEBXML. If another member were put
// before it, the callbacks would work on a wrong address.
CMPZEBXML *of(QKXmlHandlers *h) { return reinterpret_cast<CMPZEBXML *>(h); }

// Compares the local name alone, byte for byte, so a prefix or namespace makes no difference but
// letter case does.
bool is(const QKXmlName *n, std::string_view want) { return std::string_view(n->local, n->locallen) == want; }

// An attribute's value by exact name, or null.
const QKXmlAttr *attr(const QKXmlAttr *attrs, size_t n, std::string_view name) {
    for (size_t i = 0; i < n; i++)
        if (std::string_view(attrs[i].name, attrs[i].namelen) == name) return &attrs[i];
    return nullptr;
}
// An absent attribute and an empty one both give an empty view. A caller that must tell them apart
// tests the pointer from attr() first, as relationalTable does.
std::string_view value(const QKXmlAttr *a) { return a ? std::string_view(a->value, a->valuelen) : std::string_view(); }

// An identifier: exactly 17 characters that can stand in a request
// (letters, digits, '.', '_', '$'); anything else is no identifier.
bool isId(std::string_view v) {
    // The length test comes first, so a value of 16 or 18 characters fails whatever it holds.
    // Quotes are outside the permitted set, which lets cmpzeb_folderpath set an identifier between
    // quotes without escaping it.
    if (v.size() != CMPZEB_IDLEN) return false;
    for (char c : v)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '$'))
            return false;
    return true;
}

// An identifier field: the value, or 17 blanks when it is no identifier.
void setId(char *field, std::string_view v) {
    // Writes CMPZEB_IDLEN + 1 bytes in both cases, so the field needs room for 18. An empty view
    // is the way to blank a field.
    if (isId(v)) std::memcpy(field, v.data(), CMPZEB_IDLEN);
    else std::memset(field, ' ', CMPZEB_IDLEN);
    field[CMPZEB_IDLEN] = 0;
}

// An empty value is a success that leaves a null text of length 0; false means that the pool gave
// no memory. For "abc" the length is 3 and cap is 4, because cap counts the ending zero.
bool setText(QKPool *pool, CMPZEBTEXT &t, std::string_view v) {
    t = CMPZEBTEXT{};
    if (v.empty()) return true;
    if (!(t.text = zeb::pooltext(pool, v))) return false;
    t.len = static_cast<int64_t>(v.size());
    t.cap = t.len + 1;
    return true;
}

// Stops the indentation at 30 blanks so that deep nesting leaves room for the element in a trace
// line.
int indent(const CMPZEBXML *x) { return std::min(x->depth, 30); }

// Attribute values are cut to 32 bytes and the line to 255, which fits the buffer of zeb::trace.
// The line is passed as an argument of "%s", so a percent sign in the reply is not taken as a
// format.
void traceTag(CMPZEBXML *x, const QKXmlName *n, const QKXmlAttr *attrs, size_t nattrs, bool end) {
    std::string line(static_cast<size_t>(indent(x)), ' ');
    line += end ? "</" : "<";
    if (n->prefixlen) line.append(n->prefix, n->prefixlen).append(":");
    line.append(n->local, n->locallen);
    if (n->urilen) line.append("(namespace ").append(n->uri, n->urilen).append(")");
    for (size_t i = 0; i < nattrs && !end; i++) {
        line.append(" ").append(attrs[i].name, attrs[i].namelen).append("='");
        line.append(attrs[i].value, std::min<size_t>(attrs[i].valuelen, 32)).append("'");
    }
    line += ">";
    if (line.size() > 255) line.resize(255);
    zeb::trace("%s", line.c_str());
}

// Issues the message once per walk: cmpzeb_parse clears the flag at its start and turns it into a
// return value of 1 at its end. The walk itself goes on after the failure.
void outOfMemory(CMPZEBXML *x) {
    if (!x->error) zeb::msg(kMsgWalkNoMem);
    x->error = 1;
}

void miningResult(CMPZEBXML *x, const QKXmlAttr *attrs, size_t n) {
    CMPZEBSTATE *s = x->state;
    // In mode 6 with a record given, the element refreshes that record's stamp and adds nothing to
    // the list.
    if (x->mode == 6 && x->cur) {
        if (!setText(s->pool, x->cur->stamp, value(attr(attrs, n, "MetadataUpdated")))) outOfMemory(x);
        return;
    }
    if (x->section != kObjects && x->section != kMetadata) return;
    // Cleared before the identifier is checked, so that the tables, columns and texts inside a
    // refused result are not added to the result before it.
    x->cur = nullptr;
    const std::string_view id = value(attr(attrs, n, "Id"));
    if (!isId(id)) return;
    const QKXmlAttr *desc = attr(attrs, n, "Desc");
    if (!desc) desc = attr(attrs, n, "Description");
    // The pool memory arrives zero-filled, so the next pointer, the column lists and the column
    // counts need no setting here.
    auto *r = static_cast<CMPZEBRESULT *>(zeb::poolalloc(s->pool, sizeof(CMPZEBRESULT)));
    if (!r || !setText(s->pool, r->name, value(attr(attrs, n, "Name"))) ||
        !setText(s->pool, r->stamp, value(attr(attrs, n, "MetadataUpdated"))) ||
        !setText(s->pool, r->desc, value(desc))) {
        outOfMemory(x);
        return;
    }
    setId(r->id, id);
    setId(r->textstore, {});
    setId(r->intable, {});
    setId(r->outtable, {});
    // The record is linked after all its texts were copied, so a memory failure leaves no
    // half-filled record in the list. cmpzeb_query compares the count to see whether a request
    // brought anything.
    if (s->tail) s->tail->next = r;
    else s->head = r;
    s->tail = r;
    s->count++;
    x->cur = r;
    // A mining result's sections are its own: none is open yet.
    x->substate = x->mode;
    if (x->trace & 3)
        zeb::trace("%*s<MiningResult Id='%.*s' Name='%.*s'>", indent(x), "", CMPZEB_IDLEN, r->id,
                   static_cast<int>(r->name.len), r->name.text ? r->name.text : "");
}

// Expects a current result, which cmpzeb_xmlstart has checked. An empty StoredText still sets the
// identifier but leaves the source as it was.
void textStore(CMPZEBXML *x, const QKXmlAttr *attrs, size_t n) {
    CMPZEBRESULT *r = x->cur;
    setId(r->textstore, value(attr(attrs, n, "Id")));
    const std::string_view text = value(attr(attrs, n, "StoredText"));
    if (text.empty()) return;
    // Traces one statement per line by cutting after each semicolon: "a;b;c" gives "a;", "b;" and
    // "c". This is the text before cmpzeb_cleantext shortens it.
    if (x->trace & 2) {
        zeb::trace("<StoredText= ");
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find(';', at);
            end = end == std::string_view::npos ? text.size() : end + 1;
            zeb::trace("  %.*s", static_cast<int>(end - at), text.data() + at);
            at = end;
        }
        zeb::trace(">");
    }
    // cmpzeb_cleantext copies nothing; it gives an offset and a length within the attribute value.
    // The copy is needed because the record outlives the reply. A length of 0 still yields an
    // empty text, not a null one.
    int64_t off = 0, len = 0;
    cmpzeb_cleantext(text.data(), static_cast<int64_t>(text.size()), &off, &len);
    char *p = zeb::pooltext(x->state->pool, text.substr(static_cast<size_t>(off), static_cast<size_t>(len)));
    if (!p) {
        outOfMemory(x);
        return;
    }
    r->source = p;
    r->sourcelen = len;
}

void relationalTable(CMPZEBXML *x, const QKXmlAttr *attrs, size_t n) {
    CMPZEBRESULT *r = x->cur;
    // A missing Id is reported with the name of the mining result and changes nothing. An Id that
    // is present but malformed gives 17 blanks without a message.
    const QKXmlAttr *id = attr(attrs, n, "Id");
    if (!id) {
        zeb::msg(kMsgNoTableId, {{r->name.text ? r->name.text : "", static_cast<size_t>(r->name.len)}});
        return;
    }
    // The caller lets through sources and targets alone, so the other case here means targets. A
    // second table in the same section replaces the identifier of the first.
    char *field = x->substate == kSources ? r->intable : r->outtable;
    setId(field, value(id));
    if (x->trace & 2)
        zeb::trace("%*s<%s Id='%.*s'>", indent(x), "",
                   x->substate == kSources ? "TransformationSources" : "TransformationTargets", CMPZEB_IDLEN, field);
}

void column(CMPZEBXML *x, const QKXmlAttr *attrs, size_t n) {
    CMPZEBRESULT *r = x->cur;
    const std::string_view name = value(attr(attrs, n, "Name"));
    // A column without a name is skipped, so it does not count in nin or nout either.
    if (name.empty()) return;
    auto *c = static_cast<CMPZEBCOL *>(zeb::poolalloc(x->state->pool, sizeof(CMPZEBCOL)));
    const QKXmlAttr *desc = attr(attrs, n, "Desc");
    if (!desc) desc = attr(attrs, n, "Description");
    if (!c || !setText(x->state->pool, c->desc, value(desc))) {
        outOfMemory(x);
        return;
    }
    setId(c->id, value(attr(attrs, n, "Id")));
    // A longer name is cut to CMPZEB_COLNAME bytes. Readers should go by namelen, as the trace
    // below does.
    c->namelen = static_cast<int32_t>(std::min<size_t>(name.size(), CMPZEB_COLNAME));
    std::memcpy(c->name, name.data(), static_cast<size_t>(c->namelen));
    const std::string_view type = value(attr(attrs, n, "QORColumnType"));
    // A missing type counts as numeric, and a type that starts with anything but a capital N
    // counts as character.
    c->ischar = !type.empty() && type[0] != 'N';
    // Copied into a string because strtol needs an ending zero, while an attribute value is given
    // by pointer and length.
    const std::string len(value(attr(attrs, n, "ColumnLength")));
    char *end = nullptr;
    const long v = std::strtol(len.c_str(), &end, 10);
    // Numeric columns get length 8 whatever the attribute says. For a character column "200" gives
    // 200, while "0", "40000" or text without a leading number gives 0.
    c->length = c->ischar ? (end != len.c_str() && v > 0 && v <= 32767 ? static_cast<int32_t>(v) : 0) : 8;
    // Pointers to the head and tail let one append serve both lists. Columns keep the order of the
    // reply.
    CMPZEBCOL **head = x->substate == kSources ? &r->inhead : &r->outhead;
    CMPZEBCOL **tail = x->substate == kSources ? &r->intail : &r->outtail;
    if (*tail) (*tail)->next = c;
    else *head = c;
    *tail = c;
    (x->substate == kSources ? r->nin : r->nout)++;
    if (x->trace & 2)
        zeb::trace("%*s<Column Id='%.*s' Name='%.*s' ColumnLength=%d ColumnType=%d>", indent(x), "", CMPZEB_IDLEN,
                   c->id, c->namelen, c->name, c->length, c->ischar);
}

}  // namespace

namespace zeb {

// Makes no connection itself: cmpzeb_connectrec must have filled both conn and repo before.
bool ready(CMPZEBCONN *c) {
    if (!c || !c->p.conn) {
        msg(kMsgNoConn);
        return false;
    }
    if (!c->p.repo) {
        msg(kMsgNoRepo);
        return false;
    }
    return true;
}

int sendRequest(CMPZEBSTATE *s, CMPZEBCONN *c, int64_t len, const char *label, CMPZEBRESULT *cur, int mode) {
    // Also catches a template that could not be formatted. The largest length accepted is 2047,
    // which leaves the last byte of the buffer for the ending zero. No message is issued here.
    if (len <= 0 || len >= static_cast<int64_t>(sizeof s->reqbuf)) return 1;
    s->reqbuf[len] = 0;
    // Cleared for each request so that no reply pointer or length of an earlier one is left when
    // the send operation is missing or fails.
    s->req = CMPZEBREQBLK{};
    s->req.request = s->reqbuf;
    s->req.requestlen = len;
    s->req.one = 1;
    // Slots 30 and 31 belong together: once sending was tried, the request block is handed to done
    // on the failing path as well as on the good one. A missing send operation counts as status 1.
    auto *send = op<CMPZEBREQUESTOP>(c->p.conn, 30);
    auto *done = op<CMPZEBREPLYDONEOP>(c->p.conn, 31);
    Clock clock;
    const intptr_t st = send ? send(c->p.conn, &s->req) : 1;
    if (s->options & 4) clock.report(label, s->req.replylen);
    if (s->options & 3) trace("XPevDoRequest:\n %s", s->reqbuf);
    // A null reply with a length is a failure even when the status is 0. A null reply of length 0
    // goes on and is parsed as an empty text.
    if (st != 0 || (!s->req.reply && s->req.replylen)) {
        msg(kMsgRequest, {{c->p.repository ? c->p.repository : "", static_cast<size_t>(c->p.repositorylen)}});
        if (st != 0) statusReport(st);
        if (done) done(c->p.conn, &s->req);
        return 1;
    }
    // The reply is borrowed until done is called, so the parse has to come first. The records copy
    // what they keep into the pool, and the pointers are cleared afterwards because they would
    // point at a returned reply.
    s->reply = s->req.reply;
    s->replylen = s->req.replylen;
    Clock parse;
    const int rc = cmpzeb_parse(s, cur, mode, s->options & 3);
    if (s->options & 4) parse.report("XMLParsing:MiningResults");
    if (done) done(c->p.conn, &s->req);
    s->reply = nullptr;
    s->replylen = 0;
    return rc;
}

}  // namespace zeb

extern "C" {

// The walk takes its data from attributes, so character data is traced, up to 200 bytes, and
// otherwise ignored.
QKStatus cmpzeb_xmltext(QKXmlHandlers *h, const char *text, size_t len) {
    CMPZEBXML *x = of(h);
    if (x->trace & 1) zeb::trace("%*s%.*s", indent(x), "", static_cast<int>(std::min<size_t>(len, 200)), text);
    return QK_OK;
}

QKStatus cmpzeb_xmlstart(QKXmlHandlers *h, const QKXmlName *name, int empty, const QKXmlAttr *attrs, size_t n) {
    CMPZEBXML *x = of(h);
    if (x->trace & 1) traceTag(x, name, attrs, n, false);
    // Raised after the start tag is traced, while cmpzeb_xmlend lowers it before tracing. Both
    // tags of an element thus get the same indentation.
    x->depth++;
    // Inside Options no element changes the state, so elements there that share names with the
    // data create no records.
    if (x->section != kOptions) {
        if (is(name, "Objects")) {
            if (!empty) x->section = kObjects;
        } else if (is(name, "Metadata")) {
            if (!empty) x->section = kMetadata;
        } else if (is(name, "Options")) {
            // An empty Options element opens nothing that would end.
            if (!empty) x->section = kOptions;
        } else if (is(name, "MiningResult")) {
            miningResult(x, attrs, n);
        } else if (is(name, "SourceCode")) {
            if (x->cur) x->substate = kSourceCode;
        } else if (is(name, "TransformationSources")) {
            x->substate = kSources;
        } else if (is(name, "TransformationTargets")) {
            x->substate = kTargets;
        } else if (is(name, "TextStore")) {
            // Substate 4 means that a SourceCode element was seen in this result. Substate 5 is
            // the starting value of mode 5, where the text is taken without such an element.
            if (x->section != kNone && x->cur && (x->substate == 4 || x->substate == 5)) textStore(x, attrs, n);
        } else if (is(name, "RelationalTable")) {
            // Tables and columns are read in the Objects section alone; a mining result under
            // Metadata gets its own attributes but no columns.
            if (x->section == kObjects && x->cur && (x->substate == kSources || x->substate == kTargets))
                relationalTable(x, attrs, n);
        } else if (is(name, "Column")) {
            if (x->section == kObjects && x->cur && (x->substate == kSources || x->substate == kTargets))
                column(x, attrs, n);
        }
    }
    // An empty element takes its depth back here, since no end call is expected for it.
    if (empty) x->depth--;
    return QK_OK;
}

QKStatus cmpzeb_xmlend(QKXmlHandlers *h, const QKXmlName *name) {
    CMPZEBXML *x = of(h);
    if (x->depth > 0) x->depth--;
    // Sections are not stacked: the end of one returns to none. The current result and its
    // substate stay as they are until a later start element changes them.
    if (is(name, "Objects") || is(name, "Metadata") || is(name, "Options")) x->section = kNone;
    if (x->trace & 1) traceTag(x, name, nullptr, 0, true);
    return QK_OK;
}

// Resets the walk but not the list, so results of several replies add up in one state. A parser
// status comes before a memory failure in the return value, and records linked before a failure
// stay in the list.
int cmpzeb_parse(CMPZEBSTATE *s, CMPZEBRESULT *cur, int mode, int trace) {
    CMPZEBXML *x = s ? s->xml : nullptr;
    if (!x || !x->parser) return 1;
    x->trace = trace;
    x->cur = cur;
    x->mode = mode;
    x->substate = mode;
    x->section = kNone;
    x->depth = 0;
    x->error = 0;
    const QKStatus st = x->parser->parse(x->parser, s->reply ? s->reply : "", static_cast<size_t>(s->replylen));
    if (st != QK_OK) return static_cast<int>(st);
    return x->error ? 1 : 0;
}

CMPZEBRESULT *cmpzeb_results(CMPZEBSTATE *s) { return s ? s->head : nullptr; }

// Turns any failure into 1, whereas cmpzeb_query passes a parse status on unchanged.
int cmpzeb_fetchall(CMPZEBSTATE *s, CMPZEBCONN *c) {
    if (!s || !zeb::ready(c)) return 1;
    const std::string_view id = zeb::repoId(c);
    const int64_t len = hostMsgToBuf(s->reqbuf, static_cast<intptr_t>(sizeof s->reqbuf), zeb::kGroup, kTplAll,
                                     static_cast<int>(id.size()), id.data(), 388);
    return zeb::sendRequest(s, c, len, "XPevDoRequest:MiningResults", nullptr, 1) != 0 ? 1 : 0;
}

// For name M and path "/QOR Folders/A/B" the text is @name='M'][Trees/Tree[@Name='B' and
// @PublicType='Folder']/ParentTree/Tree[@Name='A' and @PublicType='Folder']. It must stand between
// a pair of brackets, as its own are balanced only that way.
int64_t cmpzeb_filter(const char *name, int64_t namelen, const char *path, int64_t pathlen, char *out, int64_t room) {
    std::string f;
    // Doubles each single quote, so O'Neil becomes O''Neil and does not end the quoted value
    // early.
    auto quoted = [&](std::string_view t) {
        for (char ch : t) {
            f += ch;
            if (ch == '\'') f += '\'';
        }
    };
    f += "@name='";
    quoted({name ? name : "", static_cast<size_t>(namelen > 0 ? namelen : 0)});
    f += "'";
    std::string_view p(path ? path : "", static_cast<size_t>(pathlen > 0 ? pathlen : 0));
    // A path that does not begin with a slash is ignored, and the filter then matches by name
    // alone.
    if (!p.empty() && p[0] == '/') {
        constexpr std::string_view kPrefix = "/QOR Folders/";
        // Removes one character less than the prefix, so that "/QOR Folders/A" becomes "/A" and
        // still begins with a slash.
        if (p.size() >= kPrefix.size() && p.substr(0, kPrefix.size()) == kPrefix) p.remove_prefix(kPrefix.size() - 1);
        // Components from the innermost outwards; empty ones are skipped.
        bool first = true;
        size_t end = p.size();
        while (end > 0) {
            // For "/A/B" the first search finds the slash at 2 and gives "B"; the next finds the
            // one at 0 and gives "A". The loop then ends because end is 0.
            const size_t slash = p.rfind('/', end - 1);
            const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
            const std::string_view comp = p.substr(start, end - start);
            if (!comp.empty()) {
                f += first ? "][Trees/Tree[@Name='" : "/ParentTree/Tree[@Name='";
                quoted(comp);
                f += "' and @PublicType='Folder']";
                first = false;
            }
            if (slash == std::string_view::npos) break;
            end = slash;
        }
    }
    // The text and its ending zero must both fit. Otherwise the result is -1 and out is not
    // touched.
    if (static_cast<int64_t>(f.size()) >= room) return -1;
    std::memcpy(out, f.data(), f.size());
    out[f.size()] = 0;
    return static_cast<int64_t>(f.size());
}

int cmpzeb_query(CMPZEBSTATE *s, CMPZEBCONN *c, CMPZEBREQ *list) {
    if (!list) return cmpzeb_fetchall(s, c);
    if (!s || !zeb::ready(c)) return 1;
    const std::string_view id = zeb::repoId(c);
    for (CMPZEBREQ *e = list; e; e = e->next) {
        // Two limits apply: the filter must fit 1400 bytes, and after escaping, which can lengthen
        // it, 1800. That keeps 248 bytes of the request buffer for the rest of the template and
        // the ending zero.
        char filter[1400];
        const int64_t flen = cmpzeb_filter(e->name, e->namelen, e->path, e->pathlen, filter, sizeof filter);
        // The filter stands in an attribute of the request: it is written
        // as the XML writer writes an attribute value.
        const std::string escaped =
            flen < 0 ? std::string() : mcnxml::attribute_text(std::string_view(filter, static_cast<size_t>(flen)));
        const std::string_view what(e->name ? e->name : "", static_cast<size_t>(e->namelen > 0 ? e->namelen : 0));
        if (flen < 0 || escaped.size() > 1800) {
            zeb::msg(kMsgRequest, {what});
            return 1;
        }
        const int64_t len = hostMsgToBuf(s->reqbuf, static_cast<intptr_t>(sizeof s->reqbuf), zeb::kGroup, kTplByName,
                                         static_cast<int>(id.size()), id.data(), 388,
                                         static_cast<int>(escaped.size()), escaped.data());
        // A reply can be well-formed and yet hold no result. Comparing the count before and after
        // finds this, and the request then fails under the wanted name. Results of earlier entries
        // stay in the list.
        const int64_t before = s->count;
        const int rc = zeb::sendRequest(s, c, len, "XPevDoRequest:MiningResults", nullptr, 1);
        if (rc != 0) return rc;
        if (s->count == before) {
            zeb::msg(kMsgRequest, {what});
            return 1;
        }
    }
    return 0;
}

int cmpzeb_folderpath(CMPZEBSTATE *s, const char *id, int64_t idlen, char *buf, int64_t size) {
    CMPZEBCONN *c = s ? s->inuse : nullptr;
    // The checks fail with 1 and no message. The identifier test also keeps quotes out of the
    // query text built below.
    if (!c || !c->p.conn || !c->p.repo || !id || idlen != CMPZEB_IDLEN || !isId({id, CMPZEB_IDLEN}) || !buf || size <= 0)
        return 1;
    char query[128];
    const int qlen = std::snprintf(query, sizeof query,
                                   "wexobj:Tree?*[@PublicType='Folder'][Members/MiningResult[@Id='%.*s']]",
                                   static_cast<int>(idlen), id);
    auto *ask = zeb::op<CMPZEBQUERYOP>(c->p.conn, 62);
    auto *done = zeb::op<CMPZEBQUERYDONEOP>(c->p.conn, 65);
    if (!ask) return 1;
    const std::string_view repo = zeb::repoId(c);
    CMPZEBQUERY *result = nullptr;
    const intptr_t st = ask(c->p.conn, repo.data(), static_cast<int64_t>(repo.size()), query, qlen, 128, &result);
    if (st == 0 && result) {
        // Copies at most size bytes and adds no ending zero. When the query succeeds without a
        // text, buf keeps what the caller put there.
        if (result->text && result->len > 0)
            std::memcpy(buf, result->text, static_cast<size_t>(std::min<int64_t>(size, result->len)));
        // The result belongs to the connection, so it is given back after the copy.
        if (done) done(c->p.conn, result);
    }
    return static_cast<int>(st);
}

void cmpzeb_cleantext(const char *text, int64_t len, int64_t *offset, int64_t *outlen) {
    *offset = 0;
    *outlen = len > 0 ? len : 0;
    // A text of up to four characters cannot hold "PROC " and is returned whole.
    if (!text || len <= 4) return;
    // Folds the letters a to z of the text to capitals, so the word passed in must be written in
    // capitals.
    auto at = [&](int64_t i, std::string_view word) {
        if (i + static_cast<int64_t>(word.size()) > len) return false;
        for (size_t k = 0; k < word.size(); k++) {
            char c = text[i + static_cast<int64_t>(k)];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            if (c != word[k]) return false;
        }
        return true;
    };
    // A word counts when it starts the text or follows a blank, a semicolon or a newline, so
    // "XPROC " is not taken for a step.
    auto wordStart = [&](int64_t i) { return i == 0 || text[i - 1] == ' ' || text[i - 1] == ';' || text[i - 1] == '\n'; };
    for (int64_t i = 0; i < len; i++) {
        // Drops everything up to the end of the first step. In "PROC X; RUN; A=1;" the RUN; is at
        // 8, so the offset is 12 and the length 5. Without a PROC the whole text stays; a PROC
        // without RUN; gives length 0.
        if (!wordStart(i) || !at(i, "PROC ")) continue;
        for (int64_t j = i + 1; j < len; j++) {
            if (wordStart(j) && at(j, "RUN;")) {
                *offset = j + 4;
                *outlen = len - j - 4;
                return;
            }
        }
        *outlen = 0;
        return;
    }
}

}  // extern "C"
