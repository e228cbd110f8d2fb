// Reading .x data for the frame and animation loaders: owned interface pointers, object names and the
// enumeration over a file loaded whole.
#pragma once

#include "Orn3DGrp/Orn3DGrpDef.h"

#include "OrnBase/CMem.h"
#include "platform/dxfile.h"

#include <string>
#include <utility>

class CMFrame;

// Holds one reference to a reader object and drops it when it goes.
template <class T>
class XRef
{
public:
    XRef() = default;
    explicit XRef(T* p) : m_p(p) {}
    ~XRef() { Reset(); }
    XRef(XRef&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    XRef& operator=(XRef&& other) noexcept
    {
        if (this != &other)
        {
            Reset();
            m_p = std::exchange(other.m_p, nullptr);
        }
        return *this;
    }
    XRef(const XRef&) = delete;
    XRef& operator=(const XRef&) = delete;

    void Reset()
    {
        if (m_p)
            m_p->Release();
        m_p = nullptr;
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For the out parameters of the reader; whatever was held is dropped first.
    T** Out()
    {
        Reset();
        return &m_p;
    }

private:
    T* m_p = nullptr;
};

// The object's name, whole ("" for an unnamed object or when the reader refuses).
std::string GetXObjectName(IDirectXFileObject* object);

// The data object (and, when resolvable, its target) of a child, or nothing: children are data objects,
// references or binary objects.
XRef<IDirectXFileData> QueryXData(IDirectXFileObject* child);
XRef<IDirectXFileDataReference> QueryXReference(IDirectXFileObject* child);

// TRUE when the data object's template is type.
bool IsXType(IDirectXFileData* data, const GUID& type);

// A reader with the standard templates and an enumeration over data, which must stay alive while the
// enumeration and its objects are used. E_FAIL when no reader can be made; else the reader's result.
HRESULT OpenXEnum(const CMem& data, XRef<IDirectXFile>& file, XRef<IDirectXFileEnumObject>& enumeration);

// Reads file (through the archives) into data and opens an enumeration over it; a file that cannot be
// read or that the reader refuses is logged as the kind of file it was meant to be ("motion file" ...).
HRESULT OpenXFileEnum(const char* file, const char* kind, CMem& data, XRef<IDirectXFile>& reader,
                      XRef<IDirectXFileEnumObject>& objects);

// Opens file as OpenXFileEnum does and hands visit each top-level data object in turn. visit returns S_OK to
// go on, S_FALSE to stop with success, or a failure to stop with it; the result is 0 when the objects ran
// out.
template <class Visit>
HRESULT VisitXFile(const char* file, const char* kind, Visit visit)
{
    CMem data;
    XRef<IDirectXFile> reader;
    XRef<IDirectXFileEnumObject> objects;
    const HRESULT hr = OpenXFileEnum(file, kind, data, reader, objects);
    if (FAILED(hr))
        return hr;
    for (;;)
    {
        XRef<IDirectXFileData> object;
        if (FAILED(objects->GetNextDataObject(object.Out())) || !object)
            return 0;
        const HRESULT step = visit(object.Get());
        if (FAILED(step))
            return step;
        if (step == S_FALSE)
            return 0;
    }
}

// Hands visit each child data object of object in turn (children that are no data and references that do
// not resolve are passed over) until visit fails; its failure is the result, else 0.
template <class Visit>
HRESULT VisitXChildren(IDirectXFileData* object, Visit visit)
{
    for (;;)
    {
        XRef<IDirectXFileObject> child;
        if (FAILED(object->GetNextObject(child.Out())) || !child)
            return 0;
        XRef<IDirectXFileData> data = QueryXData(child.Get());
        if (!data)
            continue;
        const HRESULT hr = visit(data.Get());
        if (FAILED(hr))
            return hr;
    }
}

// A frame transform object becomes frame's default and present local matrix; a short one is logged and
// leaves the frame as it was.
void ReadXFrameTransform(IDirectXFileData* object, CMFrame* frame);
