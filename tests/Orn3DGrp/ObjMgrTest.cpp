// The model manager: which files open as which model, the handle table behind the models, every
// operation's answer to a bad handle, the device it shares with its caches, and the colour, fade and
// visibility rules of the model base.
#include "Orn3DGrp/CMMeshModel.h"
#include "Orn3DGrp/CMObj.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMTexMgr.h"
#include "Orn3DGrp/Orn3DGrpTesting.h"

#include "DeviceFixture.h"
#include "TempDir.h"
#include "d3d_support.h"
#include "datakit/DdsWriter.h"
#include "datakit/IdxWriter.h"
#include "datakit/XWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using orntest::RecordingDevice;

// Builds a text .x file holding only the frame "Body" with an identity transform and no mesh. It
// is the smallest file that opens as a model, and "Body" becomes frame index 0 in
// LiveHandlesReachTheModel.
std::vector<uint8_t> FrameOnlyX()
{
    datakit::XFile x;
    x.objects.push_back(datakit::MakeFrame("Body", datakit::XIdentity()));
    return datakit::WriteX(x);
}

// A model table with the given sections; "MeshModel" tables get a description and one level.
std::string Table(const std::vector<std::string>& sections, int mode = 0, const char* level = "frame.x",
                  const char* cull = nullptr)
{
    datakit::IdxTable table;
    // Each requested section gets a placeholder line so that it is written out. Sections appear in
    // the order given, so for late.tbl "Particle" comes before "MeshModel".
    for (const std::string& name : sections)
        table.Section(name).lines.push_back({"Dummy", "1"});
    // The Description and Mesh sections are written for every table, whatever sections were asked
    // for.
    datakit::IdxSection& description = table.Section("Description");
    description.lines = {{"Mode", std::to_string(mode)}, {"Light", "1"}, {"Specular", "1"}, {"Gouraud", "1"}};
    // "Cull" is written only when asked for; a table without it reaches the device as D3DCULL_NONE
    // in EqualModelsSetNoStatesTheSecondTime.
    if (cull)
        description.lines.push_back({"Cull", cull});
    datakit::IdxSection& mesh = table.Section("Mesh");
    // One level, "#0", names the .x file. A missing file here still opens as a model whose level
    // has no mesh.
    mesh.lines = {{"Num", "1"}, {"#0", level}};
    return datakit::WriteIdxText(table);
}

// What the scene does each frame after setting the fog alpha.
void UpdateColor(CMObjMgr& mgr, Handle<tagModel> h)
{
    CMObj* object = nullptr;
    // ASSERT_EQ inside a void helper returns only from this helper on failure, so the caller goes
    // on running.
    ASSERT_EQ(mgr.GetMObjPtr(h, &object), 0);
    object->UpdateColor();
}

// Mirrors the serial rule the tests expect: serials run up to 0xFFFF and then wrap to 1, never 0.
// For example, 0xFFFE becomes 0xFFFF and 0xFFFF becomes 1.
DWORD NextSerial(DWORD serial)
{
    return serial >= 0xFFFF ? 1 : serial + 1;
}

class ObjMgrTest : public ::testing::Test
{
protected:
    // Every ObjMgrTest starts with frame.x, which opens, and bad.x, whose text is cut off inside
    // an unclosed frame, so opening it fails.
    void SetUp() override
    {
        // An empty path means the temporary directory could not be made, and every later file
        // write would go nowhere.
        ASSERT_FALSE(m_dir.Path().empty());
        m_dir.Write("frame.x", FrameOnlyX());
        const std::string garbage = "xof 0303txt 0032\nFrame Broken { FrameTransformMatrix { 1.0; } ";
        WriteText(m_dir.File("bad.x"), garbage);
    }

    std::string File(const std::string& name) const { return m_dir.File(name); }
    std::string WriteTable(const std::string& name, const std::string& text) const
    {
        WriteText(File(name), text);
        return File(name);
    }
    Handle<tagModel> Open(const std::string& name) { return m_mgr.OpenMObj(File(name).c_str()); }
    Handle<tagModel> OpenGood() { return Open("frame.x"); }
    // Returns nullptr for a handle that names no model, because GetMObjPtr clears its output on
    // failure, as BadHandlesAreAnsweredAndTouchNothing checks.
    CMObj* Object(Handle<tagModel> h) const
    {
        CMObj* object = nullptr;
        m_mgr.GetMObjPtr(h, &object);
        return object;
    }

    TempDir m_dir{"orn3dobjmgr"};
    // Declared after m_dir, so the manager is destroyed first, while the model files still exist.
    CMObjMgr m_mgr; // no device: models open and compute without drawing
};

// The file name's extension picks the loader: ".x" in either case opens as a plain .x model, while
// ".xof", ".xx" and ".tbl" are read as model tables. Every one of them yields a mesh model.
TEST_F(ObjMgrTest, FileTypeDecidesTheModel)
{
    m_dir.Write("upper.X", FrameOnlyX());
    WriteTable("mesh.xof", Table({"MeshModel"}));
    WriteTable("mesh.xx", Table({"MeshModel"}));
    // The MeshModel section need not come first in the table to be found.
    WriteTable("late.tbl", Table({"Particle", "MeshModel"}));
    struct Case
    {
        const char* file;
        bool table;
    };
    for (const Case& c : {Case{"frame.x", false}, Case{"upper.X", false}, Case{"mesh.xof", true},
                          Case{"mesh.xx", true}, Case{"late.tbl", true}})
    {
        const Handle<tagModel> h = Open(c.file);
        ASSERT_FALSE(h.IsNull()) << c.file;
        CMObj* object = Object(h);
        ASSERT_NE(object, nullptr);
        EXPECT_NE(dynamic_cast<CMMeshModel*>(object), nullptr) << c.file;
        EXPECT_EQ(object->GetKind(), DWORD(MOBJ_KIND_MESH)) << c.file;
        // Only models opened from a table carry MOBJ_FROM_TABLE.
        EXPECT_EQ((object->GetFlags() & MOBJ_FROM_TABLE) != 0, c.table) << c.file;
        // Each case closes its model, so the cases do not pile up slots.
        EXPECT_EQ(m_mgr.CloseMObj(h), 0);
    }
}

