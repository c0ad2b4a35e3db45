#include "2_mapfile/mapfile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "0_common/messages.h"
#include "0_common/numbers.h"
#include "0_common/paths.h"
#include "2_mapfile/entities.h"
#include "2_mapfile/tokenizer.h"

template <typename T>
static void DeleteChain(T*& head) {
    while (T* item = head) {
        head = item->next;
        delete item;
    }
}

static void FreeLists(MapData& map) {
    for (Entity& entity : map.entities) DeleteChain(entity.epairs);
    for (MapBrush& brush : map.mapBrushes) DeleteChain(brush.faces);
}

MapData::MapData() {
    // Room for every entity up front: the table never reallocates while it is parsed.
    entities.reserve(MAX_MAP_ENTITIES);
}

MapData::~MapData() { FreeLists(*this); }

MapData& MapData::operator=(MapData&& other) noexcept {
    FreeLists(*this);
    entities = std::move(other.entities);
    num_entities = other.num_entities;
    mapBrushes = std::move(other.mapBrushes);
    mapBrushCount = other.mapBrushCount;
    miptex = std::move(other.miptex);
    nummiptex = other.nummiptex;
    texinfo = std::move(other.texinfo);
    numtexinfo = other.numtexinfo;
    extended = other.extended;
    other.entities.clear();
    other.mapBrushes.clear();
    return *this;
}

static bool TokenIs(const ScriptState& script, const char* text) {
    return strcmp(script.currentToken, text) == 0;
}

//
// Texture projection
//

struct TextureAxisRow {
    Vector3 normal, s, t;
};
static const TextureAxisRow textureAxes[6] = {
    {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},   // floor
    {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},  // ceiling
    {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}},   // west wall
    {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},  // east wall
    {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},   // south wall
    {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},  // north wall
};

void ChooseTextureAxes(const Vector3& normal, bool alt45, Vector3& s, Vector3& t) {
    float best = 0;
    int chosen = 0;
    // Row order decides ties: normally the earlier row keeps them, "-alt45" hands them on.
    for (int row = 0; row < 6; row++) {
        float d = (float)Dot3(normal, textureAxes[row].normal);
        if (alt45 ? d >= best : d > best) {
            best = d;
            chosen = row;
        }
    }
    s = textureAxes[chosen].s;
    t = textureAxes[chosen].t;
}

struct FaceTexture {
    int miptex;
    int offset[2];
    int rotation;  // whole degrees
    float scale[2];
};

// A face line with bracketed axes: the vectors as written, the rotation only for editors.
struct BracketedTexture {
    int miptex;
    float axis[2][4];  // x y z offset, per texture axis
    float scale[2];
};

static int FirstNonZeroComponent(const Vector3& v) {
    for (int i = 0; i < 3; i++) {
        if (v[i] != 0) return i;
    }
    return 0;
}

static TexInfo ProjectTexture(const Vector3& normal, const FaceTexture& texture, bool alt45) {
    Vector3 axis[2];
    ChooseTextureAxes(normal, alt45, axis[0], axis[1]);

    float scale[2];
    for (int i = 0; i < 2; i++) scale[i] = texture.scale[i] == 0 ? 1 : texture.scale[i];

    // The right angles are exact so that the common rotations keep axial vectors.
    float sine, cosine;
    switch (texture.rotation) {
        case 0:
            sine = 0, cosine = 1;
            break;
        case 90:
            sine = 1, cosine = 0;
            break;
        case 180:
            sine = 0, cosine = -1;
            break;
        case 270:
            sine = -1, cosine = 0;
            break;
        default: {
            float angle = (float)((double)(float)texture.rotation * (1.0 / 180) * M_PI);
            sine = (float)std::sin((double)angle);
            cosine = (float)std::cos((double)angle);
        }
    }

    int sv = FirstNonZeroComponent(axis[0]);
    int tv = FirstNonZeroComponent(axis[1]);
    for (Vector3& v : axis) {
        float ns = (float)((double)cosine * v[sv] - (double)sine * v[tv]);
        float nt = (float)((double)sine * v[sv] + (double)cosine * v[tv]);
        v[sv] = ns;
        v[tv] = nt;
    }

    TexInfo record;
    for (int i = 0; i < 2; i++) {
        for (int j = 0; j < 3; j++) record.vecs[i][j] = (float)((double)axis[i][j] / scale[i]);
        record.vecs[i][3] = (float)texture.offset[i];
    }
    record.miptex = texture.miptex;
    record.flags = 0;
    return record;
}

