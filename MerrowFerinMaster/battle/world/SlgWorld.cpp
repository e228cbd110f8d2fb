/*
 * Keeps the battle's object registry and object list, and tears the battle down. Each object gets
 * a slot in a fixed table and a handle made of the slot and a serial; Lookup honours a handle only
 * while the slot's serial matches, and unregistering bumps the serial so old handles go stale. The
 * same objects sit in a doubly linked list between two sentinels, ordered by type byte, with one
 * handle per group naming its first object. CreateRegistry and then CreateSentinels must run
 * before any object registers. Release tallies scores before deleting objects, and frees the
 * registry only after the objects.
 */
#include "battle/world/SlgWorld.h"

#include "battle/world/load/SlgLoad.h"

#include "battle/world/SlgCamera.h"
#include "battle/world/load/SlgParams.h"
#include "battle/world/sound/SlgSoundMan.h"
#include "battle/world/ui/SlgUiPaths.h"

#include "Orn2DGrp/CGMan.h"
#include "Orn3DGrp/CDebris.h"
#include "Orn3DGrp/CEffect.h"
#include "Orn3DGrp/CFlare.h"
#include "Orn3DGrp/CMObjMgr.h"
#include "Orn3DGrp/CMScene.h"
#include "OrnBase/CLog.h"

#include "platform/gdi.h"

#include <algorithm>
#include <new>

namespace {

// One vertex size per buffer, in SlgVertexBuffer's order; CreateVertexArrays sizes each array from
// it.
constexpr size_t kVertexSizes[SLGVB_COUNT] = {sizeof(SlgScreenVertex), sizeof(SlgScreenVertex),
                                              sizeof(SlgWorldVertex), sizeof(SlgWorldVertex),
                                              sizeof(SlgStripVertex)};

bool IsBoundary(const CSlgWorld& world, const CSlgEntity* prev, int group)
{
    // The head sentinel starts a group like any object of another group.
    return prev && prev != SLG_LIST_END && (prev == world.m_pHead || prev->GetGroup() != group);
}

} // namespace

CSlgWorld::CSlgWorld() = default;

CSlgWorld::~CSlgWorld()
{
    if (m_bLoaded || m_bLoadStarted)
        Release(0);
    else
        FreeTables();
}

int CSlgWorld::CreateRegistry()
{
    if (!PoolIsBuilt())
        PoolInit();
    // Existing tables are freed first, which deletes every object still listed, so a second call
    // starts with an empty registry.
    FreeTables();
    m_ppObjects = static_cast<CSlgEntity**>(PoolAlloc(sizeof(CSlgEntity*) * SLG_REGISTRY_SLOTS));
    m_pSerials = static_cast<uint32_t*>(PoolAlloc(sizeof(uint32_t) * SLG_REGISTRY_SLOTS));
    // Built in place in pool memory, so FreeTables destroys it by hand before freeing the block.
    m_pRandom = new (PoolAlloc(sizeof(CSlgRandomTable))) CSlgRandomTable();
    for (int i = 0; i < SLG_REGISTRY_SLOTS; i++)
    {
        m_ppObjects[i] = nullptr;
        // Serials start at 1 because 0 is the null handle's serial.
        m_pSerials[i] = 1;
    }
    m_nFirstFreeSlot = 0;
    for (SlgHandle& head : m_hGroupHeads)
        head = SLG_NULL_HANDLE;
    m_input.ResetWatch();
    return 0;
}

int CSlgWorld::CreateSentinels()
{
    // The result is -1 when either end already exists, and the list is left untouched.
    if (m_pHead || m_pTail)
        return -1;
    m_pHead = new CSlgListSentinel(this, SLGTYPE_HEAD);
    m_pTail = new CSlgListSentinel(this, SLGTYPE_TAIL);
    // The outer links hold SLG_LIST_END rather than null; the unlinking and walking code stops at
    // it.
    m_pHead->m_pPrev = SLG_LIST_END;
    m_pHead->m_pNext = m_pTail;
    m_pTail->m_pPrev = m_pHead;
    m_pTail->m_pNext = SLG_LIST_END;
    return 0;
}

int CSlgWorld::CreateVertexArrays()
{
    for (int i = 0; i < SLGVB_COUNT; i++)
    {
        // An array already made is kept and only emptied.
        if (!m_vb[i].pVertices)
            m_vb[i].pVertices = PoolAlloc(kVertexSizes[i] * SLG_VERTEX_CAPACITY);
        m_vb[i].nCount = 0;
    }
    return 0;
}

