#include "7_bspfile/bspfile.h"
#include "7_bspfile/entitytext.h"
#include "0_common/messages.h"
#include "8_driver/driver.h"
#include "2_mapfile/entities.h"

BspFormat ReplaceEntityLump(BspData& bsp, MapData& mapData, const std::string& bspFileName) {
    // The same "*N" names a full compile gives: the world is model 0, and only entities
    // with brushes become models.
    int model = 1;
    for (int e = 1; e < mapData.num_entities; e++) {
        Entity& entity = mapData.entities[e];
        if (!entity.brushes) continue;
        StoreKeyValue(entity, "model", ModelKeyValue(model++));
    }
    // Rewritten in the format it was read in, whatever the command line asks for.
    BspFormat format = LoadBSPFile(bsp, bspFileName);
    // Names past the level's models would point at records that are not there.
    if (model > bsp.nummodels) {
        FatalError(
            "ReplaceEntityLump: the source has %i models (the world and its brush "
            "entities), %s has %i",
            model, bspFileName.c_str(), bsp.nummodels);
    }
    BuildEntityText(bsp, mapData, format == BspFormat::BSP2);
    // Written under a temporary name and renamed: a failure leaves the old file whole.
    WriteBSPFile(bsp, bspFileName, format);
    return format;
}