// The same division as the classic projection, so that axes written as the classic
// projection's float vectors give the very same texinfo.
static TexInfo BracketedProjection(const BracketedTexture& texture) {
    TexInfo record;
    for (int i = 0; i < 2; i++) {
        float scale = texture.scale[i] == 0 ? 1 : texture.scale[i];
        for (int j = 0; j < 3; j++) record.vecs[i][j] = (float)((double)texture.axis[i][j] / scale);
        record.vecs[i][3] = texture.axis[i][3];
    }
    record.miptex = texture.miptex;
    record.flags = 0;
    return record;
}

int LookupMiptexName(MapData& mapData, const std::string& name) {
    for (int i = 0; i < mapData.nummiptex; i++) {
        if (mapData.miptex[i] == name) return i;
    }
    if (mapData.nummiptex >= TableCapacity(MIPTEX_LIMIT, mapData.extended))
        TableFull(MIPTEX_LIMIT, mapData.extended, "nummiptex == MAX_MAP_TEXINFO");
    mapData.miptex.push_back(name);
    return mapData.nummiptex++;
}

int LookupTexInfo(MapData& mapData, TexInfo& record) {
    const char* name = mapData.miptex[record.miptex].c_str();
    if (name[0] == '*' || CompareNoCaseN(name, "sky", 3) == 0) record.flags |= TEX_SPECIAL;

    // Entries are unique, so the first exact match is the only one.
    for (int i = 0; i < mapData.numtexinfo; i++) {
        const TexInfo& other = mapData.texinfo[i];
        if (other.miptex != record.miptex || other.flags != record.flags) continue;
        bool same = true;
        for (int j = 0; j < 2 && same; j++) {
            for (int k = 0; k < 4 && same; k++) same = other.vecs[j][k] == record.vecs[j][k];
        }
        if (same) return i;
    }
    MakeRoom(mapData.texinfo, mapData.numtexinfo, TEXINFO_LIMIT, mapData.extended,
             "numtexinfo == MAX_MAP_TEXINFO");
    mapData.texinfo[mapData.numtexinfo] = record;
    return mapData.numtexinfo++;
}

//
// Grammar
//

static void ParseEpar(ScriptState& script, Entity& entity) {
    Epair* pair = new Epair;
    pair->next = entity.epairs;
    entity.epairs = pair;
    if (strlen(script.currentToken) >= 31)
        FatalError("ParseEpar: token too long on line %i", script.tokenLine);
    pair->key = script.currentToken;
    ReadToken(script, false);
    pair->value = script.currentToken;
}

std::string BrushLocation(const MapBrush& brush, int line) {
    char text[96];
    snprintf(text, sizeof(text), "(entity %i, brush %i, line %i)", brush.entityNumber,
             brush.brushNumber, line);
    return text;
}

// found: false when the text ended where the token was due.
[[noreturn]] static void BrushSyntaxError(const ScriptState& script, const char* expected,
                                          bool found = true) {
    if (!found) {
        FatalError("parsing brush on line %i: expected \"%s\" but found the end of the text",
                   script.tokenLine, expected);
    }
    FatalError("parsing brush on line %i: expected \"%s\" but found \"%s\"", script.tokenLine,
               expected, script.currentToken);
}

static void ExpectToken(const ScriptState& script, const char* expected) {
    if (!TokenIs(script, expected)) BrushSyntaxError(script, expected);
}

static float ReadFloatOnLine(ScriptState& script) {
    ReadToken(script, false);
    return (float)ParseDecimalFloat(script.currentToken);
}

static int ReadIntOnLine(ScriptState& script) {
    ReadToken(script, false);
    return ParseDecimalInt(script.currentToken);
}