SlgHandle CSlgWorld::RegisterEntity(CSlgEntity* entity, uint8_t type)
{
    if (!entity)
        return SLG_NULL_HANDLE;
    // The type is written even when registration fails below.
    entity->m_type = type;
    if (!m_ppObjects || !m_pTail)
    {
        LogFailure("CSlgWorld", "an object of type 0x%02X came before the registry", type);
        return SLG_NULL_HANDLE;
    }
    // The lowest free slot, as a scan from slot 0 finds it; every slot below the mark is taken, so a battle
    // firing thousands of shots does not walk the live ones for each new one.
    int slot = -1;
    // Example: with slots 0 to 2 taken, slot 3 free and the mark at 1, the scan finds slot 3 and
    // the mark moves to 4.
    for (int i = m_nFirstFreeSlot; i < SLG_REGISTRY_SLOTS; i++)
        if (!m_ppObjects[i])
        {
            slot = i;
            break;
        }
    if (slot < 0)
    {
        LogFailure("CSlgWorld", "the registry is full; an object of type 0x%02X is left out", type);
        return SLG_NULL_HANDLE;
    }
    m_ppObjects[slot] = entity;
    m_nFirstFreeSlot = slot + 1;
    if (type <= SLGTYPE_UNIT_WIDE_LAST)
        m_nUnitListEdits++;
    // The handle pairs the slot with the slot's current serial, which unregistering later changes.
    entity->m_hSelf = SlgHandle{static_cast<uint32_t>(slot), m_pSerials[slot] & SlgHandle::kSerialMask};

    // Behind every object of lower or equal type, so equal types keep their creation order.
    CSlgEntity* at = m_pTail->m_pPrev;
    // Example: with types head, 3, 5, 9, tail, a new 5 walks back past the 9 and is linked after
    // the existing 5.
    while (at != m_pHead && at->m_type > type)
        at = at->m_pPrev;
    entity->m_pPrev = at;
    entity->m_pNext = at->m_pNext;
    at->m_pNext->m_pPrev = entity;
    at->m_pNext = entity;

    if (IsBoundary(*this, at, SlgGroupOf(type)))
        m_hGroupHeads[SlgGroupOf(type)] = entity->m_hSelf;
    return entity->m_hSelf;
}

void CSlgWorld::UnregisterEntity(const SlgHandle& handle)
{
    // The group head is not touched here; HandOffGroupHead needs the handle still valid, so it
    // must run first or the group keeps a stale head.
    CSlgEntity* entity = Lookup(handle);
    // A null or stale handle does nothing, so repeating the call changes nothing.
    if (!entity)
        return;
    if (entity->m_type <= SLGTYPE_UNIT_WIDE_LAST)
        m_nUnitListEdits++;
    // Links that are null or SLG_LIST_END are left alone; an object that is not in the list only
    // loses its links.
    if (entity->m_pPrev && entity->m_pPrev != SLG_LIST_END)
        entity->m_pPrev->m_pNext = entity->m_pNext;
    if (entity->m_pNext && entity->m_pNext != SLG_LIST_END)
        entity->m_pNext->m_pPrev = entity->m_pPrev;
    entity->m_pPrev = entity->m_pNext = nullptr;
    uint32_t slot = handle.Slot();
    m_ppObjects[slot] = nullptr;
    // Lowering the mark to this slot lets the next registration reuse it.
    m_nFirstFreeSlot = std::min(m_nFirstFreeSlot, static_cast<int>(slot));
    // The serial wraps within the mask and skips 0; every handle holding the old serial now fails
    // Lookup.
    m_pSerials[slot] = (m_pSerials[slot] + 1) & SlgHandle::kSerialMask;
    if (m_pSerials[slot] == 0) // 0 is the null handle's serial
        m_pSerials[slot] = 1;
    entity->m_hSelf = SLG_NULL_HANDLE;
}

void CSlgWorld::HandOffGroupHead(const SlgHandle& handle)
{
    CSlgEntity* entity = Lookup(handle);
    if (!entity)
        return;
    int group = entity->GetGroup();
    // Only the current head hands off.
    if (!(m_hGroupHeads[group] == handle))
        return;
    // Zeroing the serial makes the head fail Lookup unless a live object of the group is found.
    m_hGroupHeads[group].dwSerial = 0;
    // The walk starts at the object itself, so the object stays head if it is not dead. The walk
    // stops at the tail, the list end or the end of the group.
    for (CSlgEntity* o = entity; o && o != SLG_LIST_END && o != m_pTail && o->GetGroup() == group;
         o = o->m_pNext)
        if (!o->m_bDead)
        {
            m_hGroupHeads[group] = o->m_hSelf;
            return;
        }
}

SlgHandle CSlgWorld::FirstEntityOfGroup(int group) const
{
    // A negative group starts at 0 and groups up to 14 are searched, so an empty group yields the
    // next group's head.
    for (int g = group < 0 ? 0 : group; g <= 14; g++)
        if (IsValid(m_hGroupHeads[g]))
            return m_hGroupHeads[g];
    return SLG_NULL_HANDLE;
}

SlgHandle CSlgWorld::FindUnitByCode(uint16_t id, int wide) const
{
    // The first object in list order whose unit id matches wins.
    for (CSlgEntity* o : wide ? UnitsWide() : Units())
    {
        const ISlgUnit* unit = SlgFace<ISlgUnit>(o);
        if (unit && unit->GetUnitId() == id)
            return o->m_hSelf;
    }
    return SLG_NULL_HANDLE;
}

