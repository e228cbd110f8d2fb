// The effect loader on arbitrary bytes, without a device. The input is written as the effect table and also
// under the short names "e" and "m", so that entries and part models that name those files reach the
// effect file reader and the model manager with the same bytes. Loading must end within its bound, and
// instances of every description must run, fade and end or stop cleanly.
#include "FuzzDir.h"
#include "Orn3DGrp/CEffect.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string table = FuzzDir::Get().File("t");
    static const std::string effect = FuzzDir::Get().File("e");
    static const std::string model = FuzzDir::Get().File("m");
    if (size > (1u << 16) || !FuzzDir::Write(table, data, size) || !FuzzDir::Write(effect, data, size) ||
        !FuzzDir::Write(model, data, size))
        return 0;

    CMObjMgr mgr;
    CMScene scene(mgr);
    scene.SetProjection(1.5f, 1.f, 10.f, 30000.f);
    {
        CEffect effects(scene);
        effects.Init(table.c_str());
        // One description per call at most, and the entry count is bounded.
        int calls = 0;
        while (effects.InitPump() == 0)
            if (++calls > CEffect::kMaxEffects + 1)
                std::abort();

        std::vector<Handle<tagEffect>> made;
        for (DWORD number = 0; number < 4; ++number)
        {
            const Handle<tagEffect> h = effects.Create(number);
            if (!h.IsNull())
                made.push_back(h);
        }
        for (int frame = 0; frame < 8; ++frame)
        {
            for (const Handle<tagEffect> h : made)
                effects.SetWorldMatrix(h, XMath::Matrix());
            effects.Update(0.25f);
            scene.Update();
        }
        if (!made.empty())
            effects.Stop(made.front());
        if (effects.GetLivePartCount() > effects.GetPeakPartCount())
            std::abort();
    }
    mgr.Release();
    return 0;
}
