// The grid rank of a qk command (contract in qkranks.h).
#include "host/qkranks.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "front/quelix.h"
#include "host/qklibopt.h"

namespace {

// The most ranks a run may have (the program's values are 32-bit).
constexpr long kMaxRanks = INT32_MAX;

// A whole decimal number from 0 to kMaxRanks, digits only, or -1.
long rankNumber(const char *s) {
    if (!s || !*s) return -1;
    for (const char *c = s; *c; c++)
        if (*c < '0' || *c > '9') return -1;
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (errno != 0 || *end != 0 || v > kMaxRanks) return -1;
    return v;
}

}  // namespace

int QkRanks::take(const char *command, const char *usage, std::string_view name, const char *value) {
    const std::string head = std::string("qk: ") + command + ": ";
    if (name == "ranks") {
        ranks = rankNumber(value);
        if (ranks < 1) return qk_usage(usage, (head + "--ranks takes a number of at least 1, not '%s'").c_str(), value);
        ranksGiven_ = true;
        return 0;
    }
    if (name == "rank") {
        rankid = rankNumber(value);
        if (rankid < 0) return qk_usage(usage, (head + "--rank takes a number from 0, not '%s'").c_str(), value);
        rankGiven_ = true;
        return 0;
    }
    return kQkNotRanksOption;
}

int QkRanks::settle(const char *command, const char *usage) {
    const std::string head = std::string("qk: ") + command + ": ";
    // Open MPI's names first, then the process-manager ones the others set.
    static const char *const kLaunchers[][2] = {{"OMPI_COMM_WORLD_SIZE", "OMPI_COMM_WORLD_RANK"},
                                                {"PMI_SIZE", "PMI_RANK"}};
    for (const auto &names : kLaunchers) {
        const char *size = std::getenv(names[0]);
        const char *rank = std::getenv(names[1]);
        if (!size || !rank) continue;
        // A launcher's word that is not a rank would make every process
        // rank 0 of 1 and each do all the work: refused, not guessed.
        const long n = rankNumber(size), k = rankNumber(rank);
        if (n < 1 || k < 0 || k >= n)
            return qk_usage(usage,
                            (head + "the launcher's " + names[0] + "=" + size + " and " + names[1] +
                             "=%s are not a rank of a run")
                                .c_str(),
                            rank);
        if (!ranksGiven_) ranks = n;
        if (!rankGiven_) rankid = k;
        break;
    }
    if (rankid >= ranks)
        return qk_usage(usage,
                        (head + "--rank takes a number below the ranks (" + std::to_string(ranks) + "), not '%s'").c_str(),
                        std::to_string(rankid).c_str());
    return kQkOptionsRead;
}

void QkRanks::publish(QKHandle *h) const {
    if (!h || !h->nameValueSet) return;
    static constexpr QKChar kRanks[] = QK_GRID_RANKS_ITEM, kRankId[] = QK_GRID_RANKID_ITEM;
    const int64_t n = ranks, k = rankid;
    h->nameValueSet(h, kRanks, sizeof kRanks / sizeof kRanks[0] - 1, QK_NV_INT, &n, sizeof n);
    h->nameValueSet(h, kRankId, sizeof kRankId / sizeof kRankId[0] - 1, QK_NV_INT, &k, sizeof k);
}
