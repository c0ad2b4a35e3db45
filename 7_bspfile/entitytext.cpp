#include "7_bspfile/entitytext.h"

#include <cstring>
#include <string>

#include "7_bspfile/bspfile.h"
#include "0_common/messages.h"
#include "2_mapfile/entities.h"

void BuildEntityText(BspData& bsp, const MapData& mapData, bool extended) {
    std::string text;
    // Entity table order, and each entity's pairs in list order (the last read first).
    for (int i = 0; i < mapData.num_entities; i++) {
        const Entity& entity = mapData.entities[i];
        if (!entity.epairs) continue;
        text += "{\n";
        for (const Epair* pair = entity.epairs; pair; pair = pair->next) {
            text += "\"" + pair->key + "\" \"" + pair->value + "\"\n";
        }
        text += "}\n";
        // The final NUL must fit the lump as well.
        if (text.size() > (size_t)TableCapacity(ENTSTRING_LIMIT, extended) - 1)
            TableFull(ENTSTRING_LIMIT, extended, "Entity text too long");
    }
    if (bsp.entdata.size() < text.size() + 1) bsp.entdata.resize(text.size() + 1);
    memcpy(bsp.entdata.data(), text.c_str(), text.size() + 1);
    bsp.entdatasize = (int)text.size() + 1;
}
