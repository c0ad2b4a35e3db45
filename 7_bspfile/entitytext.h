// The entity lump: the parsed map's entities as text.
#pragma once

#include "7_bspfile/bspfile.h"

// Writes every entity with pairs into the entity lump; fatal "Entity text too long" past the
// classic lump size unless extended (the lump then grows).
void BuildEntityText(BspData& bsp, const MapData& mapData, bool extended);
