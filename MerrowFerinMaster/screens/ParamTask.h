// The heroines' parameters over the adventure screen: a face and a row of up to ten bars for each heroine
// record. The bars grow in one after another once the panel is in; its close button or Escape pops with 0.
#pragma once

#include "frame/ScreenTask.h"

#include "Orn2DGrp/CGObj.h"

#include <string>
#include <vector>

struct HeroineRecord;

// Bars of a value against its maximum: 0 to 10. A maximum below 2 counts as 1.
int ParamBarCount(int32_t value, int32_t maximum);
int ParamBarCount(const HeroineRecord& heroine);

class CParamTask : public CScreenTask
{
public:
    enum : DWORD
    {
        PARAM_INTERACTIVE = 0x1,
        PARAM_CLOSING = 0x2, // the out part runs; nothing opens the bars again
    };
    // The base picture's close button; Escape posts it too, with no picture.
    enum : LONG
    {
        PARAM_CLOSE = 170,
    };
    // The drawing priority of faces and bars: over both pictures.
    static constexpr DWORD kRowPriority = 0x20000;
    static constexpr int kMaxBars = 10;

    struct Row
    {
        HGOBJ hFace = nullptr;
        int nBars = 0;
        std::vector<HGOBJ> bars;
    };

    explicit CParamTask(CGameFrame* frame, IScreenFrame* screen = nullptr);

    LONG Init(TaskEntry* entry) override;
    // Ten times as fast while Control is down, but only while the panel plays in or out.
    LONG OnUpdateFrame(float elapsedSeconds) override;
    void OnKeyDown(int virtualKey, LPARAM lParam) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;

    DWORD GetState() const { return m_dwState; }
    HGOBJ GetBase() const { return m_hBase; }
    HGOBJ GetBase2() const { return m_hBase2; }
    const std::vector<Row>& GetRows() const { return m_rows; }

private:
    // Bars fade in one after another, or all fade out together.
    void ShowBars(bool show);
    void Close();
    // Init's table and pictures; 0 or the error that ends the frame.
    LONG OpenParam();
    LONG OpenRows(const CIdxRead& table, const std::string& folder, const char* facePattern,
                  const char* barPattern);

    std::vector<Row> m_rows;
    HGOBJ m_hBase = nullptr;
    HGOBJ m_hBase2 = nullptr;
    DWORD m_dwState = 0;
};
