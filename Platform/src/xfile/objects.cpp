// The COM face of the reader: the file object (templates), the enumerator over a parsed document, data
// objects and references. Every object holds the document it came from, so the data, names and type GUIDs it
// hands out stay valid while any object of that file lives.
#include "platform/dxfile.h"

#include "kernel/log.h"
#include "kernel/path_resolver.h"
#include "xfile/document.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace platform;
using namespace platform::xfile;

namespace {

// Base for every object here: the count starts at 1, so the pointer returned by `new` already
// holds the caller's reference and no AddRef follows creation. The count is atomic, so AddRef and
// Release may be called from different threads.
template <typename Base>
class RefCounted : public Base
{
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The decrement and its read are one atomic step, so two releases at once cannot both see
        // zero. The result is kept in `left` because the object may be gone after `delete this`.
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    // Virtual so that `delete this` in Release runs the final class's destructor, which drops its
    // document reference.
    virtual ~RefCounted() = default;
    std::atomic<ULONG> m_refs{1};
};

// Two-call size protocol. Example for "Box": with a null buffer, *size becomes 4 and DXFILE_OK is
// returned. With *size 3, *size becomes 4 and DXFILEERR_BADVALUE is returned. With *size 4 or
// more, the four bytes are copied, the terminator included, and *size becomes 4.
HRESULT CopyName(const std::string& name, LPSTR buffer, LPDWORD size)
{
    if (!size)
        return DXFILEERR_BADVALUE;
    // A name this long could not hold its terminator within a DWORD count.
    if (name.size() >= 0xFFFFFFFFu)
        return DXFILEERR_BADVALUE;
    const DWORD needed = static_cast<DWORD>(name.size() + 1);
    if (!buffer)
    {
        *size = needed;
        return DXFILE_OK;
    }
    if (*size < needed)
    {
        *size = needed;
        return DXFILEERR_BADVALUE;
    }
    std::memcpy(buffer, name.c_str(), needed);
    *size = needed;
    return DXFILE_OK;
}

// Declared here because DataReference::Resolve creates Data objects before the Data class is
// defined.
IDirectXFileData* MakeData(const std::shared_ptr<Document>& doc, DataNode* node);

class DataReference final : public RefCounted<IDirectXFileDataReference>
{
public:
    DataReference(std::shared_ptr<Document> doc, ReferenceNode* node) : m_doc(std::move(doc)), m_node(node) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDirectXFileObject) ||
            IsEqualGUID(riid, IID_IDirectXFileDataReference))
        {
            *ppv = static_cast<IDirectXFileDataReference*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // A reference answers with the name and id it refers to, so a reader can use them without resolving.
    HRESULT STDMETHODCALLTYPE GetName(LPSTR buffer, LPDWORD size) override
    {
        // An unresolved reference still reports the name written in the file.
        return CopyName(m_node->target ? m_node->target->name : m_node->name, buffer, size);
    }
    HRESULT STDMETHODCALLTYPE GetId(LPGUID guid) override
    {
        if (!guid)
            return DXFILEERR_BADVALUE;
        *guid = m_node->target ? m_node->target->id : m_node->id;
        return DXFILE_OK;
    }
    // Each successful call hands out a new Data object whose count of 1 belongs to the caller. Its
    // child cursor starts at the first child, whatever other objects for the same node have read.
    HRESULT STDMETHODCALLTYPE Resolve(LPDIRECTXFILEDATA* out) override
    {
        if (!out)
            return DXFILEERR_BADVALUE;
        *out = nullptr;
        if (!m_node->target)
        {
            LogError("DirectX file: the reference to \"%s\" names no object of the file",
                     m_node->name.c_str());
            return DXFILEERR_BADDATAREFERENCE;
        }
        *out = MakeData(m_doc, m_node->target);
        return DXFILE_OK;
    }

private:
    std::shared_ptr<Document> m_doc;
    ReferenceNode* m_node;
};

