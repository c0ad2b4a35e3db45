// Capacity of the tables whose size comes from the level file's field widths. Without
// "-bsp2" such a table holds what the version-29 file can address and a full table is the
// classic fatal error, plus a line pointing at "-bsp2"; with it the table grows until the
// extended format's own limit, a fatal error naming that limit.
#pragma once

#include <cstddef>
#include <cstdint>

struct TableLimit {
    const char* name;  // plural, as the extended message names it: "faces"
    int classic;       // records of the version-29 file [Limit: the classic table's size]
    int extended;      // records of the extended format [Limit: 32-bit lengths and indexes]
};

// Records of recordSize bytes that a lump of 32-bit length holds.
constexpr int Bsp2Records(int recordSize) {
    return INT32_MAX / recordSize;
}

// Ends the run for a full table: the classic message (a fixed text, not a format) with the
// hint line, or, extended, the message naming the extended limit.
[[noreturn]] void TableFull(const TableLimit& limit, bool extended, const char* classicMessage);

// The record limit of the format in use.
inline int TableCapacity(const TableLimit& limit, bool extended) {
    return extended ? limit.extended : limit.classic;
}

// Makes index `count` of the table usable before a record is stored there: fatal when the
// format's limit is reached, and an extended table grows when it is full. Growing moves a
// vector's records: hold indexes, not references, across an append to the same table.
template <typename Table>
void MakeRoom(Table& table, int count, const TableLimit& limit, bool extended,
              const char* classicMessage) {
    if (count >= TableCapacity(limit, extended)) TableFull(limit, extended, classicMessage);
    if ((size_t)count >= table.size()) table.resize((size_t)count + 1);
}
