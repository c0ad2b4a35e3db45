// "-timings": wall time of each stage of the run, per hull, summed over the entities.
#pragma once

#include <chrono>

enum class Stage {
    Load,            // the level source and the wads
    Brushes,         // brush faces and hull expansion
    Csg,             // CSG and merging into per-plane lists
    FirstTree,       // the first tree of every entity (the only one of most)
    PortalsAndFill,  // portals, outside filling, portal file, node face gathering
    Merge,           // merging the gathered faces of the world
    FinalTree,       // the world's tree rebuilt from the faces seen from inside
    TJunctions,
    EdgesAndFaces,   // vertexes, edges and face records
    Emission,        // nodes, leafs, clip nodes and models; hull files read back; entity text
    Write,           // hull files and the level file
    Freeing,         // a hull pass's records, freed together when it ends
    Count
};

// The time between two laps goes to the stage named by the later one. Owned by the run.
class StageTimes {
  public:
    static constexpr int kNoHull = 3;  // stages outside the hull passes

    StageTimes() : last_(Clock::now()) {}
    // Charges the time since the previous lap to the stage in the hull (0..2, or kNoHull).
    void Lap(int hull, Stage stage);
    // One line per stage and hull that took part, in run order: load, the hull passes in
    // the order they ran, then what follows them; then the total.
    void Print() const;

  private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point last_;
    double ms_[4][(int)Stage::Count] = {};
    bool ran_[4][(int)Stage::Count] = {};
    int hullOrder_[3] = {};  // hulls 0..2 in the order of their first lap
    int hulls_ = 0;
};
