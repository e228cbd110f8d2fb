// The six model render states, what each sets on the device, and the process-wide cache that skips states
// already on the device.
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CRenderState.h"

#include "DeviceFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using orntest::RecordingDevice;
using Records = std::vector<RecordingDevice::Record>;

// Builds the exact call sequence one blend apply is expected to make. Records are compared with
// ==, so order counts: three render states, the two colour arguments, then ALPHAARG1 only when
// alphaArg is set, then the two ops.
Records BlendCalls(BOOL zwrite, DWORD src, DWORD dest, bool alphaArg, DWORD colorOp, DWORD alphaOp)
{
    Records r = {RecordingDevice::RS(D3DRS_ZWRITEENABLE, zwrite), RecordingDevice::RS(D3DRS_SRCBLEND, src),
                 RecordingDevice::RS(D3DRS_DESTBLEND, dest),
                 RecordingDevice::TSS(0, D3DTSS_COLORARG1, D3DTA_TEXTURE),
                 RecordingDevice::TSS(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE)};
    // The opaque variants pass false, so their sequence has no ALPHAARG1 call and is one entry
    // shorter.
    if (alphaArg)
        r.push_back(RecordingDevice::TSS(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE));
    r.push_back(RecordingDevice::TSS(0, D3DTSS_COLOROP, colorOp));
    r.push_back(RecordingDevice::TSS(0, D3DTSS_ALPHAOP, alphaOp));
    return r;
}

struct BlendCase
{
    DWORD mode;
    Records expected;
};

TEST(RenderStateTest, BlendModeSetsItsStatesInOrder)
{
    // The SELECTARG2 variants take colour from COLORARG2, the diffuse colour, and ignore the
    // texture. The tex variants MODULATE texture with diffuse instead.
    const Records opaque =
        BlendCalls(TRUE, D3DBLEND_ONE, D3DBLEND_ZERO, false, D3DTOP_SELECTARG2, D3DTOP_DISABLE);
    const Records alpha =
        BlendCalls(TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, D3DTOP_SELECTARG2, D3DTOP_SELECTARG2);
    const Records add =
        BlendCalls(FALSE, D3DBLEND_SRCALPHA, D3DBLEND_ONE, true, D3DTOP_SELECTARG2, D3DTOP_SELECTARG2);
    const Records texOpaque =
        BlendCalls(TRUE, D3DBLEND_ONE, D3DBLEND_ZERO, false, D3DTOP_MODULATE, D3DTOP_DISABLE);
    const Records texAlpha =
        BlendCalls(TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, D3DTOP_MODULATE, D3DTOP_MODULATE);
    const Records texAdd =
        BlendCalls(FALSE, D3DBLEND_SRCALPHA, D3DBLEND_ONE, true, D3DTOP_MODULATE, D3DTOP_MODULATE);

    // Per these expectations, a mode at or above 0x10000000 as a signed value picks a textured
    // variant. Its offset from 0x10000000 then picks the variant, with 0 opaque, 1 alpha and
    // anything else add. For example, 0x10000001 gives offset 1, so texAlpha. Below 0x10000000, 0
    // and 1 pick opaque and alpha, and every other value, including the negative ones, falls to
    // untextured add.
    const BlendCase cases[] = {
        {0, opaque},
        {1, alpha},
        {2, add},
        {0x0FFFFFFF, add},
        {0xFFFFFFFF, add}, // negative: below 0x10000000 in a signed comparison
        {0x80000000, add},
        {0x10000000, texOpaque},
        {0x10000001, texAlpha},
        {0x10000002, texAdd},
        {0x7FFFFFFF, texAdd},
    };
    for (const BlendCase& c : cases)
    {
        // A fresh device per case, so Records holds only the calls of this one Apply.
        RecordingDevice device;
        EXPECT_EQ(CRenderStateBlend(c.mode).Apply(&device), D3D_OK);
        // Streams the mode in hex on failure, so the failing row can be found in the table.
        EXPECT_EQ(device.Records(), c.expected) << std::hex << c.mode;
    }
}

// Pairs a state object with the one device render state it must set and the value it must set it
// to.
struct SimpleCase
{
    CRenderState* state;
    D3DRENDERSTATETYPE target;
    DWORD expected;
};