// A table without a MeshModel section, an empty table, .x data under a table name and missing
// table files are all refused before any handle is made. A missing .x file behaves differently, as
// FailedOpenFreesItsSlotForTheNextOpen shows.
TEST_F(ObjMgrTest, FilesThatAreNoModelTakeNoSlot)
{
    WriteTable("other.tbl", Table({"Something"}));
    WriteText(File("empty.tbl"), "");
    m_dir.Write("model.xof", FrameOnlyX()); // .x data under a table's name is no table

    const Handle<tagModel> first = OpenGood();
    ASSERT_FALSE(first.IsNull());
    for (const char* name : {"other.tbl", "empty.tbl", "model.xof", "missing.tbl", "missing.xx"})
        EXPECT_TRUE(Open(name).IsNull()) << name;
    EXPECT_TRUE(m_mgr.OpenMObj(nullptr).IsNull());

    // No handle was built for any of them: the next one follows the first directly, in the next slot.
    const Handle<tagModel> next = OpenGood();
    EXPECT_EQ(next.GetIndex(), first.GetIndex() + 1);
    // Not only the slot but also the serial counter is left as it was by these refusals.
    EXPECT_EQ(next.GetSerial(), NextSerial(first.GetSerial()));
}

// Files that are recognised as models but fail to load reserve a slot and use up a serial before
// failing; the slot then returns to the free list.
TEST_F(ObjMgrTest, FailedOpenFreesItsSlotForTheNextOpen)
{
    const Handle<tagModel> a = OpenGood();
    const Handle<tagModel> b = OpenGood();
    ASSERT_EQ(m_mgr.CloseMObj(a), 0);

    // The failure takes the freed slot and a serial, then gives the slot back.
    EXPECT_TRUE(Open("bad.x").IsNull());
    EXPECT_TRUE(Open("missing.x").IsNull());
    const Handle<tagModel> c = OpenGood();
    EXPECT_EQ(c.GetIndex(), a.GetIndex());
    // bad.x and missing.x each used up one serial, then c took the next. If b has serial 2, the
    // failures take 3 and 4, and c gets 5, in the slot a freed.
    EXPECT_EQ(c.GetSerial(), NextSerial(NextSerial(NextSerial(b.GetSerial()))));
    // With the only free slot taken, the next open grows the table by one slot after b.
    EXPECT_EQ(OpenGood().GetIndex(), b.GetIndex() + 1);
}

// Freed slots form a stack: b was freed last, so it is reused first, and CopyMObj takes slots from
// the same free list as OpenMObj.
TEST_F(ObjMgrTest, ClosedSlotsAreReusedLastFreedFirst)
{
    const Handle<tagModel> a = OpenGood();
    const Handle<tagModel> b = OpenGood();
    const Handle<tagModel> c = OpenGood();
    EXPECT_EQ(m_mgr.CloseMObj(a), 0);
    EXPECT_EQ(m_mgr.CloseMObj(b), 0);
    // Closing a handle a second time fails, because its slot is already free.
    EXPECT_EQ(m_mgr.CloseMObj(b), -1);

    const Handle<tagModel> d = OpenGood();
    const Handle<tagModel> e = m_mgr.CopyMObj(c);
    EXPECT_EQ(d.GetIndex(), b.GetIndex());
    EXPECT_EQ(e.GetIndex(), a.GetIndex());
    // The old handles name the reused slots but carry other serials.
    EXPECT_NE(d, b);
    EXPECT_NE(e, a);
    // A stale handle fails even though its slot now holds a live model, because the serials
    // differ.
    EXPECT_EQ(m_mgr.SetWorldMatrix(a, XMath::Matrix()), -1);
    EXPECT_EQ(m_mgr.SetWorldMatrix(b, XMath::Matrix()), -1);
    EXPECT_EQ(m_mgr.SetWorldMatrix(d, XMath::Matrix()), 0);
    EXPECT_EQ(m_mgr.SetWorldMatrix(e, XMath::Matrix()), 0);
}

// The table sets blend mode 2 and cull value "2". The source is moved along x so that the copy's
// own placement can be told apart.
TEST_F(ObjMgrTest, CopyIsANewModelOfTheSameKind)
{
    WriteTable("add.tbl", Table({"MeshModel"}, 2, "frame.x", "2"));
    const Handle<tagModel> source = Open("add.tbl");
    ASSERT_FALSE(source.IsNull());
    XMath::Matrix moved;
    moved._41 = 5.f;
    m_mgr.SetWorldMatrix(source, moved);

    const Handle<tagModel> copy = m_mgr.CopyMObj(source);
    ASSERT_FALSE(copy.IsNull());
    EXPECT_NE(copy, source);
    CMObj* object = Object(copy);
    ASSERT_NE(object, nullptr);
    EXPECT_NE(object, Object(source));
    EXPECT_NE(dynamic_cast<CMMeshModel*>(object), nullptr);
    EXPECT_EQ(object->GetKind(), DWORD(MOBJ_KIND_MESH));
    // The copy keeps the configured blend mode and the render states, but gets no flags, so it
    // carries no MOBJ_FROM_TABLE even though its source came from a table.
    EXPECT_EQ(object->GetConfiguredBlendMode(), 2u);
    EXPECT_EQ(object->GetRenderStates().GetValue(RENDERSTATE_CULL), 2u);
    EXPECT_EQ(object->GetFlags(), 0u);
    EXPECT_EQ(object->GetWorldMatrix()._41, 0.f); // its own placement

    // The copy outlives its source.
    EXPECT_EQ(m_mgr.CloseMObj(source), 0);
    EXPECT_EQ(m_mgr.Update(copy), 0);
    // Neither a closed handle nor a null handle can be copied.
    EXPECT_TRUE(m_mgr.CopyMObj(source).IsNull());
    EXPECT_TRUE(m_mgr.CopyMObj(Handle<tagModel>()).IsNull());
    EXPECT_EQ(m_mgr.CloseMObj(copy), 0);
}

// Release empties the whole table: the next open lands in slot 0 again, while the serial counter
// keeps counting, so handles from before Release stay invalid.
TEST_F(ObjMgrTest, ReleaseClosesEverythingAndStartsTheTableAgain)
{
    const Handle<tagModel> a = OpenGood();
    const Handle<tagModel> b = m_mgr.CopyMObj(a);
    ASSERT_FALSE(b.IsNull());
    EXPECT_EQ(m_mgr.Release(), 0);
    // A null output pointer is accepted; only the answer code is checked.
    EXPECT_EQ(m_mgr.GetMObjPtr(a, nullptr), -1);
    EXPECT_EQ(m_mgr.GetMObjPtr(b, nullptr), -1);

    const Handle<tagModel> c = OpenGood();
    EXPECT_EQ(c.GetIndex(), 0u);
    EXPECT_NE(c, a); // serials go on
    EXPECT_EQ(m_mgr.GetMObjPtr(a, nullptr), -1);
}

