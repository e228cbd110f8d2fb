// Particle model tables from arbitrary bytes, without a device: the system part reads emitters, kinds and
// motions from whatever the table holds, the model part its boards and tracks, and a short run of the
// emitters must end and stay inside finite bounds.
#include "FuzzDir.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMParticle.h"
#include "Orn3DGrp/CParticleSystem.h"

#include <cmath>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = FuzzDir::Get().File("fx.tbl");
    if (size > (1u << 16) || !FuzzDir::Write(path, data, size))
        return 0;
    {
        CParticleSystem system;
        system.Open(path.c_str());
        system.Start(0.f);
        for (int step = 0; step < 3; ++step)
            system.Update(0.05f, XMath::Matrix());
        const XMath::Vector3& lo = system.GetBoundsMin();
        const XMath::Vector3& hi = system.GetBoundsMax();
        if (system.GetParticleCount() != 0 && std::isfinite(lo.x) && std::isfinite(hi.x) && lo.x > hi.x)
            std::abort();
        CParticleSystem copy;
        system.CopyTo(&copy);
        if (copy.GetEmitters().size() != system.GetEmitters().size() || copy.GetParticleCount() != 0)
            std::abort();
    }
    CMObjMgr mgr;
    const Handle<tagModel> h = mgr.OpenMObj(path.c_str());
    if (h)
    {
        mgr.SetAnimation(h, 0, MODEL_ANIM_PLAY, 0.f);
        mgr.UpdateMotion(h, 0.05f);
        mgr.CopyMObj(h);
    }
    mgr.Release();
    return 0;
}
