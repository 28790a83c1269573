// Every status the kernel's contracts define has its text: none prints as
// "Unknown status code ..." (the headers are read as they are, so a status
// added without a text fails here).
#include <cstdarg>
#include <fstream>
#include <filesystem>
#include <regex>
#include <sstream>

#include "kernel_fixture.h"

namespace {

struct Defined {
    std::string name;
    QKStatus code;
};

// The statuses of kernel/include: names with _E_ or _S_, the exception
// codes, and the statuses of the tables and the data connection that carry
// no such infix.
std::vector<Defined> definedStatuses() {
    const std::regex line(
        R"(#define\s+(QK[A-Z0-9]*_[ES]_[A-Z0-9_]+|QKEXC_[A-Z]+|QKEAA_(?:ABSENT|PRESENT)|QKEDCM_(?:NO_DATA|SUCCESS_INFO))\s+0x([0-9A-Fa-f]{8})u?\b)");
    std::vector<Defined> found;
    for (const auto &e : std::filesystem::directory_iterator(std::string(QK_TEST_SOURCE_DIR) + "/kernel/include")) {
        if (e.path().extension() != ".h") continue;
        std::ifstream in(e.path());
        std::string l;
        std::smatch m;
        while (std::getline(in, l))
            if (std::regex_search(l, m, line)) found.push_back({m[1].str(), static_cast<QKStatus>(std::stoul(m[2].str(), nullptr, 16))});
    }
    return found;
}

std::string textOf(QKJournal *j, QKStatus c, ...) {
    QKChar buf[512];
    size_t n = 0;
    va_list ap;
    va_start(ap, c);
    j->statusToBuf(j, c, buf, 512, &n, ap);
    va_end(ap);
    return U8(buf, n);
}

class StatusTexts : public KernelTest {};

TEST_F(StatusTexts, EveryDefinedStatusHasAText) {
    const std::vector<Defined> statuses = definedStatuses();
    // The headers hold more than a hundred: a pattern that finds few has
    // stopped matching them.
    ASSERT_GT(statuses.size(), 100u);
    QKJournal *j = qkHostSessionLog(h);
    for (const Defined &d : statuses) {
        const std::string text = textOf(j, d.code);
        EXPECT_FALSE(text.empty()) << d.name;
        EXPECT_EQ(text.find("Unknown status code"), std::string::npos) << d.name << ": " << text;
    }
}

} // namespace