// Every per-model operation on a handle that names no model: its documented answer, outputs untouched.
TEST_F(ObjMgrTest, BadHandlesAreAnsweredAndTouchNothing)
{
    // The closed handle's slot is live again, so the table must compare serials, not just the
    // index, to refuse it.
    const Handle<tagModel> closed = OpenGood();
    m_mgr.CloseMObj(closed);
    const Handle<tagModel> reused = OpenGood(); // the closed handle's slot, live again
    ASSERT_EQ(reused.GetIndex(), closed.GetIndex());
    // The four bad handles are: null, stale, one built by the testing helper from 200, and the
    // live handle's value with its upper bits cleared.
    const Handle<tagModel> bad[] = {Handle<tagModel>(), closed, Orn3DGrpTesting::MakeModelHandle(200),
                                    Handle<tagModel>(reused.GetValue() & 0xFFFF)};

    XMath::Matrix sentinel;
    sentinel._11 = 7.f;
    sentinel._43 = 9.f;
    // Compares bytes, so an output counts as untouched only if every byte is unchanged, not just
    // its value.
    const auto untouched = [&](const XMath::Matrix& m) { return std::memcmp(&m, &sentinel, sizeof m) == 0; };
    XMath::Color colour(0.1f, 0.2f, 0.3f, 0.4f);
    D3DLIGHT8 light{};
    const XMath::Line line(XMath::Vector3(0.f, 0.f, -10.f), XMath::Vector3(0.f, 0.f, 1.f));

    struct Op
    {
        const char* name;
        std::function<long long(Handle<tagModel>)> call;
        long long expected;
    };
    // The frame and animation queries answer a DWORD not-found value. It is held as a long long so
    // that a DWORD 0xFFFFFFFF does not compare equal to the int -1 the other operations answer.
    const long long none = 0xFFFFFFFF;
    const std::vector<Op> ops = {
        {"Render", [&](auto h) { return m_mgr.Render(h, 0, XMath::Matrix()); }, -1},
        {"SetWorldMatrix", [&](auto h) { return m_mgr.SetWorldMatrix(h, XMath::Matrix()); }, -1},
        {"SetWorldTransform",
         [&](auto h) {
             return m_mgr.SetWorldTransform(h, XMath::Vector3(), XMath::Vector3(), XMath::Vector3(1.f));
         },
         -1},
        {"GetWorldMatrix",
         [&](auto h) {
             XMath::Matrix m = sentinel;
             const int r = m_mgr.GetWorldMatrix(h, m);
             EXPECT_TRUE(untouched(m));
             return r;
         },
         -1},
        {"GetBoundaryBox",
         [&](auto h) {
             XMath::Box box(XMath::Vector3(1.f), XMath::Vector3(2.f));
             const int r = m_mgr.GetBoundaryBox(h, box);
             EXPECT_EQ(box.min.x, 1.f);
             EXPECT_EQ(box.max.x, 2.f);
             return r;
         },
         -1},
        {"GetBoundarySphere",
         [&](auto h) {
             XMath::Sphere sphere(XMath::Vector3(1.f), 3.f);
             const int r = m_mgr.GetBoundarySphere(h, sphere);
             EXPECT_EQ(sphere.radius, 3.f);
             return r;
         },
         -1},
        {"ComputeBoundary", [&](auto h) { return m_mgr.ComputeBoundary(h); }, -1},
        {"Update", [&](auto h) { return m_mgr.Update(h); }, -1},
        {"GetFrameIndex", [&](auto h) { return m_mgr.GetFrameIndex(h, "Body"); }, none},
        {"GetParentFrameIndex", [&](auto h) { return m_mgr.GetParentFrameIndex(h, 0); }, none},
        {"GetFrameWorldMatrix",
         [&](auto h) {
             XMath::Matrix m = sentinel;
             const DWORD r = m_mgr.GetFrameWorldMatrix(h, 0, m);
             EXPECT_TRUE(untouched(m));
             return r;
         },
         none},
        {"GetFrameLocalMatrix",
         [&](auto h) {
             XMath::Matrix m = sentinel;
             const DWORD r = m_mgr.GetFrameLocalMatrix(h, 0, m);
             EXPECT_TRUE(untouched(m));
             return r;
         },
         none},
        {"SetFrameLocalMatrix", [&](auto h) { return m_mgr.SetFrameLocalMatrix(h, 0, XMath::Matrix()); },
         none},
        {"ResetFrameLocalMatrix",
         [&](auto h) {
             // ResetFrameLocalMatrix returns nothing. Here the test checks only that it leaves the
             // live model alone.
             m_mgr.ResetFrameLocalMatrix(h);
             return 0;
         },
         0},
        {"SetLight", [&](auto h) { return m_mgr.SetLight(h, 0, light, TRUE); }, -1},
        {"LightEnable", [&](auto h) { return m_mgr.LightEnable(h, 0, TRUE); }, -1},
        {"SetEffect", [&](auto h) { return m_mgr.SetEffect(h, MODEL_EFFECT_HIDE, 0.f); }, -1},
        {"SetColor", [&](auto h) { return m_mgr.SetColor(h, colour); }, -1},
        {"GetColor",
         [&](auto h) {
             XMath::Color c(0.5f, 0.5f, 0.5f, 0.5f);
             const int r = m_mgr.GetColor(h, c);
             EXPECT_EQ(c.r, 0.5f);
             return r;
         },
         -1},
        {"SetTimeScale", [&](auto h) { return m_mgr.SetTimeScale(h, 0, 2.f); }, -1},
        {"SetAnimation", [&](auto h) { return m_mgr.SetAnimation(h, 0, MODEL_ANIM_PLAY, 0.f); }, -1},
        {"GetAnimationIndex", [&](auto h) { return m_mgr.GetAnimationIndex(h, "Walk"); }, none},
        {"CheckLevel", [&](auto h) { return m_mgr.CheckLevel(h, 100.f, -1); }, -1},
        {"GetMaxLevel", [&](auto h) { return m_mgr.GetMaxLevel(h); }, -1},
        {"UpdateMotion", [&](auto h) { return m_mgr.UpdateMotion(h, 0.1f); }, -1},
        {"UpdateEffect", [&](auto h) { return m_mgr.UpdateEffect(h, 0.1f); }, -1},
        {"IntersectBox", [&](auto h) { return m_mgr.IntersectBox(h, line); }, 0},
        {"IntersectSphere", [&](auto h) { return m_mgr.IntersectSphere(h, line); }, 0},
        {"IntersectDetail",
         [&](auto h) {
             DWORD face = 77;
             float u = 1.f, v = 2.f, distance = 3.f;
             const int r = m_mgr.IntersectDetail(h, 0, line, &face, &u, &v, &distance);
             EXPECT_EQ(face, 77u);
             EXPECT_EQ(distance, 3.f);
             return r;
         },
         0},
        {"IsShow", [&](auto h) { return m_mgr.IsShow(h); }, FALSE},
        {"GetViewMode", [&](auto h) { return m_mgr.GetViewMode(h); }, 0},
        {"CloseMObj", [&](auto h) { return m_mgr.CloseMObj(h); }, -1},
        {"GetMObjPtr",
         [&](auto h) {
             // Starts from a non-null pointer so the test can see that a failed lookup writes
             // nullptr, rather than leaving the output as it was.
             CMObj* object = reinterpret_cast<CMObj*>(&light);
             const int r = m_mgr.GetMObjPtr(h, &object);
             EXPECT_EQ(object, nullptr);
             return r;
         },
         -1},
    };
    // Every operation is run on every bad handle; the message names the operation and the handle
    // value in hex.
    for (const Handle<tagModel> h : bad)
        for (const Op& op : ops)
            EXPECT_EQ(op.call(h), op.expected) << op.name << " handle " << std::hex << h.GetValue();

    // The live model in the reused slot was not touched by any of them.
    CMObj* object = Object(reused);
    ASSERT_NE(object, nullptr);
    EXPECT_FALSE(object->IsHidden());
    // Had any call reached the reused slot, the HIDE effect would show here as a hidden model.
    EXPECT_EQ(m_mgr.GetViewMode(reused), DWORD(MOBJ_BLEND_TEXTURED));
}

