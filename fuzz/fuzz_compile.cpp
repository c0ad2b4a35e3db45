// The whole compile, in-process, on levels that follow the grammar but carry brushes built
// from the fuzz bytes: random planes, slivers, huge and tiny brushes, nearly coplanar and
// nearly parallel faces, coordinates around the +-18000 range, odd entity origins, and a
// random choice of switches. A level that compiles is checked as an engine would meet it
// (world faces, well-formed textures, walls solid in every hull and grown by the player's
// box in the clipping hulls), then run through "-onlyents".
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "3_brush/brush.h"
#include "7_bspfile/bspfile.h"
#include "7_bspfile/textures.h"
#include "0_common/messages.h"
#include "8_driver/driver.h"
#include "1_geometry/records.h"
#include "fuzz/fuzzsupport.h"

namespace {

struct Vec {
    double x, y, z;
};
Vec operator+(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec operator*(Vec a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
double Dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec Cross(Vec a, Vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec Unit(Vec a) {
    double l = std::sqrt(Dot(a, a));
    return l > 0 ? a * (1 / l) : Vec{0, 0, 1};
}

const char* const kTextures[] = {"wall",   "floor",    "*water",     "*lava",   "*slime",
                                 "sky1",   "clip",     "+0anim",     "trigger", "a_very_long_texture_name",
                                 "skip",   "hint",     "*waterskip", "hintskip"};

// A box brush of the sealed room, whose inside every hull must hold.
struct Wall {
    Vec lo, hi;
    std::string texture;
};

class LevelGenerator {
  public:
    explicit LevelGenerator(FuzzedDataProvider& fdp) : in(fdp) {}
    std::vector<Wall> walls;

    std::string Level(bool* usesWad) {
        std::string text = "{\n\"classname\" \"worldspawn\"\n";
        int wad = in.ConsumeIntegralInRange(0, 3);
        *usesWad = wad == 1;
        if (wad == 1) text += "\"wad\" \"" + ScratchDir() + "/textures.wad\"\n";
        if (wad == 2) text += "\"_wad\" \"missing.wad\"\n";
        if (in.ConsumeIntegralInRange(0, 3) != 0) {
            // A sealed room, so that the fill, the portal file and T-junction repair run.
            double half = Size();
            double t = in.ConsumeBool() ? 16 : Size() / 8;
            Vec c = Point();
            for (int axis = 0; axis < 3; axis++) {
                for (int side = 0; side < 2; side++) {
                    Vec lo = {c.x - half - t, c.y - half - t, c.z - half - t};
                    Vec hi = {c.x + half + t, c.y + half + t, c.z + half + t};
                    double* l = axis == 0 ? &lo.x : axis == 1 ? &lo.y : &lo.z;
                    double* h = axis == 0 ? &hi.x : axis == 1 ? &hi.y : &hi.z;
                    double inner = (axis == 0   ? c.x
                                    : axis == 1 ? c.y
                                                : c.z) +
                                   (side ? half : -half);
                    if (side)
                        *l = inner;
                    else
                        *h = inner;
                    // Written exactly, so that the checks know where the walls are.
                    std::string texture = Texture(true);
                    walls.push_back({lo, hi, texture});
                    exactNumbers = true;
                    text += BoxBrush(lo, hi, texture);
                    exactNumbers = false;
                }
            }
        }
        int brushes = in.ConsumeIntegralInRange(0, 6);
        for (int i = 0; i < brushes && in.remaining_bytes(); i++) text += Brush();
        text += "}\n";

        text += "{\n\"classname\" \"info_player_start\"\n\"origin\" \"" + Origin() + "\"\n}\n";
        if (in.ConsumeBool())
            text += "{\n\"classname\" \"light\"\n\"origin\" \"" + Origin() + "\"\n}\n";
        int doors = in.ConsumeIntegralInRange(0, 2);
        for (int i = 0; i < doors && in.remaining_bytes(); i++) {
            text += "{\n\"classname\" \"func_door\"\n";
            int n = in.ConsumeIntegralInRange(0, 2);
            for (int b = 0; b <= n; b++) text += Brush();
            text += "}\n";
        }
        if (in.ConsumeBool()) {
            text += "{\n\"classname\" \"rotate_object\"\n\"target\" \"pivot\"\n";
            text += Brush();
            text += "}\n{\n\"classname\" \"info_rotate\"\n\"targetname\" \"pivot\"\n\"origin\" \"" +
                    Origin() + "\"\n}\n";
        }
        return text;
    }

  private:
    FuzzedDataProvider& in;
    bool exactNumbers = false;  // face lines as the plane is, no rounding or range games

    // Mostly level-sized values: a huge brush is cut into thousands of face pieces, so
    // levels made only of those would compile a few times a minute.
    double Coordinate() {
        int kind = in.ConsumeIntegralInRange(0, 19);
        if (kind < 12) return in.ConsumeIntegralInRange(-256, 256);
        switch (kind) {
            case 12:
            case 13:
                return in.ConsumeIntegralInRange(-4096, 4096);
            case 14:
            case 15:
                return (in.ConsumeBool() ? 1 : -1) * (18000 + in.ConsumeIntegralInRange(-600, 600));
            case 16:
                return in.ConsumeFloatingPointInRange(-20000.0, 20000.0);
            case 17:
                return in.ConsumeBool() ? in.ConsumeFloatingPointInRange(-1e7, 1e7)
                                        : in.ConsumeFloatingPointInRange(-1e30, 1e30);
            default:
                return in.ConsumeIntegralInRange(-64, 64) / 8.0;
        }
    }
    Vec Point() { return {Coordinate(), Coordinate(), Coordinate()}; }
    double Size() {
        int kind = in.ConsumeIntegralInRange(0, 19);
        if (kind < 12) return in.ConsumeIntegralInRange(1, 512);
        switch (kind) {
            case 12:
            case 13:
                return in.ConsumeFloatingPointInRange(0.0001, 1.0);
            case 14:
                return in.ConsumeIntegralInRange(8000, 40000);
            case 15:
                return in.ConsumeFloatingPointInRange(0.0, 1e6);
            default:
                return in.ConsumeIntegralInRange(16, 128);
        }
    }
    Vec Direction() {
        if (in.ConsumeBool()) {
            // Axial, or nearly so: the cases where snapping and plane types matter.
            int axis = in.ConsumeIntegralInRange(0, 2);
            double sign = in.ConsumeBool() ? 1 : -1;
            double tilt = in.ConsumeBool() ? 0 : std::pow(10.0, -in.ConsumeIntegralInRange(1, 9));
            Vec v = {tilt, tilt * 0.5, tilt * 0.25};
            (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = sign;
            return Unit(v);
        }
        return Unit({in.ConsumeFloatingPointInRange(-1.0, 1.0),
                     in.ConsumeFloatingPointInRange(-1.0, 1.0),
                     in.ConsumeFloatingPointInRange(-1.0, 1.0)});
    }
    std::string Texture(bool plainWall) {
        if (plainWall && in.ConsumeBool()) return "wall";
        return kTextures[in.ConsumeIntegralInRange<size_t>(0, std::size(kTextures) - 1)];
    }
    std::string Number(double v) {
        char text[64];
        if (exactNumbers) {
            snprintf(text, sizeof(text), "%.17g", v);
            return text;
        }
        switch (in.ConsumeIntegralInRange(0, 7)) {
            case 0:
                snprintf(text, sizeof(text), "%.6f", v);
                break;
            case 1:
                snprintf(text, sizeof(text), "%.17g", v);
                break;
            case 2:
                snprintf(text, sizeof(text), "%g", v);
                break;
            case 3:
                return in.ConsumeBool() ? "1e39" : "-1e400";  // beyond a float
            default:
                snprintf(text, sizeof(text), "%.0f", v);
                break;
        }
        return text;
    }
    std::string Origin() {
        switch (in.ConsumeIntegralInRange(0, 7)) {
            case 0:
                return "nan 0 0";
            case 1:
                return "1e300 -1e300 0";
            case 2:
                return "";
            case 3:
                return "12";
            default: {
                Vec p = Point();
                return Number(p.x) + " " + Number(p.y) + " " + Number(p.z);
            }
        }
    }
    // One face line: three points on the plane, wound so the normal points out.
    std::string FaceLine(Vec normal, double dist, const std::string& texture) {
        Vec n = Unit(normal);
        Vec a = std::fabs(n.z) < 0.9 ? Vec{0, 0, 1} : Vec{1, 0, 0};
        Vec u = Unit(Cross(a, n));
        Vec v = Cross(n, u);
        double span = exactNumbers || in.ConsumeBool() ? 64 : Size();
        Vec p1 = n * dist;
        return Points(p1 + u * span, p1, p1 + v * span, texture);
    }
    std::string Points(Vec p0, Vec p1, Vec p2, const std::string& texture) {
        std::string line;
        for (Vec p : {p0, p1, p2})
            line += "( " + Number(p.x) + " " + Number(p.y) + " " + Number(p.z) + " ) ";
        int rotation = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange(-720, 720);
        line += texture + " 0 0 " + std::to_string(rotation) + " " +
                (in.ConsumeBool() ? "1 1" : "0 -0.5");
        return line + "\n";
    }
    std::string BoxBrush(Vec lo, Vec hi, const std::string& texture) {
        std::string text = "{\n";
        const Vec axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (int i = 0; i < 3; i++) {
            double l = i == 0 ? lo.x : i == 1 ? lo.y : lo.z;
            double h = i == 0 ? hi.x : i == 1 ? hi.y : hi.z;
            text += FaceLine(axes[i], h, texture);
            text += FaceLine(axes[i] * -1, -l, texture);
        }
        return text + "}\n";
    }
    std::string Brush() {
        std::string texture = Texture(false);
        Vec c = Point();
        double r = Size();
        switch (in.ConsumeIntegralInRange(0, 5)) {
            case 0: {
                Vec e = {Size(), Size(), Size()};
                return BoxBrush(c + e * -0.5, c + e * 0.5, texture);
            }
            case 1: {
                // A sliver: one side nearly nothing.
                Vec e = {r, r, in.ConsumeFloatingPointInRange(0.0, 0.2)};
                return BoxBrush(c + e * -0.5, c + e * 0.5, texture);
            }
            case 2: {
                // Nearly coplanar: a box with extra planes tilted a hair off its faces.
                std::string text = BoxBrush(c + Vec{-r, -r, -r}, c + Vec{r, r, r}, texture);
                text.pop_back(), text.pop_back();  // reopen before the "}\n"
                int extra = in.ConsumeIntegralInRange(1, 6);
                for (int i = 0; i < extra; i++) {
                    Vec n = Direction();
                    double off = in.ConsumeFloatingPointInRange(-0.1, 0.1);
                    text += FaceLine(n, Dot(n, c) + r + off, texture);
                }
                return text + "}\n";
            }
            case 3: {
                // Nearly parallel faces: a fan of planes around one direction.
                std::string text = "{\n";
                Vec n = Direction();
                int faces = in.ConsumeIntegralInRange(4, 16);
                for (int i = 0; i < faces; i++) {
                    double eps = std::pow(10.0, -in.ConsumeIntegralInRange(1, 8));
                    Vec m = Unit(n + Direction() * eps);
                    if (i % 2) m = m * -1;
                    text += FaceLine(m, Dot(m, c) + r, texture);
                }
                return text + "}\n";
            }
            case 4: {
                // Raw points: collinear, repeated or far apart as they come.
                std::string text = "{\n";
                int faces = in.ConsumeIntegralInRange(1, 12);
                for (int i = 0; i < faces; i++) text += Points(Point(), Point(), Point(), texture);
                return text + "}\n";
            }
            default: {
                // Random planes around a centre: usually a closed convex solid.
                std::string text = "{\n";
                int faces = in.ConsumeIntegralInRange(3, 20);
                for (int i = 0; i < faces; i++) {
                    Vec n = Direction();
                    double d = Dot(n, c) + r * in.ConsumeFloatingPointInRange(0.2, 1.5);
                    text += FaceLine(n, d, texture);
                }
                return text + "}\n";
            }
        }
    }
};

std::vector<std::string> Switches(FuzzedDataProvider& in) {
    std::vector<std::string> args;
    static const char* const flags[] = {"-nofill",    "-notjunc",     "-noclip",  "-alt45",
                                        "-facecheck", "-transparent", "-bspleak", "-verbose"};
    uint16_t bits = in.ConsumeIntegral<uint16_t>();
    for (int i = 0; i < 8; i++) {
        if (bits & (1 << i)) args.push_back(flags[i]);
    }
    if (bits & 0x100) {
        // Sizes near the floor cut a level thousands of units across into a million pieces,
        // a compile of many seconds and gigabytes in this build, which would end the run at
        // its time or memory limit: memory and time, not faults. 31 is below the floor and
        // refused.
        static const char* const sizes[] = {"31", "128", "512", "100000"};
        args.push_back("-subdivide");
        args.push_back(sizes[(bits >> 9) % 4]);
    }
    if (bits & 0x800) {
        args.push_back("-leakpath");
        args.push_back("shortest");
    }
    if (bits & 0x1000) {
        args.push_back("-splits");
        args.push_back(std::to_string((bits >> 13) % 6));
    }
    if (bits & 0x8000) {
        args.push_back("-backdraw");
        args.push_back("3");
    }
    // The extended format, and its -onlyents rewrite after the compile.
    if (in.ConsumeBool()) args.push_back("-bsp2");
    return args;
}

int RunZendra(std::vector<std::string> args) {
    args.insert(args.begin(), "zendra");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The one state a run leaves in the process: a run's "-quiet" or "-log" must not reach
    // the next input.
    ResetMessageState();
    int code = 1;
    RunUntilFatal([&] { code = ZendraMain((int)args.size(), argv.data()); });
    return code;
}

// A small valid WAD2 with a wall, a liquid and two animation frames.
void WriteTextureWad(const std::string& path) {
    const char* names[] = {"WALL", "*WATER", "+0ANIM", "+1ANIM"};
    std::string data(12, '\0');
    std::vector<int32_t> offsets;
    // 16 x 16 textures: header (name, size, mip offsets), then the four mip levels.
    const int32_t size = 40 + 256 + 64 + 16 + 4;
    for (int i = 0; i < 4; i++) {
        offsets.push_back((int32_t)data.size());
        char header[40] = {};
        strncpy(header, names[i], 16);
        const int32_t fields[6] = {16, 16, 40, 40 + 256, 40 + 256 + 64, 40 + 256 + 64 + 16};
        memcpy(header + 16, fields, sizeof(fields));
        data.append(header, 40);
        data += std::string((size_t)size - 40, (char)('a' + i));
    }
    int32_t dir = (int32_t)data.size(), count = 4;
    for (int i = 0; i < 4; i++) {
        char entry[32] = {};
        memcpy(entry, &offsets[i], 4);
        memcpy(entry + 4, &size, 4);
        memcpy(entry + 8, &size, 4);
        strncpy(entry + 16, names[i], 16);
        data.append(entry, 32);
    }
    memcpy(data.data(), "WAD2", 4);
    memcpy(data.data() + 4, &count, 4);
    memcpy(data.data() + 8, &dir, 4);
    WriteScratchFile(path, data.data(), data.size());
}

// The contents of a point in one hull of the world, by the engine's rule (a point on a plane
// goes to the front); a walk longer than the tree has nodes is a cycle.
int PointContents(const BspData& bsp, int hull, Vec p) {
    int num = bsp.models[0].headnode[hull];
    for (int steps = 0; num >= 0; steps++) {
        if (steps > bsp.numnodes + bsp.numclipnodes) FuzzFinding("a tree walk does not end");
        int planenum = hull == 0 ? bsp.nodes[num].planenum : bsp.clipnodes[num].planenum;
        const Plane& plane = bsp.planes[planenum];
        float d = (float)(p.x * plane.normal.x + p.y * plane.normal.y + p.z * plane.normal.z) -
                  plane.dist;
        int side = d >= 0 ? 0 : 1;
        num = hull == 0 ? bsp.nodes[num].children[side] : bsp.clipnodes[num].children[side];
        if (hull == 0 && num < 0) return bsp.leafs[-(num + 1)].contents;
    }
    return num;
}

// Walls whose texture makes them solid (sky in the drawing hull: not open either); hint and
// skip brushes and liquids are left out, "clip" counts in the clipping hulls only.
bool BlocksHull(const std::string& texture, int hull) {
    if (texture == "clip") return hull != 0;
    for (const char* solid : {"wall", "floor", "sky1", "+0anim", "trigger", "a_very_long_texture_name"})
        if (texture == solid) return true;
    return false;
}

// Points of the box lo..hi kept 0.25 from its sides: the centre and a few picked by `pick`.
template <typename Pick>
std::vector<Vec> SamplePoints(Vec lo, Vec hi, Pick pick) {
    lo = lo + Vec{0.25, 0.25, 0.25};
    hi = hi + Vec{-0.25, -0.25, -0.25};
    if (!(lo.x < hi.x && lo.y < hi.y && lo.z < hi.z)) return {};
    std::vector<Vec> points = {(lo + hi) * 0.5};
    for (int i = 0; i < 6; i++) {
        points.push_back({lo.x + (hi.x - lo.x) * pick(), lo.y + (hi.y - lo.y) * pick(),
                          lo.z + (hi.z - lo.z) * pick()});
    }
    return points;
}

// What the compile promises about the level it wrote, checked on the file read back.
void CheckWrittenLevel(const std::string& bspPath, const std::vector<Wall>& walls, bool noclip,
                       bool mayDrawNothing,
                       uint32_t seed) {
    BspData bsp;
    if (!RunUntilFatal([&] {
            AllocateLumpArrays(bsp);
            LoadBSPFile(bsp, bspPath);
        }))
        FuzzFinding("the level file written does not load");
    if (bsp.nummodels < 1) FuzzFinding("the level has no world model");
    // Skip faces are never drawn: a world of them (and what they cover) draws nothing.
    if (!mayDrawNothing && bsp.models[0].numfaces < 1) FuzzFinding("the world has no faces");

    // Every listed texture is missing or an entry an engine accepts.
    if (bsp.texdatasize > 0) {
        int32_t count;
        memcpy(&count, bsp.texdata.data(), 4);
        if (count < 0 || 4 + 4 * (int64_t)count > bsp.texdatasize)
            FuzzFinding("the texture lump's count runs past it");
        for (int i = 0; i < count; i++) {
            int32_t offset;
            memcpy(&offset, bsp.texdata.data() + 4 + 4 * i, 4);
            if (offset == -1) continue;
            if (offset < 4 + 4 * count || offset >= bsp.texdatasize)
                FuzzFinding("a texture offset lies outside the lump");
            if (!MiptexDamage(bsp.texdata.data() + offset, bsp.texdatasize - offset).empty())
                FuzzFinding("a texture in the lump is damaged");
        }
    }

    uint32_t state = seed | 1;
    auto pick = [&state] {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0;
    };
    for (const Wall& wall : walls) {
        if (BlocksHull(wall.texture, 0)) {
            for (Vec p : SamplePoints(wall.lo, wall.hi, pick)) {
                if (PointContents(bsp, 0, p) != CONTENTS_EMPTY) continue;
                fprintf(stderr, "(%g %g %g)\n", p.x, p.y, p.z);
                FuzzFinding("a point inside a wall is open in the drawing hull");
            }
        }
        if (noclip) continue;
        for (int hull = 1; hull <= 2; hull++) {
            if (!BlocksHull(wall.texture, hull)) continue;
            // The wall grown by the hull's box (the player's box mirrored): every origin from
            // which the player's box reaches into it.
            const Vector3& mins = hullBoxMins[hull];
            const Vector3& maxs = hullBoxMaxs[hull];
            Vec lo = {wall.lo.x + mins.x, wall.lo.y + mins.y, wall.lo.z + mins.z};
            Vec hi = {wall.hi.x + maxs.x, wall.hi.y + maxs.y, wall.hi.z + maxs.z};
            for (Vec p : SamplePoints(lo, hi, pick)) {
                if (PointContents(bsp, hull, p) == CONTENTS_SOLID) continue;
                fprintf(stderr, "hull %d, (%g %g %g)\n", hull, p.x, p.y, p.z);
                FuzzFinding("a clipping hull does not hold a wall grown by its box");
            }
        }
    }
}

bool TemporaryLeft(const std::string& bspPath) {
    const std::string prefix = std::filesystem::path(bspPath).filename().string() + ".tmp";
    for (const auto& entry : std::filesystem::directory_iterator(ScratchDir())) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitFuzzTarget();
    WriteTextureWad(ScratchDir() + "/textures.wad");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<std::string> args = Switches(in);
    bool usesWad = false;
    LevelGenerator generator(in);
    std::string level = generator.Level(&usesWad);

    const std::string dir = ScratchDir();
    const std::string map = dir + "/level.map", bspPath = dir + "/level.bsp";
    WriteScratchFile(map, level.data(), level.size());
    std::vector<std::string> compile = args;
    compile.push_back(map);
    if (getenv("ZENDRA_FUZZ_SHOW")) {
        // For turning a finding into a regression test: the level and the command line,
        // without compiling.
        fprintf(stderr, "%s\nzendra", level.c_str());
        for (const std::string& a : args) fprintf(stderr, " %s", a.c_str());
        fprintf(stderr, " level.map\n");
        return 0;
    }
    if (RunZendra(compile) != 0) return 0;

    std::string written = ReadScratchFile(bspPath);
    if (written.size() < sizeof(BspHeader))
        FuzzFinding("a compile that succeeded wrote no level file");
    if (TemporaryLeft(bspPath)) FuzzFinding("the temporary file was left");
    bool noclip = false;
    for (const std::string& a : args) noclip |= a == "-noclip";
    CheckWrittenLevel(bspPath, generator.walls, noclip, level.find("skip") != std::string::npos,
                      (uint32_t)std::hash<std::string>{}(level));
    if (RunZendra({"-onlyents", map}) != 0)
        FuzzFinding("-onlyents fails on a freshly compiled level");
    return 0;
}