TEST(RenderStateTest, SimpleStatesMapTheirValues)
{
    // Cull 1 maps to NONE, 2 to CW and 3 to CCW. Every other value, here 0, 4 and 0xFFFFFFFF, also
    // maps to NONE.
    CRenderStateCull cull0(0), cull1(1), cull2(2), cull3(3), cull4(4), cullMax(0xFFFFFFFF);
    CRenderStateShade flat(0), gouraud(1);
    // Any nonzero lighting value, here 7, is expected as TRUE. zOn(2) below works the same way.
    CRenderStateLighting lightOff(0), lightOn(7);
    CRenderStateSpecular specOff(0), specOn(1);
    CRenderStateZEnable zOff(0), zOn(2);
    const SimpleCase cases[] = {
        // A table without "Cull" reads 0, which the device does not take: it culls nothing.
        {&cull0, D3DRS_CULLMODE, D3DCULL_NONE},  {&cull1, D3DRS_CULLMODE, D3DCULL_NONE},
        {&cull2, D3DRS_CULLMODE, D3DCULL_CW},    {&cull3, D3DRS_CULLMODE, D3DCULL_CCW},
        {&cull4, D3DRS_CULLMODE, D3DCULL_NONE},  {&cullMax, D3DRS_CULLMODE, D3DCULL_NONE},
        {&flat, D3DRS_SHADEMODE, D3DSHADE_FLAT}, {&gouraud, D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {&lightOff, D3DRS_LIGHTING, FALSE},      {&lightOn, D3DRS_LIGHTING, TRUE},
        {&specOff, D3DRS_SPECULARENABLE, FALSE}, {&specOn, D3DRS_SPECULARENABLE, TRUE},
        {&zOff, D3DRS_ZENABLE, FALSE},           {&zOn, D3DRS_ZENABLE, TRUE},
    };
    for (const SimpleCase& c : cases)
    {
        RecordingDevice device;
        EXPECT_EQ(c.state->Apply(&device), D3D_OK);
        // Each simple state writes exactly one render state and no stage states.
        EXPECT_EQ(device.Records(), Records{RecordingDevice::RS(c.target, c.expected)})
            << "kind " << c.state->GetKind() << " value " << c.state->GetValue();
    }
}

TEST(RenderStateTest, EqualityNeedsKindAndValue)
{
    EXPECT_TRUE(CRenderStateLighting(1).IsEqual(CRenderStateLighting(1)));
    EXPECT_FALSE(CRenderStateLighting(1).IsEqual(CRenderStateLighting(0)));
    // Same value, other state.
    EXPECT_FALSE(CRenderStateLighting(1).IsEqual(CRenderStateSpecular(1)));

    const CRenderStateSet set;
    // Indexed by kind, so the order must follow the kind numbering. That order is blend 0x10000000
    // (textured opaque), cull 3 (CCW), shade 1 (gouraud), then lighting, specular and z-enable on.
    const DWORD defaults[] = {0x10000000, 3, 1, TRUE, TRUE, TRUE};
    for (DWORD kind = 0; kind < RENDERSTATE_COUNT; ++kind)
    {
        // Get(kind) must return a state whose kind is that same index.
        EXPECT_EQ(set.Get(kind).GetKind(), kind);
        EXPECT_EQ(set.GetValue(kind), defaults[kind]) << kind;
    }
}

// The cache is process-wide, so every test starts it from a known state.
class RenderStateCacheTest : public ::testing::Test
{
protected:
    // Cache and device agree on the defaults, as after SetBaseState.
    void SetUp() override
    {
        // Reset alone leaves the device untouched. ApplyAll then writes every default, so cache
        // and device match.
        CRenderStateCache::Reset();
        ASSERT_EQ(CRenderStateCache::ApplyAll(&m_device), D3D_OK);
        // Cleared so each test sees only the calls it causes itself.
        m_device.ClearRecords();
    }

    RecordingDevice m_device;
};

TEST_F(RenderStateCacheTest, EqualStatesSetNothing)
{
    CRenderStateSet states;
    // A default set equals the cache, so nothing reaches the device.
    EXPECT_EQ(CRenderStateCache::ApplyIfChanged(&m_device, states), D3D_OK);
    EXPECT_TRUE(m_device.Records().empty());

    // Only the two changed kinds are written, CULL first because it comes earlier in kind order.
    states.SetValue(RENDERSTATE_CULL, 1);
    states.SetValue(RENDERSTATE_ZENABLE, 0);
    EXPECT_EQ(CRenderStateCache::ApplyIfChanged(&m_device, states), D3D_OK);
    EXPECT_EQ(m_device.Records(), (Records{RecordingDevice::RS(D3DRS_CULLMODE, D3DCULL_NONE),
                                           RecordingDevice::RS(D3DRS_ZENABLE, FALSE)}));
    // After a successful write the cache holds the new value, which is what makes the next call
    // free.
    EXPECT_EQ(CRenderStateCache::GetStates().GetValue(RENDERSTATE_CULL), 1u);

    // A second model with the same states costs nothing.
    m_device.ClearRecords();
    const CRenderStateSet same = states;
    EXPECT_EQ(CRenderStateCache::ApplyIfChanged(&m_device, same), D3D_OK);
    EXPECT_TRUE(m_device.Records().empty());
}

TEST_F(RenderStateCacheTest, ChangedKindsApplyInKindOrder)
{
    CRenderStateSet states;
    // Set out of order on purpose. The calls still come out in kind order: blend, shade, specular,
    // z-enable.
    states.SetValue(RENDERSTATE_ZENABLE, 0);
    states.SetValue(RENDERSTATE_SHADE, 0);
    states.SetValue(RENDERSTATE_BLEND, 1);
    states.SetValue(RENDERSTATE_SPECULAR, 0);
    EXPECT_EQ(CRenderStateCache::ApplyIfChanged(&m_device, states), D3D_OK);
    // Blend 1 is the untextured alpha variant, which includes ALPHAARG1.
    Records expected =
        BlendCalls(TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, D3DTOP_SELECTARG2, D3DTOP_SELECTARG2);
    expected.push_back(RecordingDevice::RS(D3DRS_SHADEMODE, D3DSHADE_FLAT));
    expected.push_back(RecordingDevice::RS(D3DRS_SPECULARENABLE, FALSE));
    expected.push_back(RecordingDevice::RS(D3DRS_ZENABLE, FALSE));
    EXPECT_EQ(m_device.Records(), expected);
}

TEST_F(RenderStateCacheTest, ResetTouchesNoDeviceAndInvalidateForcesEveryState)
{
    CRenderStateSet states;
    states.SetValue(RENDERSTATE_LIGHTING, 0);
    // Leaves lighting off on both the device and the cache.
    CRenderStateCache::ApplyIfChanged(&m_device, states);
    m_device.ClearRecords();

    // Reset only forgets: the device still has lighting off, the cache believes the default.
    CRenderStateCache::Reset();
    EXPECT_TRUE(m_device.Records().empty());
    EXPECT_EQ(CRenderStateCache::GetStates().GetValue(RENDERSTATE_LIGHTING), DWORD(TRUE));

    // After something else wrote device states, every kind is applied once, then the cache skips again.
    CRenderStateCache::Invalidate();
    const CRenderStateSet defaults;
    EXPECT_EQ(CRenderStateCache::ApplyIfChanged(&m_device, defaults), D3D_OK);
    // 7 + 5 = 12. The default blend makes 7 calls (three render states and four stage states, with
    // no ALPHAARG1), and each of the five other kinds makes one.
    EXPECT_EQ(m_device.StateRecords().size(), 7u + 5u);
    // Lighting is written even though the cache already held TRUE, because Invalidate forces every
    // kind.
    EXPECT_EQ(m_device.RenderState(D3DRS_LIGHTING), DWORD(TRUE));
    m_device.ClearRecords();
    CRenderStateCache::ApplyIfChanged(&m_device, defaults);
    EXPECT_TRUE(m_device.Records().empty());
}

TEST_F(RenderStateCacheTest, RefusedStateIsAppliedAgainNextTime)
{
    m_device.Refuse(D3DRS_CULLMODE);
    CRenderStateSet states;
    states.SetValue(RENDERSTATE_CULL, 2);
    states.SetValue(RENDERSTATE_ZENABLE, 0);
    // The refusal comes back as the return value, but the loop does not stop at the refused kind.
    EXPECT_EQ(CRenderStateCache::ApplyIfChanged(&m_device, states), D3DERR_INVALIDCALL);
    // The kinds after the refused one are still applied.
    EXPECT_EQ(m_device.RenderState(D3DRS_ZENABLE), DWORD(FALSE));

    // Refusing a state no call uses lets CULLMODE through again.
    m_device.Refuse(D3DRS_FORCE_DWORD);
    m_device.ClearRecords();
    EXPECT_EQ(CRenderStateCache::ApplyIfChanged(&m_device, states), D3D_OK);
    // Every kind is written, not just the refused cull. After a failure the cache applies
    // everything on the next call.
    EXPECT_EQ(m_device.StateRecords().size(), 7u + 5u);
    m_device.ClearRecords();
    CRenderStateCache::ApplyIfChanged(&m_device, states);
    EXPECT_TRUE(m_device.Records().empty());
}

TEST_F(RenderStateCacheTest, NoDeviceChangesNothing)
{
    CRenderStateSet states;
    states.SetValue(RENDERSTATE_CULL, 2);
    // With no device the call fails before touching the cache, so cull stays at its default of 3.
    EXPECT_EQ(CRenderStateCache::ApplyIfChanged(nullptr, states), E_FAIL);
    EXPECT_EQ(CRenderStateCache::GetStates().GetValue(RENDERSTATE_CULL), 3u);
    EXPECT_EQ(CRenderStateCache::ApplyAll(nullptr), E_FAIL);
}

TEST(ObjMgrBaseStateTest, SetsFixedStatesThenAllCachedStates)
{
    RecordingDevice device;
    {
        CMObjMgr mgr;
        // Init runs first so that SetBaseState has a device to write to.
        ASSERT_EQ(mgr.Init(&device), 0);
        // Left over from other drawing: the cache must not trust it.
        CRenderStateSet odd;
        odd.SetValue(RENDERSTATE_CULL, 2);
        // Leaves the cache holding cull 2 (CW). SetBaseState must still write every kind, which
        // sets cull back to CCW.
        CRenderStateCache::ApplyIfChanged(&device, odd);
        device.ClearRecords();

        EXPECT_EQ(mgr.SetBaseState(), 0);
        // The fixed states come first, in this order. The six cached kinds follow in kind order.
        Records expected = {
            RecordingDevice::RS(D3DRS_FILLMODE, D3DFILL_SOLID),
            RecordingDevice::TSS(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR),
            RecordingDevice::TSS(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR),
            RecordingDevice::TSS(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP),
            RecordingDevice::TSS(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP),
            RecordingDevice::RS(D3DRS_ALPHABLENDENABLE, TRUE),
            RecordingDevice::RS(D3DRS_ALPHATESTENABLE, FALSE),
            RecordingDevice::RS(D3DRS_BLENDOP, D3DBLENDOP_ADD),
            RecordingDevice::RS(D3DRS_MULTISAMPLEANTIALIAS, TRUE),
            RecordingDevice::RS(D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF),
            RecordingDevice::RS(D3DRS_COLORVERTEX, TRUE),
            RecordingDevice::RS(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL),
            RecordingDevice::RS(D3DRS_STENCILENABLE, FALSE),
            RecordingDevice::RS(D3DRS_DITHERENABLE, TRUE),
            RecordingDevice::RS(D3DRS_FOGENABLE, FALSE),
            RecordingDevice::RS(D3DRS_CLIPPING, TRUE),
        };
        // Default blend 0x10000000, the textured opaque variant.
        const Records blend =
            BlendCalls(TRUE, D3DBLEND_ONE, D3DBLEND_ZERO, false, D3DTOP_MODULATE, D3DTOP_DISABLE);
        expected.insert(expected.end(), blend.begin(), blend.end());
        expected.push_back(RecordingDevice::RS(D3DRS_CULLMODE, D3DCULL_CCW));
        expected.push_back(RecordingDevice::RS(D3DRS_SHADEMODE, D3DSHADE_GOURAUD));
        expected.push_back(RecordingDevice::RS(D3DRS_LIGHTING, TRUE));
        expected.push_back(RecordingDevice::RS(D3DRS_SPECULARENABLE, TRUE));
        expected.push_back(RecordingDevice::RS(D3DRS_ZENABLE, TRUE));
        EXPECT_EQ(device.Records(), expected);

        // Cache and device agree: the default states cost nothing now.
        device.ClearRecords();
        // After SetBaseState the cache matches the defaults, so this call makes no device calls.
        CRenderStateCache::ApplyIfChanged(&device, CRenderStateSet());
        EXPECT_TRUE(device.Records().empty());
    }
    // Once mgr is destroyed the device count is back to 1, so every reference the manager took has
    // been released.
    EXPECT_EQ(device.GetRefCount(), 1u);
}

TEST(ObjMgrBaseStateTest, DeviceResetMakesTheCacheApplyEverything)
{
    RecordingDevice device;
    CMObjMgr mgr;
    ASSERT_EQ(mgr.Init(&device), 0);
    mgr.SetBaseState();
    // The device forgets its states in a reset; the next model must set all of them.
    EXPECT_EQ(mgr.InvalidateDevice(), 0);
    EXPECT_EQ(mgr.ValidateDevice(&device), 0);
    device.ClearRecords();
    CRenderStateCache::ApplyIfChanged(&device, CRenderStateSet());
    // Even default states now cost all 12 calls, as after Invalidate.
    EXPECT_EQ(device.StateRecords().size(), 7u + 5u);
}

} // namespace