TEST_F(ObjMgrTest, LiveHandlesReachTheModel)
{
    const Handle<tagModel> h = OpenGood();
    ASSERT_FALSE(h.IsNull());
    CMObj* object = Object(h);

    // The expected matrix is the yaw-pitch-roll rotation (yaw from y, pitch from x, roll from z)
    // times the scaling. With D3DX row vectors, points are rotated first and then scaled. The
    // position then fills the fourth row exactly.
    const XMath::Vector3 position(1.f, 2.f, 3.f), rotation(0.3f, -0.7f, 1.1f), scale(2.f, 3.f, 4.f);
    EXPECT_EQ(m_mgr.SetWorldTransform(h, position, rotation, scale), 0);
    D3DXMATRIX rotate, scaling, expected;
    D3DXMatrixRotationYawPitchRoll(&rotate, rotation.y, rotation.x, rotation.z);
    D3DXMatrixScaling(&scaling, scale.x, scale.y, scale.z);
    D3DXMatrixMultiply(&expected, &rotate, &scaling);
    XMath::Matrix world;
    EXPECT_EQ(m_mgr.GetWorldMatrix(h, world), 0);
    // Only the first three rows are compared with a tolerance; the translation row is checked
    // exactly below.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(world.m[r][c], expected.m[r][c]) << r << c;
    EXPECT_EQ(world._41, 1.f);
    EXPECT_EQ(world._42, 2.f);
    EXPECT_EQ(world._43, 3.f);
    EXPECT_EQ(world._44, 1.f);

    XMath::Color colour(0.25f, 0.5f, 0.75f, 1.f);
    EXPECT_EQ(m_mgr.SetColor(h, colour), 0);
    XMath::Color back;
    EXPECT_EQ(m_mgr.GetColor(h, back), 0);
    EXPECT_EQ(back.g, 0.5f);

    EXPECT_EQ(m_mgr.GetFrameIndex(h, "Body"), 0u);
    // An unknown frame name gives the not-found value, not an exception or -1.
    EXPECT_EQ(m_mgr.GetFrameIndex(h, "Nothing"), 0xFFFFFFFFu);

    EXPECT_TRUE(m_mgr.IsShow(h));
    EXPECT_EQ(m_mgr.SetEffect(h, MODEL_EFFECT_HIDE, 0.f), 0);
    EXPECT_FALSE(m_mgr.IsShow(h));
    EXPECT_EQ(m_mgr.SetEffect(h, MODEL_EFFECT_SHOW, 0.f), 0);
    EXPECT_TRUE(m_mgr.IsShow(h));
    // The manager's view mode is the model's current blend mode.
    EXPECT_EQ(m_mgr.GetViewMode(h), object->GetBlendMode());

    // Results the model reports as not implemented or as failures still answer 0.
    EXPECT_EQ(m_mgr.Render(h, 99, XMath::Matrix()), 0);
    EXPECT_EQ(m_mgr.SetTimeScale(h, 42, 1.f), 0);
}

// RecordingDevice starts with its own single reference, which every count below includes.
TEST(ObjMgrDeviceTest, DeviceReferencesAreExact)
{
    RecordingDevice device;
    {
        CMObjMgr mgr;
        EXPECT_EQ(mgr.GetDevice(), nullptr);
        EXPECT_EQ(mgr.Init(&device), 0);
        EXPECT_EQ(mgr.GetDevice(), &device);
        // One each for the manager, the texture cache and the containers.
        const ULONG held = device.GetRefCount();
        // 4 is the device's own reference plus the three taken by Init.
        EXPECT_EQ(held, 4u);
        EXPECT_EQ(mgr.Init(&device), 0); // a second Init takes nothing more
        EXPECT_EQ(device.GetRefCount(), held);
        EXPECT_EQ(mgr.Release(), 0);
        // Release drops every reference it took and forgets the device.
        EXPECT_EQ(device.GetRefCount(), 1u);
        EXPECT_EQ(mgr.GetDevice(), nullptr);
        EXPECT_EQ(mgr.Init(&device), 0); // after Release a device is taken again
        EXPECT_EQ(device.GetRefCount(), held);
    }
    // Destroying the manager releases the references that the last Init took.
    EXPECT_EQ(device.GetRefCount(), 1u);

    CMObjMgr mgr;
    // Without a device, Init and the device-facing calls still answer 0.
    EXPECT_EQ(mgr.Init(nullptr), 0);
    EXPECT_EQ(mgr.SetBaseState(), 0);
    EXPECT_EQ(mgr.ValidateDevice(nullptr), 0);
    EXPECT_EQ(mgr.InvalidateDevice(), 0);
}

// The manager always owns a texture cache and a DC manager, even without Init. SetForce16BitColor
// is forwarded to the texture cache.
TEST(ObjMgrDeviceTest, Force16BitColorReachesTheTextureCache)
{
    CMObjMgr mgr;
    ASSERT_NE(mgr.GetTexMgr(), nullptr);
    ASSERT_NE(mgr.GetDCMgr(), nullptr);
    EXPECT_FALSE(mgr.GetTexMgr()->GetForce16BitColor());
    mgr.SetForce16BitColor(TRUE);
    EXPECT_TRUE(mgr.GetTexMgr()->GetForce16BitColor());
}

