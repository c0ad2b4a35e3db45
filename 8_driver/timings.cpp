/*
 * Charges the time between successive laps to a stage and hull, then prints the sums. Each Lap
 * moves the starting point forward, so a skipped call puts its time on the next stage lapped.
 */
#include "8_driver/timings.h"

#include "0_common/messages.h"

// Indexed by Stage value, so the order must follow the enum; the assertion below checks only the
// number of names.
static const char* const stageNames[] = {
    "load",       "brushes",     "CSG",             "first tree", "portals and fill", "merge",
    "final tree", "T-junctions", "edges and faces", "emission",   "write",      "freeing",
};
static_assert(sizeof(stageNames) / sizeof(stageNames[0]) == (int)Stage::Count);

void StageTimes::Lap(int hull, Stage stage) {
    Clock::time_point now = Clock::now();
    // kNoHull counts as already seen, which keeps it out of hullOrder_ and its three slots.
    bool seen = hull == kNoHull;
    for (int i = 0; i < hulls_; i++) seen = seen || hullOrder_[i] == hull;
    if (!seen) hullOrder_[hulls_++] = hull;
    ms_[hull][(int)stage] += std::chrono::duration<double, std::milli>(now - last_).count();
    ran_[hull][(int)stage] = true;
    last_ = now;
}

void StageTimes::Print() const {
    Message("--- Timings ---\n");
    double total = 0;
    auto line = [&](int hull, int s) {
        if (!ran_[hull][s]) return;
        if (hull == kNoHull)
            Message("%-17s        %10.1f ms\n", stageNames[s], ms_[hull][s]);
        else
            Message("%-17s hull %i %10.1f ms\n", stageNames[s], hull, ms_[hull][s]);
        total += ms_[hull][s];
    };
    line(kNoHull, (int)Stage::Load);
    for (int i = 0; i < hulls_; i++) {
        for (int s = 0; s < (int)Stage::Count; s++) line(hullOrder_[i], s);
    }
    // Starts after Load, which was printed first.
    for (int s = (int)Stage::Load + 1; s < (int)Stage::Count; s++) line(kNoHull, s);
    Message("%-17s        %10.1f ms\n", "total", total);
}
