// Speed streaks in open space: a fixed number of invisible points float in a sphere around the camera and
// every point in front of it is drawn as a short screen-space line from where it is projected now towards
// where it was projected at the previous update, so the lines lengthen while the camera moves or turns.
// Points that leave the sphere are put ahead of the camera again. Caller's thread only.
#pragma once

#include "Orn3DGrp/Orn3DGrpDef.h"
#include "Orn3DGrp/XMath.h"

#include "platform/d3d8.h"

#include <vector>

class CIdxRead;
class CMScene;

class ORN3DGRP_API CDebris
{
public:
    // The debris table's section.
    static const char* const SECT_DEBRIS; // "Debris"

    // D3DFVF_XYZRHW | D3DFVF_DIFFUSE; z is 0 and rhw 1.
    struct Vertex
    {
        float x, y, z, rhw;
        DWORD color;
    };
    static constexpr DWORD kFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

    struct Piece
    {
        XMath::Vector3 position;
        float screenX;
        float screenY;
    };

    // What the table sets; the squared distances are kept squared.
    struct Settings
    {
        int pieceCount = 300;
        float radius = 500.f;
        float radiusSq = 250000.f;
        float nearFadeStartSq = 25.f;
        float nearFadeEndSq = 64.f;
        float farFadeStartSq = 230400.f;
        float farFadeEndSq = 240100.f;
        float jumpSpeedSq = 2250000.f;
        float lengthScale = 0.04f;
        float maxLength = 24.f;
        XMath::Color color{1.f, 1.f, 1.f, 1.f};
        float minAlpha = 0.2f;
    };

    // The device is the scene's model manager's.
    explicit CDebris(CMScene& scene);
    ~CDebris();
    CDebris(const CDebris&) = delete;
    CDebris& operator=(const CDebris&) = delete;

    // Reads the table when a name is given (NULL or "NULL" keep the defaults, as does a table that cannot
    // be opened), then sizes the arrays by the piece count. 0.
    long Init(const char* file);
    // Frees the arrays; a later Init makes them again. 0.
    long Release();
    // Places every piece anew around the camera. 0.
    long Reset();
    // Moves the streaks on by dt seconds. 0.
    long Update(float dt);
    // Draws the streaks of the last Update additively; the device states are left set. 0.
    long Render();

    const Settings& GetSettings() const { return m_settings; }
    // Lines written by the last Update; their two vertices each, head first, lead the vertex array.
    DWORD GetLineCount() const { return m_lineCount; }
    const std::vector<Vertex>& GetVertices() const { return m_vertices; }
    const std::vector<Piece>& GetPieces() const { return m_pieces; }

    // Reads the "Debris" section of an opened table into settings: index 0 always (missing reads as 0
    // pieces), every other index only when present. A negative count reads as 0.
    static void ReadSettings(const CIdxRead& table, Settings& settings);

private:
    XMath::Vector3 Project(const XMath::Vector3& position, const D3DVIEWPORT8& viewport) const;
    bool GetViewport(D3DVIEWPORT8& viewport) const;
    XMath::Matrix InverseView() const;

    CMScene& m_scene;
    Settings m_settings;
    std::vector<Vertex> m_vertices;
    std::vector<Piece> m_pieces;
    DWORD m_lineCount = 0;
    BOOL m_reset = TRUE;
    XMath::Vector3 m_lastCamera;
};
