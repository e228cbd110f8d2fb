// The texture cache of one model manager: one texture per file name, shared by every container that names
// the file. Each file is read once and its bytes kept, so the textures, which live in the device's default
// pool, are thrown away before a device reset and rebuilt from memory afterwards.
#pragma once

#include "Orn3DGrp/CHandleTable.h"
#include "Orn3DGrp/Handle.h"
#include "Orn3DGrp/Orn3DGrpDef.h"

#include "platform/d3d8.h"
#include "platform/d3dx8tex.h"

#include <map>
#include <string>

// Handles of the cache's entries; the tag owns their serial counter.
struct ORN3DGRP_API tagTexture
{
    static DWORD NextSerial();
};

using TexHandle = Handle<tagTexture>;

class CMTexture;

class ORN3DGRP_API CMTexMgr
{
public:
    CMTexMgr();
    ~CMTexMgr();
    CMTexMgr(const CMTexMgr&) = delete;
    CMTexMgr& operator=(const CMTexMgr&) = delete;

    // Keeps the device with one reference when none is held yet; 0.
    int Init(IDirect3DDevice8* device);
    // The entry of the file name (letter case does not matter) with one more reference; a new entry reads
    // the file (archive members too). A file that cannot be read still gets a handle: it never gets a
    // texture. No texture is made here; the next ValidateDevice makes it.
    TexHandle Open(const char* file);
    // A valid handle: the entry's texture (none before ValidateDevice) on stage. Any other handle clears
    // stage 0, whatever stage was asked for. 0.
    int SetTexture(TexHandle handle, DWORD stage);
    // One reference fewer; the last one destroys the entry. 0; E_FAIL for a bad handle.
    int Release(TexHandle handle);
    // Keeps the device when none is held, then makes the texture of every entry that lacks one; 0.
    int ValidateDevice(IDirect3DDevice8* device);
    // Every texture released (the bytes stay) and the device reference dropped; 0.
    int InvalidateDevice();
    // Every entry destroyed whatever its count, the table emptied and the device reference dropped; 0.
    int ReleaseAll();

    // TRUE: textures made from now on are 16-bit: A4R4G4B4 for a DDS file whose header marks RGB pixels
    // with alpha (flags 0x41; block-compressed files do not) and for other images that carry alpha, R5G6B5
    // for the rest.
    void SetForce16BitColor(BOOL force) { m_force16Bit = force; }
    BOOL GetForce16BitColor() const { return m_force16Bit; }

    // What the cache holds, for its users' tools and tests. Bad handles give NULL, FALSE or 0.
    IDirect3DDevice8* GetDevice() const { return m_device; }
    BOOL IsValid(TexHandle handle) const { return m_table.IsValid(handle); }
    IDirect3DTexture8* GetTexture(TexHandle handle) const;
    const D3DXIMAGE_INFO* GetImageInfo(TexHandle handle) const;
    // TRUE when the entry's file was read.
    BOOL HasData(TexHandle handle) const;
    LONG GetRefCount(TexHandle handle) const;
    size_t GetCount() const { return m_names.size(); }

private:
    // File names ordered with ASCII letters folded to lower case; the bytes of double-byte characters are
    // compared as they are, so two different Japanese names never fall together.
    struct NameLess
    {
        bool operator()(const std::string& a, const std::string& b) const;
    };

    void CreateTexture(CMTexture* entry);
    void Destroy(CMTexture* entry);

    IDirect3DDevice8* m_device = nullptr;
    CHandleTable<tagTexture, CMTexture> m_table;
    std::map<std::string, TexHandle, NameLess> m_names;
    BOOL m_force16Bit = FALSE;
};
