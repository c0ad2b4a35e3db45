/*
 * Linear, case-sensitive searches of an entity's linked key list, which the model and vector
 * helpers complement with number formatting and parsing.
 */
#include "2_mapfile/entities.h"

#include <cstdio>
#include <cstdlib>

const std::string& FindKeyValue(const Entity& entity, const std::string& key) {
    // Static, so the returned reference outlives the call; a found value's reference lasts only as
    // long as its pair.
    static const std::string empty;
    for (const Epair* ep = entity.epairs; ep; ep = ep->next) {
        if (ep->key == key) return ep->value;
    }
    return empty;
}

void StoreKeyValue(Entity& entity, const std::string& key, const std::string& value) {
    for (Epair* ep = entity.epairs; ep; ep = ep->next) {
        if (ep->key == key) {
            ep->value = value;
            return;
        }
    }
    // The list owns this pair; FreePairs or FreeLists deletes it.
    Epair* ep = new Epair;
    ep->key = key;
    ep->value = value;
    ep->next = entity.epairs;
    entity.epairs = ep;
}

std::string ModelKeyValue(int model) {
    // Fits any 32-bit int: "*", up to 11 characters and the terminator.
    char name[16];
    snprintf(name, sizeof(name), "*%i", model);
    return name;
}

Vector3 ReadVectorKey(const Entity& entity, const std::string& key) {
    const std::string& value = FindKeyValue(entity, key);
    Vector3 v;
    const char* p = value.c_str();
    for (int i = 0; i < 3; i++) {
        char* end;
        // strtod skips leading blanks, so "16 -8 up" gives 16, -8, 0.
        double d = strtod(p, &end);
        if (end == p) break;  // stops at the first text that is not a number
        v[i] = (float)d;
        p = end;
    }
    return v;
}
