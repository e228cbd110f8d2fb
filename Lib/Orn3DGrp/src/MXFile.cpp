/*
 * Helpers over the DirectX .x file reader. They fetch object names, query child interfaces into
 * owning XRef holders, and check an object's template. They also create a reader with the standard
 * templates over a buffer in memory and copy a frame transform into a frame.
 */
#include "MXFile.h"

#include "Orn3DGrp/CMFrame.h"
#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CLog.h"
#include "OrnBase/CMem.h"

#include <cstring>
#include <vector>

std::string GetXObjectName(IDirectXFileObject* object)
{
    if (!object)
        return {};
    DWORD size = 0;
    // The first call only asks for the size. A size of 1 or less means an empty name, and the
    // result is "".
    if (FAILED(object->GetName(nullptr, &size)) || size <= 1)
        return {};
    std::vector<char> buffer(size);
    if (FAILED(object->GetName(buffer.data(), &size)))
        return {};
    // This forces termination even if the reader filled the whole buffer.
    buffer.back() = '\0';
    return std::string(buffer.data());
}

XRef<IDirectXFileData> QueryXData(IDirectXFileObject* child)
{
    XRef<IDirectXFileData> data;
    // A failed query empties the holder, so a caller sees nothing rather than whatever the call
    // left. A null child also gives an empty result.
    if (child && FAILED(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(data.Out()))))
        data.Reset();
    return data;
}

XRef<IDirectXFileDataReference> QueryXReference(IDirectXFileObject* child)
{
    XRef<IDirectXFileDataReference> reference;
    if (child && FAILED(child->QueryInterface(IID_IDirectXFileDataReference,
                                              reinterpret_cast<void**>(reference.Out()))))
        reference.Reset();
    return reference;
}

bool IsXType(IDirectXFileData* data, const GUID& type)
{
    const GUID* id = nullptr;
    // A null type pointer from the reader counts as no match.
    return data && SUCCEEDED(data->GetType(&id)) && id && IsEqualGUID(*id, type);
}

HRESULT OpenXEnum(const CMem& data, XRef<IDirectXFile>& file, XRef<IDirectXFileEnumObject>& enumeration)
{
    if (FAILED(DirectXFileCreate(file.Out())) || !file)
        return E_FAIL;
    HRESULT hr = file->RegisterTemplates(const_cast<unsigned char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES);
    if (FAILED(hr))
        return hr;
    DXFILELOADMEMORY memory;
    memory.lpMemory = data.GetPtr();
    memory.dSize = data.GetSize();
    return file->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, enumeration.Out());
}

HRESULT OpenXFileEnum(const char* file, const char* kind, CMem& data, XRef<IDirectXFile>& reader,
                      XRef<IDirectXFileEnumObject>& objects)
{
    // A null file skips loading, so data is used as the caller passed it. A failed load leaves
    // data empty, and that is logged below.
    if (file)
        LoadToCMem(file, &data);
    if (!data.GetPtr() || data.GetSize() == 0)
    {
        LogFailure("Orn3DGrp", "%s %s cannot be read", kind, file ? file : "");
        return E_FAIL;
    }
    const HRESULT hr = OpenXEnum(data, reader, objects);
    if (FAILED(hr))
        LogFailure("Orn3DGrp", "%s %s refused (0x%08X)", kind, file ? file : "", static_cast<unsigned>(hr));
    return hr;
}

void ReadXFrameTransform(IDirectXFileData* object, CMFrame* frame)
{
    DWORD size = 0;
    void* bytes = nullptr;
    // A 4×4 float matrix takes 64 bytes. Anything shorter is logged, and the frame is left
    // unchanged.
    if (FAILED(object->GetData(nullptr, &size, &bytes)) || !bytes || size < 64)
    {
        LogFailure("Orn3DGrp", "frame transform of %s is short", frame->GetName());
        return;
    }
    XMath::Matrix matrix;
    // The bytes are copied in matrix order, starting at _11.
    std::memcpy(&matrix._11, bytes, 64);
    frame->SetDefaultMatrix(matrix);
    frame->SetLocalMatrix(matrix);
}
