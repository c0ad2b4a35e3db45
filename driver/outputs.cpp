#include <cstdio>

#include "common/paths.h"
#include "common/settings.h"
#include "driver/driver.h"

void SetOutputFileNames(const std::string& destination) {
    std::string base = destination;
    RemoveExtension(base);
    settings.bspFileName = base + ".bsp";
    settings.hullFileName = base + ".h0";
    settings.portalFileName = base + ".prt";
    settings.pointFileName = base + ".pts";
    settings.leakPortalFileName = base + ".por";
    settings.leakPictureFileName = base + "-leak.svg";
}

// A file that is missing or cannot be deleted is passed over.
static void DeleteIfPresent(const std::string& path) {
    remove(path.c_str());
}

void DeleteStaleOutputs() {
    // "-onlyents" rewrites the existing level file and leaves every other output alone.
    if (settings.onlyents) return;
    DeleteIfPresent(settings.bspFileName);
    if (!settings.usehulls) {
        std::string hullFile = settings.hullFileName;
        for (char digit : {'1', '2'}) {
            hullFile.back() = digit;
            DeleteIfPresent(hullFile);
        }
    }
    DeleteIfPresent(settings.portalFileName);
    DeleteIfPresent(settings.pointFileName);
    DeleteIfPresent(settings.leakPortalFileName);
    DeleteIfPresent(settings.leakPictureFileName);
}
