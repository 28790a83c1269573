// symdoc_bench: a symbol list of 10,000 symbols (each with its type, kind,
// flags, a label and an estimate) written as a document element by slot 113
// (cmpsym_putattrs) through the kernel's document service, turned into XML
// text, parsed back and read into another compiler by slot 114
// (cmpsym_getattrs); against the same tree built, written, parsed and read
// with libxml2 alone (the same element names, the same indented text, each
// value converted back to its binary form).
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "bench/bench_compiler.h"
#include "kernel/kpriv.h"
#include "kernel/proc/proc.h"
#include "kernel/proc/xmldoc.h"
#include "modules/common/mcn.h"

extern "C" {
// Gives the id of the element written, with 0 from cmpsym_getattrs meaning success; the benchmark
// passes the id on to qkk::docRoot to reach the element.
int64_t cmpsym_putattrs(QKXmlContext *docctx, CMPLIST *syms);
int cmpsym_getattrs(int64_t id, QKXmlContext *docctx, CMPLIST *result, GCMP *ctx);
}

// The module's routines are linked in: they need a module table of their own.
extern "C" intptr_t symbench_handler(void *, void *, void *, void *) { return 0; }
MCN_MODULE("symbench", symbench_handler, QK_MODULE_KIND_PROCEDURE, 1);

