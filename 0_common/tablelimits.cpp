/*
 * Picks the fatal message for a full table by output format.
 */
#include "0_common/tablelimits.h"

#include "0_common/messages.h"

void TableFull(const TableLimit& limit, bool extended, const char* classicMessage) {
    // Relies on FatalError not returning: otherwise control would run on into the extended
    // message.
    if (!extended) FatalError("%s\nCompile with -bsp2 to lift this limit.", classicMessage);
    FatalError("Too many %s: the extended format holds at most %i", limit.name, limit.extended);
}