// The three points of a face line; the first "(" is the current token.
static void ReadFacePoints(ScriptState& script, Vector3 points[3]) {
    for (int i = 0; i < 3; i++) {
        if (i > 0 && !ReadToken(script, true)) BrushSyntaxError(script, "(", false);
        ExpectToken(script, "(");
        for (int j = 0; j < 3; j++) points[i][j] = ReadFloatOnLine(script);
        ReadToken(script, false);
        ExpectToken(script, ")");
    }
}

// "[ x y z offset ]"; the "[" is the current token.
static void ReadBracketedAxis(ScriptState& script, float axis[4]) {
    ExpectToken(script, "[");
    for (int j = 0; j < 4; j++) axis[j] = ReadFloatOnLine(script);
    ReadToken(script, false);
    ExpectToken(script, "]");
}

static bool OnPlane(const Vector3 points[3], const Plane& plane) {
    for (int i = 0; i < 3; i++) {
        float d = (float)(Dot3(points[i], plane.normal) - plane.dist);
        if (d < -0.05 || d > 0.05) return false;
    }
    return true;
}

static bool IsFinitePlane(const Vector3& normal, float dist) {
    return std::isfinite(normal.x) && std::isfinite(normal.y) && std::isfinite(normal.z) &&
           std::isfinite(dist);
}

// textured false: the brush is dropped with an omitted layer, so its names and projections
// stay out of the texture tables.
static void ReadBrush(ScriptState& script, MapData& mapData, Entity& entity, int brushNumber,
                      bool textured, bool alt45) {
    if (mapData.mapBrushCount >= TableCapacity(BRUSHES_LIMIT, mapData.extended))
        TableFull(BRUSHES_LIMIT, mapData.extended, "mapBrushCount == MAX_MAP_BRUSHES");
    mapData.mapBrushes.emplace_back();
    mapData.mapBrushCount++;
    MapBrush* brush = &mapData.mapBrushes.back();
    brush->next = entity.brushes;
    entity.brushes = brush;
    brush->entityNumber = mapData.num_entities - 1;
    brush->brushNumber = brushNumber;
    brush->line = script.tokenLine;
    brush->untextured = !textured;

    for (;;) {
        // A missing "}" at the end of the text is reported by the entity parser.
        if (!ReadToken(script, true) || TokenIs(script, "}")) return;

        int faceLine = script.tokenLine;
        Vector3 points[3];
        ReadFacePoints(script, points);

        ReadToken(script, false);
        std::string name = script.currentToken;
        int nameLine = script.tokenLine;
        // Recognised per line: editors may mix both kinds in one file.
        ReadToken(script, false);
        bool bracketed = TokenIs(script, "[");
        FaceTexture texture{};
        BracketedTexture written{};
        if (bracketed) {
            ReadBracketedAxis(script, written.axis[0]);
            ReadToken(script, false);
            ReadBracketedAxis(script, written.axis[1]);
            ReadFloatOnLine(script);  // the rotation, already part of the axes
            written.scale[0] = ReadFloatOnLine(script);
            written.scale[1] = ReadFloatOnLine(script);
        } else {
            texture.offset[0] = ParseDecimalInt(script.currentToken);
            texture.offset[1] = ReadIntOnLine(script);
            texture.rotation = ReadIntOnLine(script);
            texture.scale[0] = ReadFloatOnLine(script);
            texture.scale[1] = ReadFloatOnLine(script);
        }

        // Taken at once: the name enters the table even if the line is dropped below.
        int known = mapData.nummiptex;
        if (textured) texture.miptex = written.miptex = LookupMiptexName(mapData, name);
        if (mapData.nummiptex > known && name.size() > 15) {
            Message("WARNING: texture name %s on line %i is longer than 15 characters %s\n",
                    name.c_str(), nameLine, BrushLocation(*brush, nameLine).c_str());
        }

        bool duplicate = false;
        for (const MapFace* face = brush->faces; face && !duplicate; face = face->next) {
            duplicate = OnPlane(points, face->plane);
        }
        if (duplicate) {
            Message("WARNING: brush with duplicate plane %s\n",
                    BrushLocation(*brush, faceLine).c_str());
            continue;
        }

        Vector3 a, b, normal;
        Subtract3(points[0], points[1], a);
        Subtract3(points[2], points[1], b);
        Cross3(a, b, normal);
        // NearlyEqual3 also holds for a NaN normal; the finite check catches overflowed
        // coordinates, so no later stage meets a plane that is not a number.
        bool degenerate = NearlyEqual3(normal, ZeroVector);
        float dist = 0;
        if (!degenerate) {
            Normalize3(normal);
            dist = (float)Dot3(points[1], normal);
            degenerate = !IsFinitePlane(normal, dist);
        }
        if (degenerate) {
            Message("WARNING: brush plane with no normal %s\n",
                    BrushLocation(*brush, faceLine).c_str());
            continue;
        }

        MapFace* face = new MapFace;
        face->plane.normal = normal;
        face->plane.dist = dist;
        face->next = brush->faces;
        brush->faces = face;
        if (!textured) continue;
        TexInfo record =
            bracketed ? BracketedProjection(written) : ProjectTexture(normal, texture, alt45);
        face->texinfo = LookupTexInfo(mapData, record);
    }
}

