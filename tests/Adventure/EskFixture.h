// A scenario folder written by the test (base, scenario, label-offset, system and sound tables and the
// ".scn" files), a frame view over it, and a recorder of the interpreter's sound calls.
#pragma once

#include "adventure/script/EskScript.h"
#include "frame/DetachedScreen.h"
#include "frame/state/GameState.h"

#include "EskSoundRecorder.h"
#include "OrnBase/CIdxRead.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// UTF-8 to code page 932, as the game's texts are.
std::string Sjis(const std::string& utf8);
// Script lines joined with CR LF, the last one too.
std::string Lines(const std::vector<std::string>& lines);

// Every call as a line of text; the music counts as playing from its Play to its Stop, Close or the end of a
// fade-out the test reports.
class SoundRecorder final : public EskSoundRecorder
{
public:
    std::vector<std::string> calls;

private:
    void Record(const Call& call) override;
};

class EskFixture : public ::testing::Test, public CDetachedScreen
{
public:
    // Tests may give the fixture a fresh state at any time.
    GameState* GetGameState() const override { return m_state.get(); }
    LONG SaveSettings() override
    {
        ++m_nSaves;
        return 0;
    }

protected:
    void SetUp() override;
    void TearDown() override;

    // A scenario file; ":NAME" lines give the labels of its section in the label-offset table.
    void AddScript(const std::string& name, const std::string& bytes);
    // A label at an offset of the test's choosing, past any the lines gave.
    void AddLabel(const std::string& code, const std::string& label, const std::string& offset);
    // Writes the tables and starts scenario 1 (MAIN.scn at label START); 0 or StartScenario's error.
    LONG Start();
    // Starts a scenario of one file MAIN.scn whose lines begin with ":START".
    void StartWith(const std::vector<std::string>& lines);
    // Steps until Step leaves a display code or fails; its result.
    int StepToStop(int limit = 50);
    std::string PageLine(int i) const;

    TempDir m_dir{"esktest"};
    std::unique_ptr<GameState> m_state;
    int m_nSaves = 0;
    SoundRecorder m_sound;
    std::unique_ptr<Esk_Script> m_script;
    std::map<std::string, std::string> m_scripts;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> m_labels;
};
