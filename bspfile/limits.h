// How close a level is to every limit: one line per limited count with the format's limit
// and the share used, and a warning for each count over the limit common engines enforce.
// Another format supplies its own table of lines; the printing stays the same.
#pragma once

#include <vector>

#include "bspfile/bspfile.h"

struct LimitLine {
    const char* name;
    long long count;
    long long limit;        // the most the format (and this compiler) can hold
    long long engineLimit;  // the most common engines load; 0 when they take the format's
};

// The counts of the lumps against version 29's limits; visible leafs are the world model's.
std::vector<LimitLine> Version29Limits(const BspData& data);

// "Limits (NAME):", the lines, then the "WARNING:" lines; printed also with "-quiet".
void PrintLimitsSummary(const char* formatName, const std::vector<LimitLine>& lines);
