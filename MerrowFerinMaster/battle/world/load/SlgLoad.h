// The battle loader: builds a world in steps, a few per call, so that the loading screen keeps moving. Each
// call runs steps until the 16 ms slice tick fires; the progress words in the world rise as it goes. One
// loader per world, kept in the world while it runs.
#pragma once

#include "OrnBase/OrnBaseDef.h"

#include <memory>

class CIdxRead;
class CSlgWorld;

inline constexpr ErrorCode SLGLOAD_ABORTED = 0xF5100000;       // the stop event was set
inline constexpr ErrorCode SLGLOAD_SOUNDS = 0xF5100000;        // the sound manager did not take its table
inline constexpr ErrorCode SLGLOAD_ALREADY = 0xF5100001;       // the world is loaded already
inline constexpr ErrorCode SLGLOAD_TABLE = 0xF5100002;         // a symbol, UI path or parameter table
inline constexpr ErrorCode SLGLOAD_BUFFERS = 0xF51000F0;       // the device buffers cannot be made
inline constexpr ErrorCode SLGLOAD_OUT_OF_MEMORY = 0xF51000F1; // the loader itself cannot be made

// The loader's states, in the order they run.
enum SlgLoadState : int
{
    SLGLS_SETUP = 0,
    SLGLS_POOL = 16,
    SLGLS_SOUND = 32,
    SLGLS_ARRAYS = 48,
    SLGLS_SENTINELS = 64,
    SLGLS_SCENE = 80,
    SLGLS_LIGHT0 = 96,
    SLGLS_LIGHT1 = 112,
    SLGLS_LAYOUT = 128,
    SLGLS_BACKGROUND = 144,
    SLGLS_SORT_BACKGROUND = 160,
    SLGLS_PROPS = 176,
    SLGLS_STAGE = 192,
    SLGLS_STAGE_RULES = 208,
    SLGLS_STAGE_FILES = 224,
    SLGLS_STAGE_MODELS = 240,
    SLGLS_FRUSTUMS = 256,
    SLGLS_PROJECTIONS = 272,
    SLGLS_EFFECTS = 273,
    SLGLS_COMPLETE = 288,
    SLGLS_FINAL = 0x7FFFFFFF,
};

class CSlgLoader
{
public:
    explicit CSlgLoader(CSlgWorld& world);
    // Stops the slice timer and gives back the readers and the tables the load opened; what the load built
    // into the world stays there for the world's Release.
    ~CSlgLoader();
    CSlgLoader(const CSlgLoader&) = delete;
    CSlgLoader& operator=(const CSlgLoader&) = delete;

    // Runs steps until the slice tick; 0 while loading goes on and once it is done, else the load error.
    ErrorCode Run();
    int GetState() const { return m_nState; }
    // Ends the current slice at once, as if the tick had fired.
    void EndSlice();
    // The final step ran: the world is loaded and the loader has nothing left to do.
    bool Finished() const;
    // The first table of the load that did not open, "" when none.
    const char* GetFailedTable() const;

private:
    struct Impl;
    ErrorCode Step(bool* counted);
    // Opens one of the SLG section's tables through the cache; path receives the full path.
    ErrorCode OpenTable(int file, CIdxRead** table, char* path);
    CSlgWorld& m_world;
    int m_nState = SLGLS_SETUP;
    std::unique_ptr<Impl> m_impl;
};

// One call of the loading screen's frame: creates the loader on the first call. A failure sets the phase to
// SLGLOAD_FAILED, logs its cause and deletes the loader; the world keeps what was built for its Release.
ErrorCode SlgLoad(CSlgWorld& world);
// Deletes a loader still running (the battle closes while it loads), before the world is released.
void SlgStopLoad(CSlgWorld& world);
