// DirectX files: the reader of .x model files (text and binary, 32- and 64-bit floats, and their compressed
// forms), with the standard and skinning templates built in and templates declared by the file itself.
#pragma once

#include "platform/com.h"
#include "platform/types.h"

typedef DWORD DXFILEFORMAT;
#define DXFILEFORMAT_BINARY 0
#define DXFILEFORMAT_TEXT 1
#define DXFILEFORMAT_COMPRESSED 2

typedef DWORD DXFILELOADOPTIONS;
#define DXFILELOAD_FROMFILE 0x00L
#define DXFILELOAD_FROMRESOURCE 0x01L
#define DXFILELOAD_FROMMEMORY 0x02L
#define DXFILELOAD_FROMSTREAM 0x04L
#define DXFILELOAD_FROMURL 0x08L

typedef struct _DXFILELOADMEMORY
{
    LPVOID lpMemory;
    DWORD dSize;
} DXFILELOADMEMORY, *LPDXFILELOADMEMORY;

// Results: facility 0x876 with the reader's own codes.
#define DXFILE_OK 0
#define DXFILE_MAKE_HRESULT(code) ((HRESULT)(0x88760000u | (code)))
#define DXFILEERR_BADOBJECT DXFILE_MAKE_HRESULT(850)
#define DXFILEERR_BADVALUE DXFILE_MAKE_HRESULT(851)
#define DXFILEERR_BADTYPE DXFILE_MAKE_HRESULT(852)
#define DXFILEERR_BADSTREAMHANDLE DXFILE_MAKE_HRESULT(853)
#define DXFILEERR_BADALLOC DXFILE_MAKE_HRESULT(854)
#define DXFILEERR_NOTFOUND DXFILE_MAKE_HRESULT(855)
#define DXFILEERR_NOTDONEYET DXFILE_MAKE_HRESULT(856)
#define DXFILEERR_FILENOTFOUND DXFILE_MAKE_HRESULT(857)
#define DXFILEERR_RESOURCENOTFOUND DXFILE_MAKE_HRESULT(858)
#define DXFILEERR_URLNOTFOUND DXFILE_MAKE_HRESULT(859)
#define DXFILEERR_BADRESOURCE DXFILE_MAKE_HRESULT(860)
#define DXFILEERR_BADFILETYPE DXFILE_MAKE_HRESULT(861)
#define DXFILEERR_BADFILEVERSION DXFILE_MAKE_HRESULT(862)
#define DXFILEERR_BADFILEFLOATSIZE DXFILE_MAKE_HRESULT(863)
#define DXFILEERR_BADFILECOMPRESSIONTYPE DXFILE_MAKE_HRESULT(864)
#define DXFILEERR_BADFILE DXFILE_MAKE_HRESULT(865)
#define DXFILEERR_PARSEERROR DXFILE_MAKE_HRESULT(866)
#define DXFILEERR_NOTEMPLATE DXFILE_MAKE_HRESULT(867)
#define DXFILEERR_BADARRAYSIZE DXFILE_MAKE_HRESULT(868)
#define DXFILEERR_BADDATAREFERENCE DXFILE_MAKE_HRESULT(869)
#define DXFILEERR_INTERNALERROR DXFILE_MAKE_HRESULT(870)
#define DXFILEERR_NOMOREOBJECTS DXFILE_MAKE_HRESULT(871)
#define DXFILEERR_BADINTRINSICS DXFILE_MAKE_HRESULT(872)
#define DXFILEERR_NOMORESTREAMHANDLES DXFILE_MAKE_HRESULT(873)
#define DXFILEERR_NOMOREDATA DXFILE_MAKE_HRESULT(874)
#define DXFILEERR_BADCACHEFILE DXFILE_MAKE_HRESULT(875)
#define DXFILEERR_NOINTERNET DXFILE_MAKE_HRESULT(876)

typedef GUID* LPGUID;

struct IDirectXFile;
struct IDirectXFileEnumObject;
struct IDirectXFileSaveObject;
struct IDirectXFileObject;
struct IDirectXFileData;
struct IDirectXFileDataReference;
struct IDirectXFileBinary;

typedef IDirectXFile* LPDIRECTXFILE;
typedef IDirectXFileEnumObject* LPDIRECTXFILEENUMOBJECT;
typedef IDirectXFileSaveObject* LPDIRECTXFILESAVEOBJECT;
typedef IDirectXFileObject* LPDIRECTXFILEOBJECT;
typedef IDirectXFileData* LPDIRECTXFILEDATA;
typedef IDirectXFileDataReference* LPDIRECTXFILEDATAREFERENCE;
typedef IDirectXFileBinary* LPDIRECTXFILEBINARY;

