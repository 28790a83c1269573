// The reply walk of the metadata scoring over a list reply of 10,000 mining
// results (each with its source-code reference, two input columns and one
// output column), against a bare expat parse of the same bytes that only
// counts the elements.  Timed from outside (farm-bench): both modes start
// the kernel and build the reply; "walk N" or "expat N" then parses it N
// times and prints the count of results or elements.
#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/client/qkclient.h"
#include "modules/common/mcn.h"
#include "modules/morvane/zund/cmpzeb.h"
#include "modules/morvane/zund/cmpzebint.h"
#include "qkhost.h"
#include "tests/unit_efnc.h"

extern "C" intptr_t mcn_handler(void *, void *, void *, void *value);
MCN_MODULE("morvane ", mcn_handler, QK_MODULE_KIND_SERVICE, 0x0103);

namespace {

constexpr int kResults = 10000;

std::string reply() {
    std::string x = "<GetMetadataObjects><Reposid>A0000001.A0000001</Reposid><Type>MiningResult</Type><Objects>";
    x.reserve(static_cast<size_t>(kResults) * 800);
    char item[1024];
    for (int i = 0; i < kResults; i++) {
        char id[32];
        std::snprintf(id, sizeof id, "A5ZEB001.A%07d", i);
        std::snprintf(item, sizeof item,
                      "<MiningResult Id=\"%s\" Name=\"Model %d\" Desc=\"A model\" MetadataUpdated=\"2026-01-05T10:00:00\">"
                      "<SourceCode><TextStore Id=\"%s\"/></SourceCode><TransformationSources><RelationalTable Id=\"%s\">"
                      "<Columns><Column Id=\"%s\" Name=\"age\" QORColumnType=\"N\"/><Column Id=\"%s\" Name=\"region\" "
                      "QORColumnType=\"C\" ColumnLength=\"8\"/></Columns></RelationalTable></TransformationSources>"
                      "<TransformationTargets><RelationalTable Id=\"%s\"><Columns><Column Id=\"%s\" Name=\"p\" "
                      "QORColumnType=\"N\"/></Columns></RelationalTable></TransformationTargets></MiningResult>",
                      id, i, id, id, id, id, id, id);
        x += item;
    }
    return x + "</Objects></GetMetadataObjects>";
}

void XMLCALL count(void *ud, const XML_Char *, const XML_Char **) { ++*static_cast<long *>(ud); }
void XMLCALL none(void *, const XML_Char *) {}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zebwalk_bench walk|expat N\n");
        return 2;
    }
    const std::string mode = argv[1];
    const long n = std::atol(argv[2]);
    QKHostConfig cfg{};
    cfg.size = sizeof cfg;
    cfg.builtins = kEmptyEfnc;
    cfg.builtinCount = 1;
    QKHandle *h = qkHostStart(&cfg);
    if (!h) return 1;
    Exported_QKHandle = h;
    const std::string text = reply();
    long found = 0;
    for (long i = 0; i < n; i++) {
        if (mode == "walk") {
            CMPZEBSTATE *s = cmpzeb_walkstate();
            if (!s || cmpzeb_walk(s, text.data(), static_cast<int64_t>(text.size()), 1) != 0) return 1;
            found = s->count;
            cmpzeb_term(s);
        } else {
            XML_Parser p = XML_ParserCreate("UTF-8");
            long elements = 0;
            XML_SetUserData(p, &elements);
            XML_SetElementHandler(p, count, none);
            if (XML_Parse(p, text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK) return 1;
            XML_ParserFree(p);
            found = elements;
        }
    }
    std::printf("%s: %ld\n", mode.c_str(), found);
    Exported_QKHandle = nullptr;
    qkHostStop(h);
    return 0;
}