namespace {

constexpr int kSymbols = 10000;

// The program whose variables are written: one assignment per symbol.
struct Model {
    // Two compilers, so that the symbols read back go to one whose own program has only z and none
    // of the v names.
    qkbench::Compiler writer, reader;
    std::vector<CMPSYM *> syms;
    std::vector<std::string> labels;
    // Set at the very end of the constructor: any early return leaves it false, and both
    // benchmarks then skip with an error instead of using a half-filled syms.
    bool ok = false;
    Model() {
        std::vector<std::string> lines;
        for (int i = 0; i < kSymbols; ++i) lines.push_back("v" + std::to_string(i) + " = " + std::to_string(i) + ";");
        if (!writer.get() || !writer.push(qkbench::widen(lines)) || !writer.parse()) return;
        if (!reader.get() || !reader.push(qkbench::widen({"z = 1;"})) || !reader.parse()) return;
        GCMP *ctx = writer.get()->gcmp;
        // The symbols keep raw pointers into these strings. Reserving the full count up front
        // means push_back never reallocates, which could move the strings and leave earlier label
        // pointers dangling.
        labels.reserve(kSymbols);
        for (int i = 0; i < kSymbols; ++i) {
            const std::string name = "v" + std::to_string(i);
            CMPSYM *s = cmpsymfind(ctx, name.c_str(), static_cast<int64_t>(name.size()), 0);
            // The info and estimate records are attached here, and a null from any of the three
            // calls ends the set-up. The reference benchmark reads both records without testing
            // them and relies on this.
            if (!s || !(s->info = cmpsymi(ctx)) || !(s->info->est = cmpsyme(ctx))) return;
            labels.push_back("Label of variable " + name);
            s->info->label = labels.back().data();
            // The length travels beside the pointer and fits easily: the longest label, for v9999,
            // has 23 characters.
            s->info->labellen = static_cast<int16_t>(labels.back().size());
            // The numbers agree with each other, t being value over std: symbol 3 has 1.5 / 0.125
            // = 12, which is 3 * 4.0.
            s->info->est->value = i * 0.5;
            s->info->est->std = 0.125;
            s->info->est->t = i * 4.0;
            s->info->est->prob = 0.001;
            syms.push_back(s);
        }
        ok = true;
    }
    // One model for both benchmarks, compiled on the first call and outside the timed loops.
    static Model &get() {
        static Model m;
        return m;
    }
};

// The module's slots reach the kernel's document service through the
// kernel's own host vector.
struct OnKernel {
    OnKernel() { mcn_main(qkk::procState(qkk::K(qkbench::Library::get().h))->hv, 1); }
};

void BM_SymbolListThroughDocumentService(benchmark::State &state) {
    Model &m = Model::get();
    if (!m.ok) {
        state.SkipWithError("the model could not be compiled");
        return;
    }
    // Static because the library may call this function several times while it settles the
    // iteration count; mcn_main is to run once.
    static OnKernel onKernel;
    QKXmlContext *doc = qkk::docContextCreate();
    // CMPLIST wants an array of void pointers, so the symbol pointers are copied; list borrows
    // this vector's storage, which must stay unchanged during the loop.
    std::vector<void *> items(m.syms.begin(), m.syms.end());
    CMPLIST list{static_cast<int64_t>(items.size()), static_cast<int64_t>(items.size()), items.data(), nullptr};
    size_t bytes = 0;
    for (auto _ : state) {
        const int64_t id = cmpsym_putattrs(doc, &list);
        std::string text;
        qkk::docToText(qkk::docRoot(id, doc), "SYMBOLLIST", text);
        // A second document in the same context takes the parsed text, so the read below works
        // from the XML and not from the tree just written.
        const int64_t back = qkk::docOpen(nullptr, doc, QKXML_MODE_DOCUMENT);
        if (qkk::docFromText(doc, back, text) != 0) state.SkipWithError("parse failed");
        CMPLIST result{};
        if (cmpsym_getattrs(back, doc, &result, m.reader.get()->gcmp) != 0 || result.count != kSymbols)
            state.SkipWithError("read failed");
        bytes = text.size();
        // Done inside the timed loop, so clearing the context counts as part of a round trip, as
        // the xmlFreeDoc calls do on the libxml2 side.
        qkk::docEmpty(doc);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    qkk::docContextDestroy(doc);
}

// What the reference reads back per symbol.
struct Read {
    // est holds value, standard error, t and probability in that order, which is not the order in
    // which the elements are written.
    char type, kind;
    int argtype, modifier;
    unsigned char flags[4];
    std::string label;
    double est[4];
};

const xmlChar *X(const char *s) { return reinterpret_cast<const xmlChar *>(s); }

// xmlNewTextChild escapes characters such as & and < in the value, which xmlNewChild would take as
// markup.
xmlNode *member(xmlNode *parent, const char *tag, const char *name, const std::string &value) {
    xmlNode *n = xmlNewTextChild(parent, nullptr, X(tag), X(value.c_str()));
    xmlNewProp(n, X("name"), X(name));
    return n;
}

std::string num(double v) {
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

void BM_SameTreeWithLibxml2Alone(benchmark::State &state) {
    Model &m = Model::get();
    if (!m.ok) {
        state.SkipWithError("the model could not be compiled");
        return;
    }
    // Kept across passes, so the label strings can reuse their storage.
    std::vector<Read> out(m.syms.size());
    size_t bytes = 0;
    for (auto _ : state) {
        xmlDoc *d = xmlNewDoc(X("1.0"));
        xmlNode *root = xmlNewNode(nullptr, X("qkdoc"));
        xmlDocSetRootElement(d, root);
        xmlNewProp(root, X("version"), X("1"));
        xmlNewProp(root, X("root"), X("SYMBOLLIST"));
        for (CMPSYM *s : m.syms) {
            xmlNode *e = xmlNewChild(root, nullptr, X("l"), nullptr);
            xmlNewProp(e, X("name"), X(s->name));
            // Character codes go out as decimal numbers, a type of 'c' as "99", and strtol turns
            // them back below.
            member(e, "s", "TYPE", std::to_string(static_cast<int>(s->type)));
            member(e, "i", "argtype", "2");
            member(e, "i", "modifier", "0");
            member(e, "s", "kind", std::to_string(static_cast<int>(s->kind)));
            // The element names count from 0 and the fields from 1: flag1 is written as "flag0".
            member(e, "s", "flag0", std::to_string(s->flag1));
            member(e, "s", "flag1", std::to_string(s->flag2));
            member(e, "s", "flag2", std::to_string(s->flag3));
            member(e, "s", "flag3", std::to_string(s->flag4));
            member(e, "t", "label", std::string(s->info->label, static_cast<size_t>(s->info->labellen)));
            member(e, "n", "stderr", num(s->info->est->std));
            member(e, "n", "t-statistic", num(s->info->est->t));
            member(e, "n", "prob", num(s->info->est->prob));
            member(e, "n", "val", num(s->info->est->value));
        }
        xmlChar *text = nullptr;
        int len = 0;
        // The final 1 asks for indented output. The line breaks and blanks come back from the
        // parser as text nodes, which is why both loops below skip whatever is not an element.
        xmlDocDumpFormatMemoryEnc(d, &text, &len, "UTF-8", 1);
        xmlFreeDoc(d);
        bytes = static_cast<size_t>(len);
        xmlDoc *p = xmlReadMemory(reinterpret_cast<const char *>(text), len, nullptr, nullptr, XML_PARSE_NONET);
        xmlFree(text);
        size_t k = 0;
        for (xmlNode *e = xmlDocGetRootElement(p)->children; e; e = e->next) {
            if (e->type != XML_ELEMENT_NODE) continue;
            // The remainder keeps the index inside out even if more elements than symbols turn up,
            // while k goes on counting so that the check after the loop notices.
            Read &r = out[k++ % out.size()];
            for (xmlNode *c = e->children; c; c = c->next) {
                if (c->type != XML_ELEMENT_NODE) continue;
                xmlChar *name = xmlGetProp(c, X("name"));
                xmlChar *value = xmlNodeGetContent(c);
                const char *n = reinterpret_cast<const char *>(name), *v = reinterpret_cast<const char *>(value);
                // Matches on the name attribute, as several members share a tag. For the flags the
                // fifth character is the index: "flag2" fills flags[2].
                if (!std::strcmp(n, "TYPE")) r.type = static_cast<char>(std::strtol(v, nullptr, 10));
                else if (!std::strcmp(n, "kind")) r.kind = static_cast<char>(std::strtol(v, nullptr, 10));
                else if (!std::strcmp(n, "argtype")) r.argtype = static_cast<int>(std::strtol(v, nullptr, 10));
                else if (!std::strcmp(n, "modifier")) r.modifier = static_cast<int>(std::strtol(v, nullptr, 10));
                else if (!std::strncmp(n, "flag", 4)) r.flags[n[4] - '0'] = static_cast<unsigned char>(std::strtol(v, nullptr, 10));
                else if (!std::strcmp(n, "label")) r.label = v;
                else if (!std::strcmp(n, "stderr")) r.est[1] = std::strtod(v, nullptr);
                else if (!std::strcmp(n, "t-statistic")) r.est[2] = std::strtod(v, nullptr);
                else if (!std::strcmp(n, "prob")) r.est[3] = std::strtod(v, nullptr);
                else if (!std::strcmp(n, "val")) r.est[0] = std::strtod(v, nullptr);
                // xmlGetProp and xmlNodeGetContent return copies owned by the caller; n and v
                // point into them, so they are freed only after the values are converted.
                xmlFree(name);
                xmlFree(value);
            }
        }
        xmlFreeDoc(p);
        if (k != m.syms.size()) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

}  // namespace

// The first passes grow the process's heap (page faults in the allocator
// for either side, whichever runs first): warm up before measuring.
BENCHMARK(BM_SymbolListThroughDocumentService)->Unit(benchmark::kMillisecond)->MinWarmUpTime(2)->MinTime(3);
// Same warm-up and minimum time as the benchmark above, to keep the two comparable.
BENCHMARK(BM_SameTreeWithLibxml2Alone)->Unit(benchmark::kMillisecond)->MinWarmUpTime(2)->MinTime(3);
BENCHMARK_MAIN();