struct IDirectXFile : public IUnknown
{
    // pvSource is a file name (FROMFILE) or a DXFILELOADMEMORY (FROMMEMORY); other sources are refused.
    virtual HRESULT STDMETHODCALLTYPE CreateEnumObject(LPVOID pvSource, DXFILELOADOPTIONS dwLoadOptions,
                                                       LPDIRECTXFILEENUMOBJECT* ppEnumObj) = 0;
    // Writing .x files is not offered: E_NOTIMPL.
    virtual HRESULT STDMETHODCALLTYPE CreateSaveObject(LPCSTR szFileName, DXFILEFORMAT dwFileFormat,
                                                       LPDIRECTXFILESAVEOBJECT* ppSaveObj) = 0;
    // A template stream: a text or binary .x stream that holds only template declarations.
    virtual HRESULT STDMETHODCALLTYPE RegisterTemplates(LPVOID pvData, DWORD cbSize) = 0;
};

struct IDirectXFileEnumObject : public IUnknown
{
    // The top-level data objects in file order (Header objects left out); DXFILEERR_NOMOREOBJECTS after the
    // last. The whole file is read and checked by CreateEnumObject, which refuses a bad file.
    virtual HRESULT STDMETHODCALLTYPE GetNextDataObject(LPDIRECTXFILEDATA* ppDataObj) = 0;
    // Any data object of the file, nested ones included, the first in file order that matches.
    virtual HRESULT STDMETHODCALLTYPE GetDataObjectById(REFGUID rguid, LPDIRECTXFILEDATA* ppDataObj) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDataObjectByName(LPCSTR szName, LPDIRECTXFILEDATA* ppDataObj) = 0;
};

struct IDirectXFileObject : public IUnknown
{
    // pdwBufLen in: the buffer's size; out: the name's size with its terminator (1 for an unnamed object,
    // which gets ""). A null buffer asks for the size; a buffer too small gives DXFILEERR_BADVALUE and the
    // size needed. Names are returned whole, however long.
    virtual HRESULT STDMETHODCALLTYPE GetName(LPSTR pstrNameBuf, LPDWORD pdwBufLen) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetId(LPGUID pGuid) = 0;
};

struct IDirectXFileData : public IDirectXFileObject
{
    // szMember NULL: the whole object packed as its template lays it out; otherwise that member's bytes.
    // Members follow each other without padding: WORD 2 bytes, DWORD 4, FLOAT 4 (also from a file of 64-bit
    // floats), DOUBLE 8, CHAR / UCHAR 1, STRING a char* (pointer-sized, possibly unaligned: copy it out) to a
    // NUL-terminated string that lives as long as the object; arrays element after element, nested
    // templates inline. The bytes stay valid while any object of the same file is alive.
    // An AnimationKey whose keys carry a value count other than its key type needs (4 rotation, 3 scale,
    // 3 position, 16 matrix) refuses its data with DXFILEERR_BADARRAYSIZE; the rest of the file reads.
    virtual HRESULT STDMETHODCALLTYPE GetData(LPCSTR szMember, DWORD* pcbSize, void** ppvData) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetType(const GUID** ppguid) = 0;
    // The next child: a IDirectXFileData, IDirectXFileDataReference or IDirectXFileBinary (QueryInterface
    // tells which); DXFILEERR_NOMOREOBJECTS after the last.
    virtual HRESULT STDMETHODCALLTYPE GetNextObject(LPDIRECTXFILEOBJECT* ppChildObj) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddDataObject(LPDIRECTXFILEDATA pDataObj) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddDataReference(LPCSTR szRef, const GUID* pguidRef) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddBinaryObject(LPCSTR szName, const GUID* pguid, LPCSTR szMimeType,
                                                      LPVOID pvData, DWORD cbSize) = 0;
};

// GetName and GetId of a reference give the name and id it refers to; Resolve gives the first data object
// of the file with that name (and id, when the reference has one), or DXFILEERR_BADDATAREFERENCE.
struct IDirectXFileDataReference : public IDirectXFileObject
{
    virtual HRESULT STDMETHODCALLTYPE Resolve(LPDIRECTXFILEDATA* ppDataObj) = 0;
};

