// DirectX .x files for fixtures, benchmarks and the sample models: an object tree built in memory and
// written as text, as binary (32- or 64-bit floats) or compressed (blocks of raw deflate, each block allowed
// to refer to the one before). Written independently of the platform layer's reader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace datakit {

struct XGuid
{
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};
};

// "3D82AB44-62DA-11CF-AB39-0020AF71E433" (no braces); throws std::invalid_argument on anything else.
XGuid ParseXGuid(const std::string& text);

// One leaf value of a data object.
struct XValue
{
    enum class Kind : uint8_t
    {
        Integer, // WORD, DWORD, CHAR ... whatever width the template gives
        Float,
        String,
    };
    Kind kind = Kind::Integer;
    int64_t integer = 0;
    double real = 0;
    std::string text;
};

// One member as the template lays it out: its leaves in order. An array lists the leaves of all its
// elements, `width` leaves to an element (text separates elements with commas, leaves with semicolons).
struct XMember
{
    std::vector<XValue> values;
    bool array = false;
    size_t width = 1;
    std::vector<size_t> elementSizes; // leaves of each element when they differ (faces, keys)
};

struct XTemplateMember
{
    std::string type; // "DWORD", "FLOAT", "STRING" ... or a template name
    std::string name;
    std::vector<std::string> dimensions; // array sizes: numbers or earlier member names; empty: not an array
};

struct XTemplate
{
    std::string name;
    XGuid guid;
    std::vector<XTemplateMember> members;
    bool open = false;                    // "[...]"
    std::vector<std::string> restriction; // "[A, B]" when not open and not empty; closed otherwise
};

class XObject
{
public:
    XObject() = default;
    explicit XObject(std::string templateName, std::string name = {}, std::optional<XGuid> id = {})
        : templateName(std::move(templateName)), name(std::move(name)), id(id)
    {}

    // Members in template order.
    XObject& Dword(uint32_t v);
    XObject& Word(uint16_t v) { return Dword(v); }
    XObject& Float(double v);
    XObject& String(std::string v);
    // A member of template type written inline (a Vector, a ColorRGBA ...): its float leaves.
    XObject& Floats(const std::vector<double>& leaves);
    XObject& DwordArray(const std::vector<uint32_t>& values);
    XObject& FloatArray(const std::vector<double>& values, size_t width = 1);
    XObject& StringArray(const std::vector<std::string>& values);
    XObject& Raw(XMember member);

    XObject& Add(XObject child);
    // A reference child: "{ name }", "{ <id> }" or "{ name <id> }".
    XObject& Reference(std::string target, std::optional<XGuid> targetId = {});

    std::string templateName;
    std::string name;
    std::optional<XGuid> id;
    std::vector<XMember> members;

    struct Child
    {
        std::vector<XObject> object; // one object, or none for a reference
        std::string reference;
        std::optional<XGuid> referenceId;
    };
    std::vector<Child> children;
};

struct XFile
{
    std::vector<XTemplate> templates; // declared at the top of the file
    std::vector<XObject> objects;
};

enum class XFormat
{
    Text,
    Binary,
    CompressedText,
    CompressedBinary,
};

struct XWriteOptions
{
    XFormat format = XFormat::Text;
    bool doubles = false; // "0064": 64-bit float lists in binary; more digits in text
    std::string version = "0303";
    size_t blockSize = 32768; // compressed: bytes of the stream per block (at most 65535)
    bool chainBlocks = true;  // compressed: each block may refer to the previous 32 KiB
    int level = 6;
};

std::vector<uint8_t> WriteX(const XFile& file, const XWriteOptions& options = {});
// Compresses a whole uncompressed .x file ("txt " or "bin " header) into its "tzip" / "bzip" form.
std::vector<uint8_t> CompressX(const std::vector<uint8_t>& plain, size_t blockSize = 32768,
                               bool chainBlocks = true, int level = 6);

// --- Objects of the standard templates ---

struct XMaterial
{
    std::array<float, 4> faceColor{1, 1, 1, 1};
    float power = 0;
    std::array<float, 3> specular{0, 0, 0};
    std::array<float, 3> emissive{0, 0, 0};
    std::string texture; // a TextureFilename child when not empty
};

struct XMeshData
{
    std::vector<std::array<float, 3>> positions;
    std::vector<std::vector<uint32_t>> faces;       // any number of vertices a face
    std::vector<std::array<float, 3>> normals;      // a MeshNormals child when not empty
    std::vector<std::vector<uint32_t>> normalFaces; // empty: the same as faces
    std::vector<std::array<float, 2>> texcoords;    // a MeshTextureCoords child when not empty
    std::vector<std::array<float, 4>> colors; // RGBA per vertex; a MeshVertexColors child when not empty
    std::vector<XMaterial> materials;         // a MeshMaterialList child when not empty
    std::vector<uint32_t> faceMaterials;      // one per face; empty: all material 0
};

using XMatrix = std::array<float, 16>; // row-major, translation in 12..14
XMatrix XIdentity();
// The identity moved to (x, y, z).
XMatrix XTranslation(float x, float y, float z);
// A closed box of half-extents (hx, hy, hz) about the origin, faces turned outward.
XObject MakeBoxMesh(const std::string& name, float hx, float hy, float hz);

XObject MakeMesh(const XMeshData& mesh, std::string name = {}, std::optional<XGuid> id = {});
XObject MakeMaterial(const XMaterial& material, std::string name = {});
XObject MakeFrameTransformMatrix(const XMatrix& matrix);
// A frame with its transform (first child) and further children.
XObject MakeFrame(std::string name, const XMatrix& matrix, std::vector<XObject> children = {});

struct XKey
{
    uint32_t time = 0;
    std::vector<float> values; // rotation w, x, y, z; scale and position x, y, z; matrix 16
};
XObject MakeAnimationKey(uint32_t keyType, const std::vector<XKey>& keys);
XObject MakeAnimationOptions(bool closed, uint32_t positionQuality = 1);
// An animation of one frame: a reference to the frame by name, then its keys (and options when given).
XObject MakeAnimation(const std::string& frameName, std::vector<XObject> keys,
                      std::optional<bool> closed = {}, std::string name = {});
XObject MakeAnimationSet(std::string name, std::vector<XObject> animations);

// The text of a GUID as .x text carries it.
std::string FormatXGuid(const XGuid& guid);

} // namespace datakit
