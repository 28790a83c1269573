// The statement-text record of a stored model: 10,000 statements written
// as a CODESEGMENT element (slot 147's writer, plain and encoded), made
// into the document's XML text, parsed back and read into one buffer
// (cmpstmt_readtexts), against the same tree built, written, parsed and
// walked through libxml2 alone.  The counter "stmts/s" is statements
// round-tripped per second.
#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/proc/proc.h"
#include "kernel/proc/xmldoc.h"
#include "modules/common/mcn.h"
#include "modules/morvane/text/cmpstmttext.h"
#include "modules/morvane/mcnhost.h"
#include "tests/modules/dochostvector.h"

extern "C" intptr_t mcn_handler(void *, void *, void *, void *value);
MCN_MODULE("morvane ", mcn_handler, QK_MODULE_KIND_SERVICE, 0x0103);

namespace {

constexpr int kStatements = 10000;

std::vector<std::string> statements() {
    std::vector<std::string> out;
    for (int i = 0; i < kStatements; i++)
        out.push_back("v" + std::to_string(i) + " = v" + std::to_string(i / 2) + " * " + std::to_string(i) +
                      " + log(v" + std::to_string(i / 3) + ");");
    return out;
}


void *poolAlloc(QKPool *, size_t size, uint32_t) { return std::calloc(1, size ? size : 1); }
void poolFree(QKPool *, void *block) { std::free(block); }

void Record(benchmark::State &state, bool encoded) {
    DocHostVector hv;
    const std::vector<std::string> texts = statements();
    std::vector<CMPTEXTITEM> items;
    for (const std::string &s : texts) items.push_back({static_cast<int64_t>(s.size()), s.data()});
    const CMPTEXTLIST list{static_cast<int64_t>(items.size()), items.data()};
    QKXmlContext *doc = qkk::docContextCreate();
    // A compiler context of the writer's needs: its document context and a
    // compile state for the encoded-text option.
    QKPool pool{nullptr, nullptr, nullptr, poolAlloc, poolFree, nullptr, nullptr};
    static CMPSTATE cs;
    static GCMP ctx;
    cs.mainpool = &pool;
    cs.further[CMPSTMTTEXT_CS_SLOT] = nullptr;
    ctx.cs = &cs;
    ctx.pgm.docctx = doc;
    cmpstmt_setencoded(&ctx, encoded ? 1 : 0);
    for (auto _ : state) {
        const int64_t id = cmpstmt_puttext(&ctx, nullptr, &list, 0);
        std::string xml;
        if (!id || qkk::docToText(qkk::docRoot(id, doc), "CODESEGMENT", xml) != 0) state.SkipWithError("write");
        const int64_t back = qkk::docOpen(nullptr, doc, QKXML_MODE_DOCUMENT);
        if (qkk::docFromText(doc, back, xml) != 0) state.SkipWithError("parse");
        CMPTEXTCOLLECT out{};
        int enc = 0;
        if (cmpstmt_readtexts(doc, back, &pool, nullptr, nullptr, &out, &enc) != 0 || out.count != kStatements)
            state.SkipWithError("read");
        benchmark::DoNotOptimize(out.buf);
        pool.free(&pool, out.buf);
        qkk::docEmpty(doc);
    }
    cmpqk_stUtilEnd(&cs);
    qkk::docContextDestroy(doc);
    state.counters["stmts/s"] = benchmark::Counter(kStatements, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CodeSegment(benchmark::State &state) { Record(state, false); }
void BM_CodeSegmentEncoded(benchmark::State &state) { Record(state, true); }

// The same tree through libxml2 alone: a root, a list child with one text
// element per statement, written to memory, parsed, walked into a buffer.
void BM_Libxml2Alone(benchmark::State &state) {
    const std::vector<std::string> texts = statements();
    for (auto _ : state) {
        xmlDocPtr d = xmlNewDoc(BAD_CAST "1.0");
        xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "qkdoc");
        xmlDocSetRootElement(d, root);
        xmlNewTextChild(root, nullptr, BAD_CAST "s", BAD_CAST "0");
        xmlNodePtr l = xmlNewChild(root, nullptr, BAD_CAST "l", nullptr);
        for (const std::string &s : texts) xmlNewTextChild(l, nullptr, BAD_CAST "t", BAD_CAST s.c_str());
        xmlNewTextChild(root, nullptr, BAD_CAST "n", BAD_CAST "640000");
        xmlChar *mem = nullptr;
        int size = 0;
        xmlDocDumpMemoryEnc(d, &mem, &size, "UTF-8");
        xmlFreeDoc(d);
        xmlDocPtr p = xmlReadMemory(reinterpret_cast<const char *>(mem), size, nullptr, "UTF-8", XML_PARSE_NONET);
        xmlFree(mem);
        std::string out;
        for (xmlNodePtr n = xmlDocGetRootElement(p)->children; n; n = n->next)
            if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST "l"))
                for (xmlNodePtr t = n->children; t; t = t->next) {
                    xmlChar *c = xmlNodeGetContent(t);
                    out += reinterpret_cast<const char *>(c);
                    out += '\0';
                    xmlFree(c);
                }
        benchmark::DoNotOptimize(out.data());
        xmlFreeDoc(p);
    }
    state.counters["stmts/s"] = benchmark::Counter(kStatements, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_CodeSegment)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodeSegmentEncoded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2Alone)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