struct IDirectXFileBinary : public IDirectXFileObject
{
    virtual HRESULT STDMETHODCALLTYPE GetSize(DWORD* pcbSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMimeType(LPCSTR* pszMimeType) = 0;
    virtual HRESULT STDMETHODCALLTYPE Read(LPVOID pvData, DWORD cbSize, LPDWORD pcbRead) = 0;
};

PLATFORM_API HRESULT WINAPI DirectXFileCreate(LPDIRECTXFILE* lplpDirectXFile);

// Interface ids (QueryInterface on the reader's objects) and the template ids the engine compares with
// GetType. The template ids are those the .x format itself carries in its template declarations.
// (Values are defined in src/xfile/guids.cpp.)
extern PLATFORM_API const IID IID_IDirectXFile;
extern PLATFORM_API const IID IID_IDirectXFileEnumObject;
extern PLATFORM_API const IID IID_IDirectXFileSaveObject;
extern PLATFORM_API const IID IID_IDirectXFileObject;
extern PLATFORM_API const IID IID_IDirectXFileData;
extern PLATFORM_API const IID IID_IDirectXFileDataReference;
extern PLATFORM_API const IID IID_IDirectXFileBinary;

extern PLATFORM_API const GUID TID_D3DRMHeader;
extern PLATFORM_API const GUID TID_D3DRMVector;
extern PLATFORM_API const GUID TID_D3DRMCoords2d;
extern PLATFORM_API const GUID TID_D3DRMMatrix4x4;
extern PLATFORM_API const GUID TID_D3DRMColorRGBA;
extern PLATFORM_API const GUID TID_D3DRMColorRGB;
extern PLATFORM_API const GUID TID_D3DRMIndexedColor;
extern PLATFORM_API const GUID TID_D3DRMBoolean;
extern PLATFORM_API const GUID TID_D3DRMBoolean2d;
extern PLATFORM_API const GUID TID_D3DRMMaterial;
extern PLATFORM_API const GUID TID_D3DRMTextureFilename;
extern PLATFORM_API const GUID TID_D3DRMMeshFace;
extern PLATFORM_API const GUID TID_D3DRMMeshFaceWraps;
extern PLATFORM_API const GUID TID_D3DRMMeshTextureCoords;
extern PLATFORM_API const GUID TID_D3DRMMeshNormals;
extern PLATFORM_API const GUID TID_D3DRMMeshVertexColors;
extern PLATFORM_API const GUID TID_D3DRMMeshMaterialList;
extern PLATFORM_API const GUID TID_D3DRMMesh;
extern PLATFORM_API const GUID TID_D3DRMFrameTransformMatrix;
extern PLATFORM_API const GUID TID_D3DRMFrame;
extern PLATFORM_API const GUID TID_D3DRMFloatKeys;
extern PLATFORM_API const GUID TID_D3DRMTimedFloatKeys;
extern PLATFORM_API const GUID TID_D3DRMAnimationKey;
extern PLATFORM_API const GUID TID_D3DRMAnimationOptions;
extern PLATFORM_API const GUID TID_D3DRMAnimation;
extern PLATFORM_API const GUID TID_D3DRMAnimationSet;
extern PLATFORM_API const GUID TID_D3DRMMaterialWrap;
extern PLATFORM_API const GUID TID_D3DRMExternalVisual;
extern PLATFORM_API const GUID TID_D3DRMLight;
extern PLATFORM_API const GUID TID_D3DRMCamera;
extern PLATFORM_API const GUID TID_D3DRMAppData;
extern PLATFORM_API const GUID TID_D3DRMLightUmbra;
extern PLATFORM_API const GUID TID_D3DRMLightRange;
extern PLATFORM_API const GUID TID_D3DRMLightPenumbra;
extern PLATFORM_API const GUID TID_D3DRMLightAttenuation;
extern PLATFORM_API const GUID TID_D3DRMInlineData;
extern PLATFORM_API const GUID TID_D3DRMUrl;
extern PLATFORM_API const GUID TID_D3DRMProgressiveMesh;
extern PLATFORM_API const GUID TID_D3DRMGuid;
extern PLATFORM_API const GUID TID_D3DRMStringProperty;
extern PLATFORM_API const GUID TID_D3DRMPropertyBag;
extern PLATFORM_API const GUID TID_D3DRMRightHanded;
extern PLATFORM_API const GUID DXFILEOBJ_XSkinMeshHeader;
extern PLATFORM_API const GUID DXFILEOBJ_VertexDuplicationIndices;
extern PLATFORM_API const GUID DXFILEOBJ_SkinWeights;

// The standard and skinning templates as one binary template stream ("xof 0303bin 0032"), for
// RegisterTemplates; the reader also knows them without it.
extern PLATFORM_API const unsigned char D3DRM_XTEMPLATES[];
extern PLATFORM_API const DWORD D3DRM_XTEMPLATE_BYTES;

// Unique ids.
#define RPC_S_OK 0
#define RPC_S_INVALID_ARG 87
#define RPC_S_UUID_LOCAL_ONLY 1824
typedef GUID UUID;
PLATFORM_API LONG WINAPI UuidCreate(UUID* Uuid);
// -1, 0 or 1, ordering the ids field by field as numbers; a null id counts as the nil id.
PLATFORM_API int WINAPI UuidCompare(UUID* Uuid1, UUID* Uuid2, LONG* Status);
