// How close a level is to every limit: one line per limited count with the format's limit
// and the share used, and a warning for each count over the limit common engines enforce.
#pragma once

#include <vector>

#include "7_bspfile/bspfile.h"

struct LimitLine {
    const char* name;
    long long count;
    long long limit;        // the most the format holds (LumpLimit)
    long long engineLimit;  // the most common engines load; 0 when none is judged
};

// The counts of the lumps against the format's limits; visible leafs are the world model's.
// Engine limits are those of version-29 engines; for the extended format, whose engines
// differ, none is judged.
std::vector<LimitLine> LevelLimits(const BspData& data, BspFormat format);
const char* FormatName(BspFormat format);

// "Limits (NAME):", the lines, then the "WARNING:" lines; printed also with "-quiet".
void PrintLimitsSummary(const char* formatName, const std::vector<LimitLine>& lines);