// ConfirmDevice accepts a caps structure with exactly these blend, shade, address and texture-op
// bits. The loop then removes one bit at a time to show that each bit is needed on its own.
TEST(ObjMgrDeviceTest, ConfirmDeviceNeedsEveryCap)
{
    D3DCAPS8 full{};
    full.SrcBlendCaps = D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCALPHA;
    full.DestBlendCaps = D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_INVSRCALPHA;
    full.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND;
    full.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP;
    full.TextureOpCaps = D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 | D3DTEXOPCAPS_MODULATE;
    EXPECT_TRUE(CMObjMgr::ConfirmDevice(full, 0, D3DFMT_UNKNOWN));

    struct Missing
    {
        DWORD D3DCAPS8::*field;
        DWORD bit;
    };
    const Missing missing[] = {
        {&D3DCAPS8::SrcBlendCaps, D3DPBLENDCAPS_ONE},
        {&D3DCAPS8::SrcBlendCaps, D3DPBLENDCAPS_SRCALPHA},
        {&D3DCAPS8::DestBlendCaps, D3DPBLENDCAPS_ZERO},
        {&D3DCAPS8::DestBlendCaps, D3DPBLENDCAPS_ONE},
        {&D3DCAPS8::DestBlendCaps, D3DPBLENDCAPS_INVSRCALPHA},
        {&D3DCAPS8::ShadeCaps, D3DPSHADECAPS_COLORGOURAUDRGB},
        {&D3DCAPS8::ShadeCaps, D3DPSHADECAPS_ALPHAGOURAUDBLEND},
        {&D3DCAPS8::TextureAddressCaps, D3DPTADDRESSCAPS_WRAP},
        {&D3DCAPS8::TextureOpCaps, D3DTEXOPCAPS_SELECTARG1},
        {&D3DCAPS8::TextureOpCaps, D3DTEXOPCAPS_SELECTARG2},
        {&D3DCAPS8::TextureOpCaps, D3DTEXOPCAPS_MODULATE},
    };
    for (const Missing& m : missing)
    {
        D3DCAPS8 caps = full;
        // Clears a single bit in the field that the pointer-to-member selects, on a fresh copy of
        // the full caps.
        caps.*m.field &= ~m.bit;
        EXPECT_FALSE(CMObjMgr::ConfirmDevice(caps, 0, D3DFMT_UNKNOWN)) << std::hex << m.bit;
    }
}