void CSlgWorld::DeleteObjects()
{
    if (!m_pHead || !m_pTail)
        return;
    // One at a time from the front: a destructor may take other objects with it.
    while (m_pHead->m_pNext != m_pTail)
    {
        CSlgEntity* o = m_pHead->m_pNext;
        if (o->m_hSelf.IsNull())
        {
            // Never registered, so its destructor would not unlink it.
            m_pHead->m_pNext = o->m_pNext;
            o->m_pNext->m_pPrev = m_pHead;
        }
        // A registered object's destructor is relied on to unlink it, so the front of the list
        // changes on each pass.
        delete o;
    }
    delete m_pHead;
    delete m_pTail;
    m_pHead = m_pTail = nullptr;
}

void CSlgWorld::FreeTables()
{
    // Objects go before the tables, while their handles still resolve.
    DeleteObjects();
    for (SlgVertexArray& vb : m_vb)
    {
        PoolFree(vb.pVertices);
        // Resetting the entry clears the pointer and the count, so CreateVertexArrays allocates
        // again.
        vb = SlgVertexArray();
    }
    PoolFree(m_ppObjects);
    PoolFree(m_pSerials);
    if (m_pRandom)
    {
        m_pRandom->~CSlgRandomTable();
        PoolFree(m_pRandom);
    }
    m_stage.FreeBlockedCells();
    m_ppObjects = nullptr;
    m_pSerials = nullptr;
    m_pRandom = nullptr;
}

int CSlgWorld::Release(int restoreCursor)
{
    // A loader still running reads and writes the members given back below.
    SlgStopLoad(*this);
    // A world neither loaded nor loading has nothing to give back, though the loader is still
    // stopped first.
    if (!m_bLoaded && !m_bLoadStarted)
        return 0;
    m_bLoadStarted = 0;
    DeleteStateBlocks();
    if (m_services.Sound() && m_hStageBgm)
        m_services.Sound()->Stop(m_hStageBgm, 0, 0);
    m_hStageBgm = 0;
    m_bEndingStarted = 1;
    m_bReleased = 1;
    m_bLoaded = 0;

    // Scores are tallied here, while Units() still walks the objects that DeleteObjects removes
    // below.
    TallyPlayerScores();
    if (restoreCursor)
    {
        const float none[5] = {999999.0f, 999999.0f, 999999.0f, 999999.0f, 999999.0f};
        SetCursorMode(0, none);
        ShowCursor(1);
    }

    for (Handle<tagModel>& sky : m_hSky)
    {
        if (m_services.ObjMgr())
            m_services.ObjMgr()->CloseMObj(sky);
        sky = Handle<tagModel>();
    }
    delete m_pBattleCamera;
    delete m_pMapCamera;
    // m_pCamera is not deleted on its own; it is cleared together with the two cameras.
    m_pBattleCamera = m_pMapCamera = m_pCamera = nullptr;

    m_stage.FreeMeshes();

    m_clock.ClosePictures(m_services.GMan());
    m_services.ReleaseFonts();
    if (CGMan* gman = m_services.GMan())
        gman->CloseGObj(m_hEmptyText);
    m_hEmptyText = nullptr;

    // The corner marks go with the 2D manager.
    for (HGOBJ& mark : m_hCornerMarks)
        mark = nullptr;
    for (ISlgDigitCounter*& counter : m_pCursorCounters)
    {
        delete counter;
        counter = nullptr;
    }
    m_services.DeleteParams();

    DeleteObjects();

    // Each model is taken out of the flare's checks (group models only, and only with the flare
    // on), then out of its scene, then closed.
    auto dropModels = [this](Handle<tagModel>* models, int count, CMScene* scene, bool flare) {
        for (int i = 0; i < count; i++)
        {
            if (flare && m_bFlare && m_services.Flare())
                m_services.Flare()->RemoveCheckObj(models[i]);
            if (scene)
                scene->RemoveObj(models[i]);
            if (m_services.ObjMgr())
                m_services.ObjMgr()->CloseMObj(models[i]);
        }
    };
    dropModels(m_pGroupModels, m_nGroupModels, m_services.Scene(), true);
    dropModels(m_pBackgroundModels, m_nBackgroundModels, m_services.BgScene(), false);
    dropModels(&m_hStageModel, 1, m_services.Scene(), false);
    // The arrays are freed only after their models are closed, because the loop reads them.
    PoolFree(m_pGroupModels);
    PoolFree(m_pBackgroundModels);
    m_pGroupModels = m_pBackgroundModels = nullptr;
    m_nGroupModels = m_nBackgroundModels = 0;
    m_hStageModel = Handle<tagModel>();

    m_services.DeleteSound();
    ReleaseImageCache();
    m_services.DeleteUiPaths();
    m_services.DeleteStageManagers();
    for (IDirect3DTexture8*& texture : m_pStripTextures)
    {
        if (texture)
            texture->Release();
        texture = nullptr;
    }

    // The tables and then the pool go last, because the vertex arrays, the registry and the random
    // table all live in the pool.
    FreeTables();
    PoolRelease();
    return 0;
}
