// Every appendage-vector slot and every QKCMP function word either reaches
// its routine or is a stand-in listed, with the part of the system that
// owns it, in the table of doc/standins.md: the table is read here and
// must name exactly the stand-ins of this build.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "front/qkcmpobj.h"
#include "modules/morvane/vector/cmpvector.h"

namespace {

struct SlotHow {
    const char *name;
    std::string_view how;
};
const SlotHow kSlots[MCN_VECTOR_SLOTS + 1] = {
    {nullptr, ""},
#define MCN_SLOT(slot, name, how) {#name, #how},
#include "modules/morvane/vector/cmpvector.def"
#undef MCN_SLOT
};

// The numbers of that table's rows of one kind ("slots", "words"):
// lists of numbers and ranges "a-b".
std::set<int> readmeRows(const std::string &kind, std::set<std::string> *owners = nullptr) {
    std::ifstream in(std::string(QK_TEST_SOURCE_DIR) + "/doc/standins.md");
    std::set<int> out;
    std::string line;
    const std::regex row("^\\| " + kind + " \\| ([0-9, -]+) \\| (.+) \\|$");
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) continue;
        if (owners) owners->insert(m[2]);
        std::stringstream items(m[1]);
        std::string item;
        while (std::getline(items, item, ',')) {
            int a = 0, b = 0;
            if (std::sscanf(item.c_str(), " %d-%d", &a, &b) == 2) {
                for (int k = a; k <= b; k++) EXPECT_TRUE(out.insert(k).second) << kind << " " << k << " listed twice";
            } else if (std::sscanf(item.c_str(), " %d", &a) == 1) {
                EXPECT_TRUE(out.insert(a).second) << kind << " " << a << " listed twice";
            }
        }
    }
    return out;
}

TEST(StandIns, EverySlotReachesItsRoutineOrIsListedWithItsOwner) {
    std::set<std::string> owners;
    const std::set<int> listed = readmeRows("slots", &owners);
    ASSERT_FALSE(listed.empty()) << "the table of slots in doc/standins.md was not found";
    for (int s = 1; s <= MCN_VECTOR_SLOTS; s++) {
        const bool standin = kSlots[s].how != "LIB" && kSlots[s].how != "OWN";
        EXPECT_EQ(standin, listed.count(s) == 1) << "slot " << s << " " << kSlots[s].name << " (" << kSlots[s].how
                                                 << ")";
        EXPECT_NE(mcn_vector[MCN_VECTOR_WORD(s)], nullptr) << "slot " << s;
    }
    for (const std::string &o : owners) EXPECT_FALSE(o.empty());
}

TEST(StandIns, EveryWordReachesItsRoutineOrIsListedWithItsOwner) {
    // Every word is built now, so the table may list none: each word that
    // answers "not available" must then be a fault.
    const std::set<int> listed = readmeRows("words");
    QKCMP obj{};
    qkcmp_fillapi(&obj);
    for (int w = QKCMP_W_API; w < QKCMP_NWORDS; w++)
        EXPECT_EQ(qkcmp_wordavailable(&obj, w) == 0, listed.count(w) == 1) << "word " << w;
}

}  // namespace
