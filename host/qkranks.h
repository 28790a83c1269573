// The grid rank a qk command runs as: how many ranks share the work and
// which one this process is (the program's _NRANKS_ and _RANKID_).  A
// parallel launcher says so in the environment (OMPI_COMM_WORLD_SIZE and
// OMPI_COMM_WORLD_RANK, or PMI_SIZE and PMI_RANK); --ranks N and --rank K
// set them by hand and win over the launcher's.  Without either, rank 0 of 1.
#ifndef HOST_QKRANKS_H
#define HOST_QKRANKS_H

#include <string_view>

#include "qkkernel.h"

struct QkRanks {
    long ranks = 1;
    long rankid = 0;
    // Takes --ranks or --rank with its value: 0, 64 after the usage error,
    // or kQkNotRanksOption when name is neither.
    int take(const char *command, const char *usage, std::string_view name, const char *value);
    // After the options: the launcher's values where no option gave them,
    // then the check that the id is below the count; kQkOptionsRead, else
    // the exit status to end with (64 after the usage error).
    int settle(const char *command, const char *usage);
    // Hands the rank to every compiler the kernel h sets up (its name-value
    // items, front/quelix.h).
    void publish(QKHandle *h) const;

private:
    bool ranksGiven_ = false, rankGiven_ = false;
};
constexpr int kQkNotRanksOption = -1;
// The two in a command's option table.
#define QK_RANK_OPTIONS {"ranks", true}, {"rank", true}
#define QK_RANK_OPTIONS_HELP \
    "grid: --ranks N --rank K runs as rank K (from 0) of N; under a parallel launcher\n" \
    "  (mpirun) both come from it\n"

#endif  // HOST_QKRANKS_H