// omittedLayers: the "_tb_id" of every omitted layer or group read so far.
static bool ParseEntity(ScriptState& script, MapData& mapData, std::set<std::string>& omittedLayers,
                        const MapOptions& options) {
    if (!ReadToken(script, true)) return false;
    if (!TokenIs(script, "{")) FatalError("ParseEntity: { not found on line %i", script.tokenLine);
    if (mapData.num_entities == MAX_MAP_ENTITIES) FatalError("num_entities == MAX_MAP_ENTITIES");
    mapData.entities.emplace_back();
    mapData.num_entities++;
    Entity& entity = mapData.entities.back();
    entity.line = script.tokenLine;
    int openingLine = script.tokenLine;
    entity.line = openingLine;

    int brushes = 0;
    for (;;) {
        // Named by the line of the entity's "{": the end of the text says nothing useful.
        if (!ReadToken(script, true))
            FatalError("ParseEntity: EOF without closing brace on line %i", openingLine);
        if (TokenIs(script, "}")) break;
        if (TokenIs(script, "{")) {
            // Editors write an entity's keys before its brushes and a layer before what it
            // holds; the world is never dropped.
            bool world = mapData.num_entities == 1;
            ReadBrush(script, mapData, entity, brushes++,
                      world || !InOmittedLayer(entity, omittedLayers), options.alt45);
        } else {
            ParseEpar(script, entity);
        }
    }
    entity.origin = ReadVectorKey(entity, "origin");
    if (InOmittedLayer(entity, omittedLayers)) {
        const std::string& id = FindKeyValue(entity, "_tb_id");
        if (!id.empty()) omittedLayers.insert(id);
    }
    return true;
}

void ParseMapText(const char* text, const MapOptions& options, MapData& mapData) {
    mapData = MapData{};
    mapData.extended = options.extended;
    ScriptState script;
    StartScript(script, text);
    std::set<std::string> omittedLayers;
    while (ParseEntity(script, mapData, omittedLayers, options)) {
    }
    FoldEditorEntities(mapData);
}

void LoadMapFile(const std::string& path, const MapOptions& options, MapData& mapData) {
    int32_t length = 0;
    std::vector<char> buffer = LoadWholeFile(path, &length);
    ParseMapText(buffer.data(), options, mapData);

    VerboseMessage("--- LoadMapFile ---\n");
    VerboseMessage("%s\n", path.c_str());
    VerboseMessage("%5i brushes\n", mapData.mapBrushCount);
    VerboseMessage("%5i entities\n", mapData.num_entities);
    VerboseMessage("%5i miptex\n", mapData.nummiptex);
    VerboseMessage("%5i texinfo\n", mapData.numtexinfo);
}

void PrintEntityKeys(const Entity& entity) {
    for (const Epair* pair = entity.epairs; pair; pair = pair->next) {
        Message("%20s : %s\n", pair->key.c_str(), pair->value.c_str());
    }
}
