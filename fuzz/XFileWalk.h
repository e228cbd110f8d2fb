// Opens a .x file from memory and walks every object it holds: names, ids, types, the packed data (whole and
// member by member), children and references. Anything the reader hands out must be readable to its end.
#pragma once

#include "platform/dxfile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace xfuzz {

// The sum is volatile so the compiler cannot drop the loop as dead; each byte is read in turn from
// the start of the claimed range.
inline void Touch(const void* data, DWORD size)
{
    // Reading every byte makes the sanitizer check the whole range the reader claims.
    volatile unsigned char sum = 0;
    for (DWORD i = 0; i < size; ++i)
        sum = sum + static_cast<const unsigned char*>(data)[i];
}

// Asks for the name size with a null buffer first, then fills a buffer of exactly that size, so a
// size of zero aborts because even an empty name needs room for its terminator.
inline void Name(IDirectXFileObject* o)
{
    DWORD size = 0;
    if (o->GetName(nullptr, &size) != DXFILE_OK || size == 0)
        std::abort();
    std::vector<char> name(size);
    // The second call must keep the size and end with a terminator in the last byte; otherwise the
    // reader would hand out an unterminated name.
    if (o->GetName(name.data(), &size) != DXFILE_OK || name[size - 1] != 0)
        std::abort();
    GUID id;
    if (o->GetId(&id) != DXFILE_OK)
        std::abort();
}

// Checks the object's name and id, requires a type GUID, then reads the whole packed data and each
// listed member; members a template does not have fail and are skipped.
inline void Data(IDirectXFileData* d)
{
    Name(d);
    const GUID* type = nullptr;
    if (d->GetType(&type) != DXFILE_OK || !type)
        std::abort();
    DWORD size = 0;
    void* data = nullptr;
    if (d->GetData(nullptr, &size, &data) == DXFILE_OK)
    {
        Touch(data, size);
        static const char* const kMembers[] = {"nVertices", "vertices",    "faces",       "keys",
                                               "filename",  "frameMatrix", "faceIndexes", "weights"};
        for (const char* member : kMembers)
            if (d->GetData(member, &size, &data) == DXFILE_OK)
                Touch(data, size);
        // For a texture filename the member is a single pointer to a string, so it is copied out
        // and strlen checks that the string it points to is terminated and readable.
        if (IsEqualGUID(*type, TID_D3DRMTextureFilename) && size == sizeof(char*))
        {
            const char* s;
            std::memcpy(&s, data, sizeof s);
            (void)std::strlen(s);
        }
    }
}

// Walks depth first: every child must be either a data object, walked recursively, or a reference,
// whose target is checked but not descended into; any other kind of child aborts.
inline void Walk(IDirectXFileData* d)
{
    Data(d);
    IDirectXFileObject* child = nullptr;
    while (d->GetNextObject(&child) == DXFILE_OK)
    {
        IDirectXFileData* data = nullptr;
        IDirectXFileDataReference* reference = nullptr;
        if (child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&data)) == S_OK)
        {
            Walk(data);
            data->Release();
        }
        else if (child->QueryInterface(IID_IDirectXFileDataReference, reinterpret_cast<void**>(&reference)) ==
                 S_OK)
        {
            Name(reference);
            IDirectXFileData* target = nullptr;
            if (reference->Resolve(&target) == DXFILE_OK)
            {
                Data(target);
                target->Release();
            }
            reference->Release();
        }
        else
            std::abort();
        // Each QueryInterface added a reference that was already released above, so the child's
        // own release must bring its count to zero; anything else means a reference leaked.
        if (child->Release() != 0)
            std::abort();
    }
}

// The standard retained-mode templates are registered before enumeration so that typed objects
// such as meshes and frames can be parsed.
inline void OpenAndWalk(const uint8_t* data, size_t size)
{
    IDirectXFile* file = nullptr;
    if (DirectXFileCreate(&file) != DXFILE_OK)
        std::abort();
    if (file->RegisterTemplates(const_cast<unsigned char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES) !=
        DXFILE_OK)
        std::abort();
    DXFILELOADMEMORY memory{const_cast<uint8_t*>(data), static_cast<DWORD>(size)};
    IDirectXFileEnumObject* e = nullptr;
    if (file->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, &e) == DXFILE_OK)
    {
        IDirectXFileData* d = nullptr;
        while (e->GetNextDataObject(&d) == DXFILE_OK)
        {
            Walk(d);
            if (d->Release() != 0)
                std::abort();
        }
        if (e->Release() != 0)
            std::abort();
    }
    else if (e)
        std::abort();
    // The input as a template stream too: refused or registered, never half of it.
    file->RegisterTemplates(const_cast<uint8_t*>(data), static_cast<DWORD>(size));
    // Every object handed out has been released by now, so the file's count must reach zero.
    if (file->Release() != 0)
        std::abort();
}

} // namespace xfuzz
