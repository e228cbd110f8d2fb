// Models of D3DX meshes on a tree of named frames, opened from a model table ("MeshModel") or a bare .x
// file: levels of detail with their switch sizes, animation sets, two lights and a fade.
#pragma once

#include "Orn3DGrp/CDCMgr.h"
#include "Orn3DGrp/CMAnimationSet.h"
#include "Orn3DGrp/CMFrame.h"
#include "Orn3DGrp/CMObj.h"
#include "Orn3DGrp/Orn3DGrpDef.h"
#include "Orn3DGrp/XMath.h"

#include "platform/dxfile.h"

#include <vector>

class CMObjMgr;

class ORN3DGRP_API CMMeshModel : public CMObj
{
public:
    // A mesh of one level: the frame it hangs under and its shared container.
    struct tagMeshRef
    {
        DWORD frame; // frame number; FRAME_ROOT under the root
        DCHandle container;
    };
    // The switch sizes of one level boundary.
    struct tagLevelThreshold
    {
        float in;
        float out;
    };

    static constexpr DWORD FRAME_ROOT = 0xFFFFFFFF;

    explicit CMMeshModel(CMObjMgr* owner);
    ~CMMeshModel() override;

    int Close() override;
    int Open(const char* file) override;
    int UpdateColor() override;
    int Render(int level, const XMath::Matrix& view) override;
    DWORD GetFrameIndex(const char* name) override;
    DWORD GetParentFrameIndex(DWORD frame) override;
    DWORD GetFrameWorldMatrix(DWORD frame, XMath::Matrix& matrix) override;
    DWORD GetFrameLocalMatrix(DWORD frame, XMath::Matrix& matrix) override;
    DWORD SetFrameLocalMatrix(DWORD frame, const XMath::Matrix& matrix) override;
    void ResetFrameLocalMatrix() override;
    int SetLight(DWORD index, const D3DLIGHT8& light, BOOL enable) override;
    int LightEnable(DWORD index, BOOL enable) override;
    int SetEffect(ModelEffectType type, float seconds) override;
    int UpdateEffect(float seconds) override;
    int SetAnimationTime(DWORD animation, float time) override;
    int AdvanceAnimation(DWORD animation, float seconds) override;
    int SetTimeScale(DWORD animation, float scale) override;
    int SetAnimation(DWORD animation, ModelAnimation mode, float time) override;
    DWORD AddAnimation(const char* file) override;
    DWORD GetAnimationIndex(const char* name) override;
    void UpdateMotion(float seconds) override;
    void Update() override;
    int CheckLevel(float size, int previousLevel) override;
    int GetMaxLevel() override;
    int IntersectDetail(int level, const XMath::Line& line, DWORD* face, float* u, float* v,
                        float* distance) override;
    int ComputeBoundary() override;

    // Fills target, a newly constructed mesh model, with a copy that shares this model's meshes.
    int CopyTo(CMMeshModel* target);

    // What the model holds, for its users' tools and tests.
    CMFrame* GetRootFrame() const { return m_root; }
    DWORD GetFrameCount() const { return static_cast<DWORD>(m_frames.size()); }
    CMFrame* GetFrame(DWORD frame) const { return frame < m_frames.size() ? m_frames[frame] : nullptr; }
    DWORD GetAnimationCount() const { return static_cast<DWORD>(m_animations.size()); }
    CMAnimationSet* GetAnimationSet(DWORD animation) const
    {
        return animation < m_animations.size() ? m_animations[animation] : nullptr;
    }
    DWORD GetLevelCount() const { return static_cast<DWORD>(m_levels.size()); }
    const std::vector<tagMeshRef>* GetLevel(DWORD level) const
    {
        return level < m_levels.size() ? &m_levels[level] : nullptr;
    }
    const std::vector<tagLevelThreshold>& GetThresholds() const { return m_thresholds; }
    const D3DLIGHT8& GetLight(DWORD index) const { return m_lights[index & 1]; }
    BOOL IsLightEnabled(DWORD index) const { return m_lightEnabled[index & 1]; }

private:
    // A bare .x file or one file of a table, into level; build makes the frames it names.
    HRESULT LoadX(const char* file, const char* folder, DWORD level, bool build);
    HRESULT OpenTable(const char* file);
    HRESULT LoadObject(IDirectXFileData* object, CMFrame* parent, const char* folder, DWORD level,
                       bool build);
    HRESULT LoadFrame(IDirectXFileData* object, CMFrame* parent, const char* folder, DWORD level, bool build);
    DWORD FrameNumber(const CMFrame* frame) const;
    void ReleaseLevels();

    CMFrame* m_root;
    std::vector<CMAnimationSet*> m_animations;
    std::vector<CMFrame*> m_frames;
    std::vector<std::vector<tagMeshRef>> m_levels;
    std::vector<tagLevelThreshold> m_thresholds;
    D3DLIGHT8 m_lights[2];
    BOOL m_lightEnabled[2];
};