// Models drawn one after another with equal states set none of those states again.
TEST_F(ObjMgrTest, EqualModelsSetNoStatesTheSecondTime)
{
    // The manager is in an inner scope so that its references are released before the count is
    // checked at the end.
    RecordingDevice device;
    {
        CMObjMgr mgr;
        ASSERT_EQ(mgr.Init(&device), 0);
        // Levels without meshes: only the states reach the device.
        WriteTable("plain.tbl", Table({"MeshModel"}, 0, "missing.x", "3"));
        WriteTable("flat.tbl", Table({"MeshModel"}, 0, "missing.x"));
        const Handle<tagModel> a = mgr.OpenMObj(File("plain.tbl").c_str());
        const Handle<tagModel> b = mgr.CopyMObj(a);
        // a and its copy b share cull value 3, while c differs only in cull state, so the three
        // renders cover "new states", "same states" and "one changed state".
        const Handle<tagModel> c = mgr.OpenMObj(File("flat.tbl").c_str()); // no "Cull": reads 0
        ASSERT_FALSE(a.IsNull());
        ASSERT_FALSE(b.IsNull());
        ASSERT_FALSE(c.IsNull());
        // UpdateColor works out each model's blend mode before it is drawn, as the scene does once
        // a frame.
        for (const Handle<tagModel> h : {a, b, c})
            UpdateColor(mgr, h);

        mgr.SetBaseState();
        // Records are cleared after SetBaseState so that only the states set by Render are
        // counted.
        device.ClearRecords();
        ASSERT_EQ(mgr.Render(a, 0, XMath::Matrix()), 0);
        // The eight render states that the state cache compares before writing.
        const auto cached = [](const RecordingDevice::Record& r) {
            return r.call == RecordingDevice::Call::RenderState &&
                   (r.state == D3DRS_CULLMODE || r.state == D3DRS_SHADEMODE || r.state == D3DRS_LIGHTING ||
                    r.state == D3DRS_SPECULARENABLE || r.state == D3DRS_ZENABLE ||
                    r.state == D3DRS_ZWRITEENABLE || r.state == D3DRS_SRCBLEND || r.state == D3DRS_DESTBLEND);
        };
        const auto countCached = [&] {
            size_t n = 0;
            for (const auto& r : device.Records())
                n += cached(r) ? 1 : 0;
            return n;
        };
        // Mode 0 without textures is the untextured opaque blend, unlike the cache's default.
        EXPECT_GT(countCached(), 0u);

        device.ClearRecords();
        ASSERT_EQ(mgr.Render(b, 0, XMath::Matrix()), 0);
        // b's states equal a's, so the cache writes none of them.
        EXPECT_EQ(countCached(), 0u);

        // The third model differs in its cull state only: exactly that is set.
        device.ClearRecords();
        ASSERT_EQ(mgr.Render(c, 0, XMath::Matrix()), 0);
        EXPECT_EQ(countCached(), 1u);
        EXPECT_EQ(device.RenderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    }
    EXPECT_EQ(device.GetRefCount(), 1u);
}

// A model class with nothing of its own, to drive the base's colour, fade and copy rules directly.
class ProbeObj : public CMObj
{
public:
    // A null device is passed to the base; these tests never draw.
    ProbeObj() : CMObj(nullptr) {}
    int Close() override { return 0; }
    int Open(const char*) override { return 0; }
    // UpdateColor, SetEffect and UpdateEffect go to the base's mesh helpers, so the tests below
    // exercise the base's colour and fade rules.
    int UpdateColor() override { return UpdateMeshColor(); }
    int Render(int, const XMath::Matrix&) override { return 0; }
    int SetEffect(ModelEffectType type, float seconds) override { return SetMeshEffect(type, seconds); }
    int UpdateEffect(float seconds) override { return UpdateMeshEffect(seconds); }
    int ComputeBoundary() override { return 0; }

    // Sets the configured mode and the current blend state together, like a freshly loaded model
    // before any alpha is applied.
    void Configure(DWORD blend)
    {
        m_configuredBlend = blend;
        m_states.SetValue(RENDERSTATE_BLEND, blend);
    }
    // Makes the base's protected copy reachable from tests.
    void CopyTo(ProbeObj& target) const { CopyBaseTo(target); }
    void SetBounds(const XMath::Box& box, const XMath::Sphere& sphere)
    {
        m_box = box;
        m_sphere = sphere;
    }
    void SetFlags(DWORD flags) { m_flags = flags; }
};

// Operations the base does not implement answer kMObjNotFound for frame and animation lookups,
// E_NOTIMPL for lights, effects and animation control, and 0 for level and hit queries. Outputs
// are left alone.
TEST(MObjTest, BaseOperationsAnswerTheirDefaults)
{
    ProbeObj obj;
    XMath::Matrix m;
    m._12 = 5.f;
    const XMath::Matrix before = m;
    D3DLIGHT8 light{};
    EXPECT_EQ(obj.GetFrameIndex("a"), kMObjNotFound);
    EXPECT_EQ(obj.GetParentFrameIndex(0), kMObjNotFound);
    EXPECT_EQ(obj.GetFrameWorldMatrix(0, m), kMObjNotFound);
    EXPECT_EQ(obj.GetFrameLocalMatrix(0, m), kMObjNotFound);
    EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
    EXPECT_EQ(obj.SetFrameLocalMatrix(0, m), kMObjNotFound);
    EXPECT_EQ(obj.SetLight(0, light, TRUE), E_NOTIMPL);
    EXPECT_EQ(obj.LightEnable(0, TRUE), E_NOTIMPL);
    EXPECT_EQ(obj.Reserved(0), E_NOTIMPL);
    EXPECT_EQ(obj.CMObj::SetEffect(MODEL_EFFECT_HIDE, 0.f), E_NOTIMPL);
    EXPECT_EQ(obj.CMObj::UpdateEffect(1.f), E_NOTIMPL);
    EXPECT_EQ(obj.SetAnimationTime(0, 0.f), E_NOTIMPL);
    EXPECT_EQ(obj.AdvanceAnimation(0, 0.f), E_NOTIMPL);
    EXPECT_EQ(obj.SetTimeScale(0, 0.f), E_NOTIMPL);
    EXPECT_EQ(obj.SetAnimation(0, MODEL_ANIM_PLAY, 0.f), E_NOTIMPL);
    EXPECT_EQ(obj.AddAnimation("a.x"), kMObjNotFound);
    EXPECT_EQ(obj.GetAnimationIndex("a"), kMObjNotFound);
    EXPECT_EQ(obj.CheckLevel(10.f, -1), 0);
    EXPECT_EQ(obj.GetMaxLevel(), 0);
    DWORD face = 3;
    // With null u, v and distance pointers, the face output is also left as it was.
    EXPECT_EQ(obj.IntersectDetail(0, XMath::Line(), &face, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(face, 3u);
    // Alpha starts at 1, and the blend mode starts as MOBJ_BLEND_TEXTURED.
    EXPECT_EQ(obj.GetAlpha(), 1.f);
    EXPECT_EQ(obj.SetAlpha(0.25f), 0);
    EXPECT_EQ(obj.GetAlpha(), 0.25f);
    EXPECT_EQ(obj.GetBlendMode(), DWORD(MOBJ_BLEND_TEXTURED));
}

// The box spans -1 to 1 on each axis, and the sphere has radius 1 at the origin. All three lines
// run along +z.
TEST(MObjTest, ProbesUseTheStoredBounds)
{
    ProbeObj obj;
    obj.SetBounds(XMath::Box(XMath::Vector3(-1.f), XMath::Vector3(1.f)),
                  XMath::Sphere(XMath::Vector3(), 1.f));
    const XMath::Line through(XMath::Vector3(0.5f, 0.5f, -10.f), XMath::Vector3(0.f, 0.f, 1.f));
    // At x = y = 0.9 the line passes through the box, but its distance from the centre is
    // sqrt(0.81 + 0.81) ≈ 1.27, which is outside the radius-1 sphere. The box and the sphere are
    // tested each on its own.
    const XMath::Line cornerOnly(XMath::Vector3(0.9f, 0.9f, -10.f), XMath::Vector3(0.f, 0.f, 1.f));
    const XMath::Line away(XMath::Vector3(5.f, 0.f, -10.f), XMath::Vector3(0.f, 0.f, 1.f));
    EXPECT_NE(obj.IntersectBox(through), 0);
    EXPECT_NE(obj.IntersectSphere(through), 0);
    EXPECT_NE(obj.IntersectBox(cornerOnly), 0);
    EXPECT_EQ(obj.IntersectSphere(cornerOnly), 0);
    EXPECT_EQ(obj.IntersectBox(away), 0);
    EXPECT_EQ(obj.IntersectSphere(away), 0);
}

// The source gets values for every field the base holds, so the copy shows which of them carry
// over.
TEST(MObjTest, BaseCopyTakesShapeAndStatesOnly)
{
    ProbeObj source;
    source.SetKind(MOBJ_KIND_PARTICLE);
    source.Configure(2);
    source.SetBounds(XMath::Box(XMath::Vector3(-1.f), XMath::Vector3(2.f)),
                     XMath::Sphere(XMath::Vector3(0.5f), 3.f));
    source.SetFlags(MOBJ_HIDDEN | MOBJ_FROM_TABLE);
    XMath::Color red(1.f, 0.f, 0.f, 0.5f);
    source.SetColor(red);
    source.SetAlpha(0.5f);
    XMath::Matrix moved;
    moved._41 = 3.f;
    source.SetWorldMatrix(moved);
    source.SetEffect(MODEL_EFFECT_FADEOUT, 1.f);

    ProbeObj target;
    source.CopyTo(target);
    // Kind, configured and current blend mode, box and sphere are copied.
    EXPECT_EQ(target.GetKind(), DWORD(MOBJ_KIND_PARTICLE));
    EXPECT_EQ(target.GetConfiguredBlendMode(), 2u);
    EXPECT_EQ(target.GetBlendMode(), 2u);
    EXPECT_EQ(target.GetBoundaryBox().max.y, 2.f);
    EXPECT_EQ(target.GetBoundarySphere().radius, 3.f);
    // Flags, colour, alpha, world matrix and fade state are not copied; the target keeps its
    // defaults. White colour shows here as green 1, where the source's red has green 0.
    EXPECT_EQ(target.GetFlags(), 0u);
    XMath::Color colour;
    target.GetColor(colour);
    EXPECT_EQ(colour.g, 1.f);
    EXPECT_EQ(target.GetAlpha(), 1.f);
    EXPECT_EQ(target.GetWorldMatrix()._41, 0.f);
    EXPECT_EQ(target.GetFadeMode(), DWORD(MOBJ_FADE_NONE));
}

// One row of SeeThroughOpaqueModelsTurnTranslucent: the mode a model is configured with, the alpha
// set before UpdateColor, and the blend mode expected afterwards.
struct AlphaCase
{
    DWORD configured;
    float fogAlpha;
    DWORD expectedMode;
};

TEST(MObjTest, SeeThroughOpaqueModelsTurnTranslucent)
{
    // In these rows, an alpha below 1 turns a mode whose low part is 0 into 1, with or without the
    // 0x10000000 bit, while low parts 1 and 2 are kept. At alpha 1 every mode stays as configured.
    const AlphaCase cases[] = {
        {0x10000000, 1.f, 0x10000000},
        {0x10000000, 0.5f, 0x10000001},
        {0, 1.f, 0},
        {0, 0.5f, 1},
        {2, 0.5f, 2},
        {2, 1.f, 2},
        {1, 1.f, 1},
        {1, 0.5f, 1},
        {0x10000002, 0.5f, 0x10000002},
        {0x10000001, 1.f, 0x10000001},
    };
    for (const AlphaCase& c : cases)
    {
        ProbeObj obj;
        obj.Configure(c.configured);
        obj.SetAlpha(c.fogAlpha);
        EXPECT_EQ(obj.UpdateColor(), 0);
        EXPECT_EQ(obj.GetBlendMode(), c.expectedMode) << std::hex << c.configured << " at " << c.fogAlpha;
        // Back at full alpha every model has its configured mode.
        obj.SetAlpha(1.f);
        obj.UpdateColor();
        EXPECT_EQ(obj.GetBlendMode(), c.configured);
    }
}

TEST(MObjTest, DrawColourIsTheColourWithTheEffectiveAlpha)
{
    ProbeObj obj;
    XMath::Color colour(0.2f, 0.4f, 0.6f, 0.5f);
    obj.SetColor(colour);
    obj.SetAlpha(0.5f);
    obj.SetEffect(MODEL_EFFECT_FADEIN, 4.f);
    // A fade in over 4 seconds, advanced by 1 second, gives fade factor 1/4.
    obj.UpdateEffect(1.f); // factor 0.25
    obj.UpdateColor();
    EXPECT_FLOAT_EQ(obj.GetDrawColor().r, 0.2f);
    EXPECT_FLOAT_EQ(obj.GetDrawColor().b, 0.6f);
    // The draw alpha is colour alpha × model alpha × fade factor = 0.5 × 0.5 × 0.25 = 0.0625,
    // while red, green and blue pass through unchanged.
    EXPECT_FLOAT_EQ(obj.GetDrawColor().a, 0.5f * 0.25f * 0.5f);
    EXPECT_FALSE(obj.IsHidden());

    // Exactly 0 hides; any positive alpha shows again.
    obj.SetAlpha(0.f);
    obj.UpdateColor();
    EXPECT_TRUE(obj.IsHidden());
    EXPECT_EQ(obj.GetDrawColor().a, 0.f);
    obj.SetAlpha(1e-6f);
    obj.UpdateColor();
    EXPECT_FALSE(obj.IsHidden());
    obj.SetAlpha(std::nanf(""));
    obj.UpdateColor();
    EXPECT_TRUE(obj.IsHidden());
}

TEST(MObjTest, FadeOutEndsHiddenUntilRaisedAgain)
{
    ProbeObj obj;
    obj.UpdateColor();
    // Over 2 seconds, each 0.5 s update lowers the factor by 0.25: 1 → 0.75 → 0.5 → 0.25 → 0.
    EXPECT_EQ(obj.SetEffect(MODEL_EFFECT_FADEOUT, 2.f), 0);
    EXPECT_TRUE(obj.GetFlags() & MOBJ_FADING);
    EXPECT_EQ(obj.GetFadeFactor(), 1.f); // unchanged until the first update
    const float expected[] = {0.75f, 0.5f, 0.25f, 0.f};
    for (float factor : expected)
    {
        EXPECT_EQ(obj.UpdateEffect(0.5f), 0);
        EXPECT_FLOAT_EQ(obj.GetFadeFactor(), factor);
    }
    // At 0 the fade stops: FADING is cleared, FADE_DONE is set and the fade mode goes back to
    // none. The model is not yet hidden, because hiding waits for the next UpdateColor.
    EXPECT_FALSE(obj.GetFlags() & MOBJ_FADING);
    EXPECT_TRUE(obj.GetFlags() & MOBJ_FADE_DONE);
    EXPECT_EQ(obj.GetFadeMode(), DWORD(MOBJ_FADE_NONE));
    EXPECT_FALSE(obj.IsHidden());

    // UpdateColor turns FADE_DONE into a hidden model and clears the flag.
    obj.UpdateColor();
    EXPECT_FALSE(obj.GetFlags() & MOBJ_FADE_DONE);
    EXPECT_TRUE(obj.IsHidden());
    obj.UpdateEffect(1.f); // no fade running: nothing changes
    obj.UpdateColor();
    EXPECT_TRUE(obj.IsHidden());

    // RESET brings the factor back to 1; the next UpdateColor shows the model again.
    obj.SetEffect(MODEL_EFFECT_RESET, 0.f);
    EXPECT_EQ(obj.GetFadeFactor(), 1.f);
    obj.UpdateColor();
    EXPECT_FALSE(obj.IsHidden());
}

TEST(MObjTest, EffectTypesSetFadeAndVisibility)
{
    // HIDE takes effect at once, whatever duration is passed, and sets the factor to 0.
    ProbeObj obj;
    obj.SetEffect(MODEL_EFFECT_HIDE, 3.f);
    EXPECT_TRUE(obj.IsHidden());
    EXPECT_EQ(obj.GetFadeFactor(), 0.f);

    // NONE leaves both visibility and factor as they were.
    obj.SetEffect(MODEL_EFFECT_NONE, 3.f);
    EXPECT_TRUE(obj.IsHidden());

    obj.SetEffect(MODEL_EFFECT_SHOW, 0.f);
    EXPECT_FALSE(obj.IsHidden());
    EXPECT_EQ(obj.GetFadeFactor(), 1.f);

    // A fade in from hidden raises the factor from 0 step by step.
    obj.SetEffect(MODEL_EFFECT_HIDE, 0.f);
    // A fade in starts from the current factor of 0; after 0.5 s of a 2 s fade it is at 0.25,
    // which is above 0, so the model shows.
    obj.SetEffect(MODEL_EFFECT_FADEIN, 2.f);
    EXPECT_EQ(obj.GetFadeFactor(), 0.f);
    obj.UpdateEffect(0.5f);
    EXPECT_FLOAT_EQ(obj.GetFadeFactor(), 0.25f);
    obj.UpdateColor();
    EXPECT_FALSE(obj.IsHidden());

    // A running fade is cut short by RESET.
    obj.SetEffect(MODEL_EFFECT_RESET, 0.f);
    EXPECT_FALSE(obj.GetFlags() & MOBJ_FADING);
    obj.UpdateEffect(0.5f);
    EXPECT_EQ(obj.GetFadeFactor(), 1.f);
}

// A zero-length fade completes on its first update, even with zero elapsed time: the factor jumps
// to its end value and the fade is marked done.
TEST(MObjTest, FadeOfNoDurationEndsAtTheFirstUpdate)
{
    for (const ModelEffectType type : {MODEL_EFFECT_FADEIN, MODEL_EFFECT_FADEOUT})
    {
        ProbeObj obj;
        obj.SetEffect(MODEL_EFFECT_HIDE, 0.f);
        obj.SetEffect(type, 0.f);
        EXPECT_EQ(obj.UpdateEffect(0.f), 0);
        EXPECT_EQ(obj.GetFadeFactor(), type == MODEL_EFFECT_FADEIN ? 1.f : 0.f);
        EXPECT_TRUE(obj.GetFlags() & MOBJ_FADE_DONE);
        EXPECT_FALSE(obj.GetFlags() & MOBJ_FADING);
    }
}

// Each channel is clamped to 0..1, scaled by 255 and rounded, then packed as A, R, G, B from the
// high byte down.
TEST(MObjTest, ColourBytesRoundAndClamp)
{
    struct Case
    {
        XMath::Color colour;
        DWORD argb;
    };
    const Case cases[] = {
        {XMath::Color(1.f, 1.f, 1.f, 1.f), 0xFFFFFFFF},
        {XMath::Color(2.f, -1.f, 0.f, 1.5f), 0xFFFF0000},
        {XMath::Color(0.5f, 0.2f, 0.002f, 0.f), 0x00803301},
        {XMath::Color(0.998f, 0.f, 0.f, 0.999f), 0xFFFE0000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMObj::ColorToArgb(c.colour), c.argb) << std::hex << c.argb;
}

// The texture cache and the containers survive a device reset: the same handles draw the same texture.
class ObjMgrResetTest : public d3dtest::DeviceTest
{};

// Builds a textured square 2000 units wide with a solid 4×4 texture. It is drawn at z = 100 under
// a 90° projection, so it covers the whole view and the centre pixel shows the texture colour.
TEST_F(ObjMgrResetTest, InvalidateAndValidateKeepHandlesAndTextures)
{
    TempDir dir("orn3dreset");
    ASSERT_FALSE(dir.Path().empty());
    dir.Write("tex.dds",
              datakit::WriteDds(datakit::DdsFormat::A8R8G8B8, datakit::SolidDds(4, 4, 0xFF2080E0)));
    datakit::XMeshData mesh;
    const float half = 1000.f;
    mesh.positions = {{-half, -half, 0.f}, {half, -half, 0.f}, {half, half, 0.f}, {-half, half, 0.f}};
    mesh.faces = {{0, 2, 1}, {0, 3, 2}};
    mesh.normals = {{0.f, 0.f, -1.f}, {0.f, 0.f, -1.f}, {0.f, 0.f, -1.f}, {0.f, 0.f, -1.f}};
    mesh.texcoords = {{0.f, 1.f}, {1.f, 1.f}, {1.f, 0.f}, {0.f, 0.f}};
    datakit::XMaterial material;
    // The black face colour with white emissive keeps the lit colour independent of lights, so the
    // texture colour should decide the pixel.
    material.faceColor = {0.f, 0.f, 0.f, 1.f};
    material.emissive = {1.f, 1.f, 1.f};
    material.texture = "tex.dds";
    mesh.materials.push_back(material);
    datakit::XFile x;
    x.objects.push_back(datakit::MakeMesh(mesh, "Square"));
    dir.Write("square.x", datakit::WriteX(x));

    m_device = MakeDevice(kWidth, kHeight, true);
    ASSERT_NE(m_device, nullptr);
    {
        CMObjMgr mgr;
        ASSERT_EQ(mgr.Init(m_device), 0);
        const Handle<tagModel> h = mgr.OpenMObj(dir.File("square.x").c_str());
        ASSERT_FALSE(h.IsNull());
        const Handle<tagModel> copy = mgr.CopyMObj(h);
        ASSERT_FALSE(copy.IsNull());
        EXPECT_EQ(mgr.GetViewMode(h), DWORD(MOBJ_BLEND_TEXTURED));
        mgr.ValidateDevice(m_device);

        const D3DMATRIX projection = d3dtest::PerspectiveLH(1.5707964f, 4.f / 3.f, 1.f, 1000.f);
        XMath::Matrix world;
        world._43 = 100.f;
        // Each draw goes through the per-frame order that Render relies on: placement, Update,
        // UpdateColor, then base states, and the projection inside the scene.
        const auto draw = [&](Handle<tagModel> model) {
            mgr.SetWorldMatrix(model, world);
            mgr.Update(model);
            UpdateColor(mgr, model);
            ASSERT_EQ(m_device->BeginScene(), D3D_OK);
            ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0),
                      D3D_OK);
            mgr.SetBaseState();
            m_device->SetTransform(D3DTS_PROJECTION, &projection);
            EXPECT_EQ(mgr.Render(model, 0, XMath::Matrix()), 0);
            ASSERT_EQ(m_device->EndScene(), D3D_OK);
            ReadFrame();
        };
        draw(h);
        EXPECT_TRUE(d3dtest::ColorNear(Pixel(kWidth / 2, kHeight / 2), 0x2080E0, 8))
            << std::hex << Pixel(32, 24);

        // The manager lets go of its device resources before the device Reset and rebuilds them
        // after it. Both the original and its copy must still reach a model and draw the same
        // texture colour within 8 per channel.
        EXPECT_EQ(mgr.InvalidateDevice(), 0);
        D3DPRESENT_PARAMETERS pp = WindowedParameters(m_windows.back(), true);
        ASSERT_EQ(m_device->Reset(&pp), D3D_OK);
        EXPECT_EQ(mgr.ValidateDevice(m_device), 0);

        for (const Handle<tagModel> model : {h, copy})
        {
            EXPECT_EQ(mgr.GetMObjPtr(model, nullptr), 0);
            draw(model);
            EXPECT_TRUE(d3dtest::ColorNear(Pixel(kWidth / 2, kHeight / 2), 0x2080E0, 8))
                << std::hex << Pixel(kWidth / 2, kHeight / 2);
        }
    }
}

} // namespace