class Data final : public RefCounted<IDirectXFileData>
{
public:
    Data(std::shared_ptr<Document> doc, DataNode* node) : m_doc(std::move(doc)), m_node(node) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDirectXFileObject) ||
            IsEqualGUID(riid, IID_IDirectXFileData))
        {
            *ppv = static_cast<IDirectXFileData*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetName(LPSTR buffer, LPDWORD size) override
    {
        return CopyName(m_node->name, buffer, size);
    }
    HRESULT STDMETHODCALLTYPE GetId(LPGUID guid) override
    {
        if (!guid)
            return DXFILEERR_BADVALUE;
        *guid = m_node->id;
        return DXFILE_OK;
    }
    // With a null member, the whole node buffer is returned. Otherwise memberOffsets holds one
    // more entry than members, and entry i+1 ends member i. Example: offsets {0, 12, 16} give the
    // second member 4 bytes at data + 12.
    HRESULT STDMETHODCALLTYPE GetData(LPCSTR member, DWORD* size, void** data) override
    {
        if (!size || !data)
            return DXFILEERR_BADVALUE;
        *size = 0;
        *data = nullptr;
        // A failure met while building this node's data shows up here, on each call, and not while
        // enumerating.
        if (FAILED(m_node->dataError))
            return m_node->dataError;
        // Gives callers a non-null pointer even when the node has no bytes.
        static unsigned char empty[8] = {};
        unsigned char* base = m_node->data.empty() ? empty : m_node->data.data();
        if (!member)
        {
            *size = static_cast<DWORD>(m_node->data.size());
            *data = base;
            return DXFILE_OK;
        }
        const auto& members = m_node->type->members;
        // The first member whose name matches wins; the compare is exact and case-sensitive.
        for (size_t i = 0; i < members.size(); ++i)
            if (members[i].name == member)
            {
                const uint32_t from = m_node->memberOffsets[i];
                const uint32_t to = m_node->memberOffsets[i + 1];
                *size = to - from;
                *data = from < m_node->data.size() ? m_node->data.data() + from : empty;
                return DXFILE_OK;
            }
        LogError("DirectX file: template \"%s\" has no member \"%s\"", m_node->type->name.c_str(), member);
        return DXFILEERR_BADDATAREFERENCE;
    }
    // The pointer lives in the document's template and stays valid while this object keeps the
    // document.
    HRESULT STDMETHODCALLTYPE GetType(const GUID** guid) override
    {
        if (!guid)
            return DXFILEERR_BADVALUE;
        *guid = &m_node->type->guid;
        return DXFILE_OK;
    }
    // Walks the node's children in file order, one per call. Nested objects become Data and
    // references become DataReference, each returned with a count of 1.
    HRESULT STDMETHODCALLTYPE GetNextObject(LPDIRECTXFILEOBJECT* out) override
    {
        if (!out)
            return DXFILEERR_BADVALUE;
        *out = nullptr;
        if (m_next >= m_node->children.size())
            return DXFILEERR_NOMOREOBJECTS;
        // The cursor advances before the object is created, so the next call moves on to the
        // following child.
        const Child& child = m_node->children[m_next++];
        if (child.data)
            *out = MakeData(m_doc, child.data);
        else
            *out = new DataReference(m_doc, child.reference);
        return DXFILE_OK;
    }
    // Objects are read-only; all three Add methods refuse.
    HRESULT STDMETHODCALLTYPE AddDataObject(LPDIRECTXFILEDATA) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddDataReference(LPCSTR, const GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddBinaryObject(LPCSTR, const GUID*, LPCSTR, LPVOID, DWORD) override
    {
        return E_NOTIMPL;
    }

private:
    std::shared_ptr<Document> m_doc;
    DataNode* m_node;
    // Per-object cursor for GetNextObject.
    size_t m_next = 0;
};

// Defined after Data is complete; it only wraps the node with a fresh cursor.
IDirectXFileData* MakeData(const std::shared_ptr<Document>& doc, DataNode* node)
{
    return new Data(doc, node);
}

class EnumObject final : public RefCounted<IDirectXFileEnumObject>
{
public:
    explicit EnumObject(std::shared_ptr<Document> doc) : m_doc(std::move(doc)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDirectXFileEnumObject))
        {
            *ppv = static_cast<IDirectXFileEnumObject*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetNextDataObject(LPDIRECTXFILEDATA* out) override
    {
        if (!out)
            return DXFILEERR_BADVALUE;
        *out = nullptr;
        // Only top-level objects are listed here; nested ones are reached through GetNextObject on
        // their parent.
        if (m_next >= m_doc->top.size())
            return DXFILEERR_NOMOREOBJECTS;
        *out = MakeData(m_doc, m_doc->top[m_next++]);
        return DXFILE_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataObjectById(REFGUID id, LPDIRECTXFILEDATA* out) override
    {
        if (!out)
            return DXFILEERR_BADVALUE;
        *out = nullptr;
        // GUID_NULL gives DXFILEERR_NOTFOUND without any search.
        DataNode* node = IsEqualGUID(id, GUID_NULL) ? nullptr : m_doc->FindById(id);
        if (!node)
            return DXFILEERR_NOTFOUND;
        *out = MakeData(m_doc, node);
        return DXFILE_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataObjectByName(LPCSTR name, LPDIRECTXFILEDATA* out) override
    {
        if (!out || !name)
            return DXFILEERR_BADVALUE;
        *out = nullptr;
        // An empty name gives DXFILEERR_NOTFOUND without any search, as GUID_NULL does above.
        DataNode* node = *name ? m_doc->FindByName(name) : nullptr;
        if (!node)
            return DXFILEERR_NOTFOUND;
        *out = MakeData(m_doc, node);
        return DXFILE_OK;
    }

private:
    std::shared_ptr<Document> m_doc;
    size_t m_next = 0;
};

// Reads in 64 KiB pieces until fread returns 0. Returns false if the open fails or a read error is
// flagged. In the error case the bytes already appended remain but are not used by the caller.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    bytes.clear();
    unsigned char piece[65536];
    size_t got;
    while ((got = std::fread(piece, 1, sizeof piece, file)) > 0)
        bytes.insert(bytes.end(), piece, piece + got);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

class DirectXFile final : public RefCounted<IDirectXFile>
{
public:
    // Each file object starts from the StandardTemplates() table. RegisterTemplates adds to this
    // object's table, so documents parsed before such a call have already been built without the
    // new templates.
    DirectXFile() : m_templates(StandardTemplates()) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDirectXFile))
        {
            *ppv = static_cast<IDirectXFile*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The whole source is parsed here, so every syntax or template error is returned by this call
    // and not later during enumeration.
    HRESULT STDMETHODCALLTYPE CreateEnumObject(LPVOID source, DXFILELOADOPTIONS options,
                                               LPDIRECTXFILEENUMOBJECT* out) override
    {
        if (!out)
            return DXFILEERR_BADVALUE;
        *out = nullptr;
        if (!source)
            return DXFILEERR_BADVALUE;
        std::vector<unsigned char> file;
        const unsigned char* bytes = nullptr;
        size_t size = 0;
        // The path goes through ResolvePath to a native path. The bytes in `file` are freed when
        // this call returns, and only the parsed document lives on.
        if (options == DXFILELOAD_FROMFILE)
        {
            const char* name = static_cast<const char*>(source);
            std::optional<std::string> native = ResolvePath(name);
            if (!native || !ReadWholeFile(*native, file))
            {
                LogError("DirectX file: cannot read \"%s\"", name);
                return DXFILEERR_FILENOTFOUND;
            }
            bytes = file.data();
            size = file.size();
        }
        else if (options == DXFILELOAD_FROMMEMORY)
        {
            const auto* memory = static_cast<const DXFILELOADMEMORY*>(source);
            // A null pointer is accepted only with a size of zero, which goes on to the parser as
            // empty input.
            if (!memory->lpMemory && memory->dSize)
                return DXFILEERR_BADVALUE;
            bytes = static_cast<const unsigned char*>(memory->lpMemory);
            size = memory->dSize;
        }
        else
        {
            LogError("DirectX file: load option 0x%x is not supported", static_cast<unsigned>(options));
            return DXFILEERR_BADVALUE;
        }
        std::shared_ptr<Document> doc;
        HRESULT hr = ParseDocument(bytes, size, m_templates, doc);
        if (FAILED(hr))
            return hr;
        *out = new EnumObject(std::move(doc));
        return DXFILE_OK;
    }
    // The out pointer is cleared even though the call always fails.
    HRESULT STDMETHODCALLTYPE CreateSaveObject(LPCSTR, DXFILEFORMAT, LPDIRECTXFILESAVEOBJECT* out) override
    {
        if (out)
            *out = nullptr;
        LogError("DirectX file: writing .x files is not supported");
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RegisterTemplates(LPVOID data, DWORD size) override
    {
        if (!data)
            return DXFILEERR_BADVALUE;
        // Parser failures are returned unchanged to the caller.
        return ParseTemplateStream(static_cast<const unsigned char*>(data), size, m_templates);
    }

private:
    TemplateTable m_templates;
};

} // namespace

// Uses nothrow new so an allocation failure becomes DXFILEERR_BADALLOC instead of an exception.
// The new object's count of 1 passes to the caller.
HRESULT WINAPI DirectXFileCreate(LPDIRECTXFILE* file)
{
    if (!file)
        return DXFILEERR_BADVALUE;
    *file = new (std::nothrow) DirectXFile();
    return *file ? DXFILE_OK : DXFILEERR_BADALLOC;
}
