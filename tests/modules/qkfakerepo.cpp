// A fake metadata-repository client for the session test client (qksess):
// registered as the appendage 0x20204 only when a job asks for it (REPO),
// it accepts the server fake.example, knows the repository Default and
// answers the scoring's requests with fixture replies built from the
// mining results below.  Every request it receives is written to the log.
#include "tests/modules/qkfakerepo.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "modules/common/mcn.h"
#include "modules/morvane/zund/cmpzeb.h"

namespace {

constexpr uint32_t kClientId = 0x20204;
constexpr char kRepoId[] = "A0000001.A0000001";
// Read only when reply() answers a single result asked for by Id. List replies keep the fixture
// stamp, so setting this makes a listed stamp and a later stamp check disagree.
bool gChanged = false;
bool gDown = false;

// The strings go into the reply as attribute values without escaping. A null length leaves the
// ColumnLength attribute out altogether, which differs from sending an empty one.
struct Column {
    const char *name;
    const char *type;  // QORColumnType
    const char *length;
};
// Only name is escaped when a reply is built. desc and code are pasted in as they stand, so they
// must already be valid inside double quotes, with a newline in code written as &#10;.
struct Result {
    const char *id, *name, *desc, *stamp, *textstore;
    std::vector<Column> in, out;
    const char *code;  // StoredText, as an attribute value
};

// The table mixes usable results with awkward ones: three share the name Churn model, one has an
// unbalanced parenthesis in its code, one has a column name with a space, and one has an Id of 16
// characters where the others have 17.
const std::vector<Result> &results() {
    static const std::vector<Result> r = {
        {"A5ZEB001.AA000001", "Churn model", "Churn propensity", "2026-01-05T10:00:00", "A5ZEB001.AB000001",
         {{"age", "N", "3"}, {"income", "N", nullptr}}, {{"p_churn", "N", nullptr}},
         "data x; PROC sumstat; run;&#10;p_churn = 1 / (1 + exp(-(-3 + 0.04 * age + 0.00001 * income)));"},
        {"A5ZEB001.AA000002", "Churn model", "Churn, second run", "2026-01-06T10:00:00", "A5ZEB001.AB000002",
         {{"age", "N", nullptr}}, {{"p_churn", "N", nullptr}}, "p_churn = age / 100;"},
        {"A5ZEB001.AA000003", "2023 forecast", "", "2026-01-07T10:00:00", "A5ZEB001.AB000003",
         {{"region", "C", "8"}, {"x", "N", "99"}}, {{"y", "N", nullptr}},
         "if region = 'north' then y = 2 * x;&#10;else y = x + 1;"},
        {"A5ZEB001.AA000004", "Broken", "", "2026-01-08T10:00:00", "A5ZEB001.AB000004", {{"x", "N", nullptr}},
         {{"y", "N", nullptr}}, "y = (1 + ;"},
        {"A5ZEB001.AA000005", "Bad columns", "", "2026-01-09T10:00:00", "A5ZEB001.AB000005",
         {{"a b", "N", nullptr}}, {{"y", "N", nullptr}}, "y = 1;"},
        {"A5ZEB001.AA00006", "Short id", "", "2026-01-10T10:00:00", "A5ZEB001.AB000006", {}, {{"y", "N", nullptr}},
         "y = 1;"},
        {"A5ZEB001.AA000007", "O'Brien score", "", "2026-01-11T10:00:00", "A5ZEB001.AB000007", {},
         {{"score", "N", nullptr}}, "score = 42;"},
        {"A5ZEB001.AA000008", "Churn model", "Churn, third run", "2026-01-12T10:00:00", "A5ZEB001.AB000008",
         {{"income", "N", nullptr}}, {{"p_churn", "N", nullptr}}, "p_churn = income / 1000000;"},
    };
    return r;
}

// Appends one table element with its columns to x. The Id prefix has 16 characters and the counter
// adds one digit, so column Ids keep 17 characters only up to nine columns a table.
void columns(std::string &x, const char *table, const char *tableId, const std::vector<Column> &cols) {
    x += std::string("<") + table + "><RelationalTable Id=\"" + tableId + "\"><Columns>";
    int k = 0;
    for (const Column &c : cols) {
        x += "<Column Id=\"A5ZEB001.AD00000" + std::to_string(++k) + "\" Name=\"" + c.name + "\" QORColumnType=\"" +
             c.type + "\"";
        if (c.length) x += std::string(" ColumnLength=\"") + c.length + "\"";
        x += "/>";
    }
    x += "</Columns></RelationalTable></" + std::string(table) + ">";
}

// Escapes just the apostrophe and the ampersand, so O'Brien score becomes O&apos;Brien score. A
// fixture name must therefore hold no double quote or angle bracket.
std::string attrText(std::string_view t) {
    std::string out;
    for (char c : t) {
        if (c == '\'') out += "&apos;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

// The list reply of the results whose name is name (all when null).
std::string listReply(const std::string *name) {
    std::string x = std::string("<GetMetadataObjects xmlns:q=\"urn:fake-repository\"><Reposid>") + kRepoId +
                    "</Reposid><Type>MiningResult</Type><Objects>";
    for (const Result &r : results()) {
        // The match is exact and on the unescaped name. Churn model yields three results, and an
        // unknown name yields a well-formed reply with an empty Objects element.
        if (name && *name != r.name) continue;
        x += std::string("<MiningResult Id=\"") + r.id + "\" Name=\"" + attrText(r.name) + "\"";
        if (*r.desc) x += std::string(" Desc=\"") + r.desc + "\"";
        x += std::string(" MetadataUpdated=\"") + r.stamp + "\">";
        x += std::string("<q:Extension Name=\"fake\"/><SourceCode><TextStore Id=\"") + r.textstore + "\"/></SourceCode>";
        columns(x, "TransformationSources", "A5ZEB001.AC000001", r.in);
        columns(x, "TransformationTargets", "A5ZEB001.AC000002", r.out);
        x += "</MiningResult>";
    }
    // This MiningResult stands under Options, outside Objects, so a reader that picked elements by
    // tag alone would count one result too many.
    x += "</Objects><Options><MiningResult Id=\"A5ZEB001.AA000099\" Name=\"Not a result\"/></Options></GetMetadataObjects>";
    return x;
}

// Returns the text after open up to the next close, or an empty string when either is absent.
std::string between(std::string_view t, std::string_view open, char close) {
    const size_t a = t.find(open);
    if (a == std::string_view::npos) return {};
    // The search starts behind open because open itself ends with the quote that also serves as
    // close.
    const size_t b = t.find(close, a + open.size());
    return std::string(t.substr(a + open.size(), b == std::string_view::npos ? 0 : b - a - open.size()));
}

// The name of a selection filter: @name='...' with doubled quotes.
bool filterName(std::string_view t, std::string &name) {
    // The filter text starts 7 characters on, the length of @name=' with its quote.
    size_t a = t.find("@name='");
    if (a == std::string_view::npos) return false;
    for (size_t i = a + 7; i < t.size(); i++) {
        if (t[i] != '\'') {
            name += t[i];
            continue;
        }
        // Two quotes in a row stand for one and a lone quote ends the name: 'O''Brien score' gives
        // O'Brien score.
        if (i + 1 < t.size() && t[i + 1] == '\'') {
            name += '\'';
            i++;
            continue;
        }
        return true;
    }
    // The closing quote never came. name may hold part of the text by now, so the caller must not
    // use it.
    return false;
}

// Chooses the answer by searching the request for substrings, not by parsing it. The order
// matters: a list request is settled first, then a TextStore Id, then a MiningResult Id, so a
// request naming both Ids gets the source code.
std::string reply(std::string_view request) {
    if (request.find("<GetMetadataObjects>") != std::string_view::npos) {
        if (request.find("XMLSelect") == std::string_view::npos) return listReply(nullptr);
        std::string name;
        // A selection without a readable name selects nothing; it does not fall back to the full
        // list.
        if (!filterName(request, name)) return "<GetMetadataObjects><Objects/></GetMetadataObjects>";
        return listReply(&name);
    }
    // between() gives an empty string when the request names no store, and the loop's empty test
    // then lets the request fall through to the result lookup.
    const std::string store = between(request, "<TextStore Id=\"", '"');
    for (const Result &r : results())
        if (!store.empty() && store == r.textstore)
            return std::string("<GetMetadata><Metadata><TextStore Id=\"") + r.textstore + "\" StoredText=\"" + r.code +
                   "\"/></Metadata></GetMetadata>";
    const std::string id = between(request, "<MiningResult Id=\"", '"');
    for (const Result &r : results())
        if (!id.empty() && id == r.id)
            return std::string("<GetMetadata><Metadata><MiningResult Id=\"") + r.id + "\" MetadataUpdated=\"" +
                   (gChanged ? "2026-03-01T09:00:00" : r.stamp) + "\"/></Metadata></GetMetadata>";
    return "<GetMetadata><Metadata/></GetMetadata>";
}

// Holds everything the operations hand out by pointer, so the reply, repository and query stay
// valid no longer than the connection. connect() allocates it and release() deletes it.
struct Connection {
    void **ops;
    std::string reply;
    CMPZEBREPO repo{kRepoId, 17};
    std::string folder = "/Shared/Models";
    CMPZEBQUERY query{};
};

// The operations have the client's types (cmpzeb.h): the module calls them
// through those.
void release(void *conn) {
    hostLogMessage("%hs", "fake repository: connection released");
    delete static_cast<Connection *>(conn);
}
intptr_t request(void *conn, CMPZEBREQBLK *b) {
    auto *c = static_cast<Connection *>(conn);
    const std::string_view text(b->request, static_cast<size_t>(b->requestlen));
    hostLogMessage("fake repository request: %.*hs", static_cast<int>(text.size()), text.data());
    // The text is kept in the connection because the block receives only a pointer to it. The next
    // request on this connection replaces it.
    c->reply = reply(text);
    b->reply = c->reply.data();
    b->replylen = static_cast<int64_t>(c->reply.size());
    return 0;
}
// Only clears the block; the connection still owns the text.
void releaseReply(void *, CMPZEBREQBLK *b) {
    b->reply = nullptr;
    b->replylen = 0;
}
intptr_t repository(void *conn, const char *name, int64_t len, void **out) {
    auto *c = static_cast<Connection *>(conn);
    if (std::string_view(name ? name : "", static_cast<size_t>(len)) != "Default") return 0x80FF0002;
    *out = &c->repo;
    return 0;
}
// The answer is the same folder whatever the query says; the query text is only logged.
intptr_t query(void *conn, const char *, int64_t, const char *q, int64_t qlen, int64_t, CMPZEBQUERY **out) {
    auto *c = static_cast<Connection *>(conn);
    hostLogMessage("fake repository query: %.*hs", static_cast<int>(qlen), q);
    c->query = CMPZEBQUERY{c->folder.data(), static_cast<int64_t>(c->folder.size())};
    *out = &c->query;
    return 0;
}
// Nothing to free, since the query is a member of the connection.
void releaseQuery(void *, CMPZEBQUERY *) {}

// Sized so that 65, the highest slot connect() fills, fits. The table is shared by all
// connections, and slots not filled stay null.
void *ops[66];

intptr_t connect(void *, CMPZEBPARM *p, void **out) {
    const std::string_view server(p->server ? p->server : "", static_cast<size_t>(p->serverlen));
    // The log tells only whether a password was given, not its text.
    hostLogMessage("fake repository connect: server %.*hs port %d protocol %.8hs user %.*hs password %hs",
                   static_cast<int>(server.size()), server.data(), p->port, p->protocol, p->userlen,
                   p->user ? p->user : "", p->password && p->passwordlen > 0 ? "given" : "none");
    // A refusal comes before anything is allocated and leaves *out untouched.
    if (server != "fake.example" || gDown) return 0x80FF0001;
    // The inner casts make the compiler check each function against the client's type before the
    // pointer loses its type.
    ops[29] = reinterpret_cast<void *>(static_cast<CMPZEBRELEASEOP *>(release));
    ops[30] = reinterpret_cast<void *>(static_cast<CMPZEBREQUESTOP *>(request));
    ops[31] = reinterpret_cast<void *>(static_cast<CMPZEBREPLYDONEOP *>(releaseReply));
    ops[32] = reinterpret_cast<void *>(static_cast<CMPZEBREPOSITORYOP *>(repository));
    ops[62] = reinterpret_cast<void *>(static_cast<CMPZEBQUERYOP *>(query));
    ops[65] = reinterpret_cast<void *>(static_cast<CMPZEBQUERYDONEOP *>(releaseQuery));
    auto *c = new Connection{};
    c->ops = ops;
    *out = c;
    return 0;
}

// connect() sits in slot 5; the slots before it are null.
void *vector[] = {nullptr, nullptr, nullptr, nullptr, nullptr, reinterpret_cast<void *>(connect)};

}  // namespace

void qkfakerepo_setchanged(bool changed) { gChanged = changed; }
// Affects new connections only, as connect() alone reads the flag; a connection already open goes
// on answering.
void qkfakerepo_setdown(bool down) { gDown = down; }

intptr_t qkfakerepo_register() { return hostVectorRegister(kClientId, vector, mcn_moddata, 0); }
