// The flare of a bright light and the glare that floods the screen when the light is near the centre of the
// view. A flare model sits at the light, scaled by a visibility level that follows the weighted share of
// sample points around the light that are on screen and not hidden by the registered occluder models; a
// full-screen additive quad shows the glare. Caller's thread only.
#pragma once

#include "Orn3DGrp/Handle.h"
#include "Orn3DGrp/Orn3DGrpDef.h"
#include "Orn3DGrp/XMath.h"

#include "platform/d3d8.h"

#include <string>
#include <vector>

class CIdxRead;
class CMObjMgr;
class CMScene;

class ORN3DGRP_API CFlare
{
public:
    static const char* const SECT_FLARE;       // "Flare"
    static const char* const KEY_MODEL;        // "Model"
    static const char* const KEY_SHINY_RADIUS; // "ShinyRadius"
    static const char* const KEY_SHINY_LEVEL;  // "ShinyLv"
    static const char* const KEY_SHINY_DEC;    // "ShinyDec"
    static const char* const KEY_SHINY_COLOR;  // "ShinyColor"
    static const char* const KEY_FLARE_INC;    // "FlareInc"
    static const char* const KEY_FLARE_DEC;    // "FlareDec"
    static const char* const KEY_NUMBER;       // "Num"

    // More sample points than this are not read: the count is a number from a file.
    static constexpr int kMaxSamplePoints = 1024;

    struct SamplePoint
    {
        XMath::Vector3 offset; // in the light's camera-aligned frame
        int weight;
    };

    // D3DFVF_XYZRHW | D3DFVF_DIFFUSE.
    struct Vertex
    {
        float x, y, z, rhw;
        DWORD color;
    };
    static constexpr DWORD kFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

    // The values of a flare table. Missing values are 0 (the radius keeps 1, the level 0).
    struct Settings
    {
        std::string model; // as written, relative to the table's folder; empty when missing
        float shinyRadiusSq = 1.f;
        float shinyLevel = 0.f;
        float shinyDec = 0.f;
        XMath::Color shinyColor; // alpha 0
        float flareInc = 0.f;
        float flareDec = 0.f;
        std::vector<SamplePoint> samples;
        float totalWeight = 0.f;
    };

    CFlare(CMObjMgr* mgr, CMScene* scene);
    // Closes the flare model.
    ~CFlare();
    CFlare(const CFlare&) = delete;
    CFlare& operator=(const CFlare&) = delete;

    // Opens the table and its flare model, then reads the settings and sample points. E_FAIL when the table
    // or the model cannot be opened (nothing is read then); else 0.
    long Open(const char* file);
    // Closes the flare model and empties the occluder and sample lists. 0.
    long Release();
    // Appends an occluder (duplicates are kept). 0.
    long AddCheckObj(Handle<tagModel> h);
    // Removes every entry of that occluder. 0.
    long RemoveCheckObj(Handle<tagModel> h);
    // The light's world position. 0.
    long SetPos(XMath::Vector3 position);
    // Samples the light's visibility and moves the level and the glare on by dt seconds. 0.
    long Update(float dt);
    // Draws the flare model and, while there is glare, the glare quad; the device states are left set. 0.
    long Render();

    // Reads the settings of the "Flare" section, which must be selected already; any bytes give a usable
    // result (missing values 0, the count bounded, weights not below 0).
    static void ReadSettings(const CIdxRead& table, Settings& settings);

    const Settings& GetSettings() const { return m_settings; }
    Handle<tagModel> GetModel() const { return m_model; }
    float GetLevel() const { return m_level; }
    float GetGlareLevel() const { return m_glareLevel; }
    const Vertex* GetGlareQuad() const { return m_quad; }
    const std::vector<Handle<tagModel>>& GetCheckObjs() const { return m_occluders; }

private:
    // TRUE when some occluder hides the view-space ray from the camera through the pixel.
    bool Hidden(const XMath::Matrix& inverseView, const XMath::Vector3& direction) const;

    CMObjMgr* m_mgr;
    CMScene* m_scene;
    std::vector<Handle<tagModel>> m_occluders;
    Settings m_settings;
    Handle<tagModel> m_model;
    XMath::Vector3 m_position;
    float m_level = 1.f;
    float m_glareLevel = 0.f;
    Vertex m_quad[4];
};
