// Key operations on entities.
#pragma once

#include <string>

#include "2_mapfile/mapfile.h"

// Value of the first pair in list order (the last in the file); "" when missing.
const std::string& FindKeyValue(const Entity& entity, const std::string& key);
// Replaces the value of an existing pair in place, or inserts a new pair at the head.
void StoreKeyValue(Entity& entity, const std::string& key, const std::string& value);
// The "model" key's value of brush model number `model`: "*N", the world being model 0.
std::string ModelKeyValue(int model);
// Up to three decimal numbers; components not read are 0.
Vector3 ReadVectorKey(const Entity& entity, const std::string& key);
