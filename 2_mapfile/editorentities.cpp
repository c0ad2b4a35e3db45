// Entities that only organise a level inside the editor.
#include <set>
#include <string>

#include "2_mapfile/entities.h"
#include "2_mapfile/mapfile.h"

namespace {

bool IsWorldGroup(const Entity& entity) {
    const std::string& classname = FindKeyValue(entity, "classname");
    return classname == "func_group" || classname == "func_detail";
}

// Marks the omitted layers and everything inside them, nested groups included.
std::vector<bool> OmittedEntities(const MapData& map) {
    std::vector<bool> omitted(map.num_entities, false);
    std::set<std::string> omittedIds;
    // A group may be written before the group that holds it: repeat until nothing changes.
    for (bool changed = true; changed;) {
        changed = false;
        for (int e = 1; e < map.num_entities; e++) {
            const Entity& entity = map.entities[e];
            // A later key may take back what the parser saw before a brush; the brush still
            // has no texture, so its entity goes.
            bool untextured = false;
            for (const MapBrush* b = entity.brushes; b; b = b->next) untextured |= b->untextured;
            if (omitted[e] || !(untextured || InOmittedLayer(entity, omittedIds))) continue;
            omitted[e] = changed = true;
            const std::string& id = FindKeyValue(entity, "_tb_id");
            if (!id.empty()) omittedIds.insert(id);
        }
    }
    return omitted;
}

void FreePairs(Entity& entity) {
    for (Epair* pair = entity.epairs; pair;) {
        Epair* next = pair->next;
        delete pair;
        pair = next;
    }
    entity.epairs = nullptr;
}

}  // namespace

bool InOmittedLayer(const Entity& entity, const std::set<std::string>& omittedIds) {
    if (FindKeyValue(entity, "_tb_layer_omit_from_export") == "1") return true;
    for (const char* key : {"_tb_layer", "_tb_group"}) {
        const std::string& id = FindKeyValue(entity, key);
        if (!id.empty() && omittedIds.count(id)) return true;
    }
    return false;
}

void FoldEditorEntities(MapData& map) {
    if (map.num_entities < 2) return;
    std::vector<bool> omitted = OmittedEntities(map);
    Entity& world = map.entities[0];

    // File order: each group's list (last brush first) goes in front of the world's, so the
    // world's list reads as if the groups' brushes had been written after its own.
    int kept = 1;
    for (int e = 1; e < map.num_entities; e++) {
        Entity& entity = map.entities[e];
        bool folded = omitted[e] || IsWorldGroup(entity);
        if (!folded) {
            if (kept != e) map.entities[kept] = entity;
            kept++;
            continue;
        }
        if (!omitted[e] && entity.brushes) {
            MapBrush* last = entity.brushes;
            while (last->next) last = last->next;
            last->next = world.brushes;
            world.brushes = entity.brushes;
        }
        // The brushes stay in the brush table, which frees their faces.
        FreePairs(entity);
    }
    map.entities.resize(kept);
    map.num_entities = kept;
}
