// The run's settings: filled once by the driver's option parsing; the driver hands each stage
// the values it needs.
#pragma once

#include <string>
#include <vector>

struct Settings {
    bool facecheck = false;     // "-facecheck": CheckFace on every brush face made
    bool notjunc = false;       // "-notjunc": skip T-junction repair
    bool bspleak = false;       // "-bspleak": also write the ".por" leak portal list
    int backdraw = 4000;        // "-backdraw": most leak-path portals traced into the leak files
    bool nofill = false;        // "-nofill": the world is not portalized and not filled
    bool noclip = false;        // "-noclip": skip the hull 1 and 2 passes
    bool alt45 = false;         // "-alt45": ties of the texture axis choice move to the later row
    bool onlyents = false;      // "-onlyents": only replace the entity text of an existing .bsp
    bool verboseAll = false;    // "-verbose": verbose output for every entity of every pass
    bool usehulls = false;      // "-usehulls": reuse the existing hull 1 and 2 files
    bool usemorvanepath = false;
    bool transparent = false;   // "-transparent": water/empty portals go to the portal file too
    int hullnumOption = 0;      // "-hullnum": build only this clipping hull, then exit
    int splitcandidates = 9999; // "-splits": candidate limit of the best-plane choice
    float pointdistance = 2.0f; // "-pointdistance": spacing of leak trail points
    int subdivide = 240;        // "-subdivide": largest texture span of a drawn face
    bool timings = false;       // "-timings": print the wall time of every stage and hull
    std::vector<std::string> wadpaths;  // "-wadpath", repeatable: folders searched for wads
    // "-bsp2": write the extended format; the tables sized by the classic file grow.
    bool bsp2 = false;
    bool shortestLeakPath = false;  // "-leakpath shortest": the trail takes the fewest portals
    bool leaktest = false;      // "-leaktest": a leak ends the run with exit code 2
    bool quiet = false;         // "-quiet": the console gets only warnings and errors
};
