// WAD2 texture files and the texture lump. Wad files are outside input: every offset and
// size read from them is checked against the file.
#pragma once

#include <string>

void OpenTextureWads();
void TEX_InitFromWad(const std::string& list);
void NormalizeTextureName(const char* name, char out[16]);
// Bytes copied (0 when not found, with a warning).
int ReadWadTexture(const std::string& name, unsigned char* destination, int room);
void AddAnimationFrames();
void BuildTextureLump();
void ResetTextureState();
