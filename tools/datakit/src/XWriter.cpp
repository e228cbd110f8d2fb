/*
 * Builds .x scene files from an in-memory tree and can block-compress them. XObject's builder
 * methods append members (lists of typed values) and children (inline objects or references), and
 * the Make* helpers use them to assemble standard objects such as meshes, frames, materials and
 * animations. WriteX writes a 16-byte header, then all templates and then all objects, through
 * TextWriter or BinaryWriter. Both writers read the same tree and share ElementSizes and the value
 * kinds. For the compressed formats, the finished plain file goes to CompressX, which keeps the
 * header and deflates the rest in blocks.
 */
#include "datakit/XWriter.h"

#include "datakit/ByteWriter.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace datakit {

namespace {

// Binary token numbers of the format.
enum : uint16_t
{
    // BinaryWriter::Token writes each of these as a 16-bit value, and the list and string tokens
    // that follow carry a 32-bit count.
    kName = 1,
    kString = 2,
    kInteger = 3,
    kGuid = 5,
    kIntegerList = 6,
    kFloatList = 7,
    kOBrace = 10,
    kCBrace = 11,
    kOBracket = 14,
    kCBracket = 15,
    kDot = 18,
    kComma = 19,
    kSemicolon = 20,
    kTemplate = 31,
    kArray = 52,
};

// Looks up the primitive type words by exact, case-sensitive match, so BYTE shares UCHAR's token
// and LPSTR shares STRING's. It returns 0 for any other word, and BinaryWriter then writes the
// type as a name token.
uint16_t PrimitiveToken(const std::string& type)
{
    static const struct
    {
        const char* word;
        uint16_t token;
    } kWords[] = {{"WORD", 40},  {"DWORD", 41},   {"FLOAT", 42},  {"DOUBLE", 43}, {"CHAR", 44},
                  {"UCHAR", 45}, {"BYTE", 45},    {"SWORD", 46},  {"SDWORD", 47}, {"STRING", 49},
                  {"LPSTR", 49}, {"UNICODE", 50}, {"CSTRING", 51}};
    for (const auto& w : kWords)
        if (type == w.word)
            return w.token;
    return 0;
}

// Splits an array member's values into elements. Explicit elementSizes win, as for count-prefixed
// faces and keys. Otherwise the values are cut into chunks of width (0 counts as 1), and the last
// chunk may be short: 7 values of width 3 give {3, 3, 1}.
std::vector<size_t> ElementSizes(const XMember& m)
{
    if (!m.elementSizes.empty())
        return m.elementSizes;
    std::vector<size_t> sizes;
    const size_t width = m.width ? m.width : 1;
    for (size_t at = 0; at < m.values.size(); at += width)
        sizes.push_back(std::min(width, m.values.size() - at));
    return sizes;
}

// Appends text to m_out on each Template and Object call. Take moves the text out, so call it
// once, after everything is written.
class TextWriter
{
public:
    explicit TextWriter(bool doubles) : m_doubles(doubles) {}

    void Template(const XTemplate& t)
    {
        m_out += "template " + t.name + " {\n <" + FormatXGuid(t.guid) + ">\n";
        for (const XTemplateMember& m : t.members)
        {
            // Only members with dimensions get the array keyword, and each dimension is written as
            // "[d]" exactly as stored.
            m_out += m.dimensions.empty() ? " " : " array ";
            m_out += m.type + " " + m.name;
            for (const std::string& d : m.dimensions)
                m_out += "[" + d + "]";
            m_out += ";\n";
        }
        // An open template wins over a restriction list; with neither, no bracket line is written.
        if (t.open)
            m_out += " [...]\n";
        else if (!t.restriction.empty())
        {
            m_out += " [";
            for (size_t i = 0; i < t.restriction.size(); ++i)
                m_out += (i ? ", " : "") + t.restriction[i];
            m_out += "]\n";
        }
        m_out += "}\n\n";
    }

    // Nesting indents by one space per level, and members and child references sit one space
    // deeper than their object's name line.
    void Object(const XObject& o, int indent)
    {
        const std::string pad(static_cast<size_t>(indent), ' ');
        m_out += pad + o.templateName + (o.name.empty() ? "" : " " + o.name) + " {\n";
        if (o.id)
            m_out += pad + " <" + FormatXGuid(*o.id) + ">\n";
        for (const XMember& m : o.members)
        {
            m_out += pad + " ";
            // Each value is followed by ';', and a member of several values, such as a Floats
            // colour, gets one more ';' to close the group: {1, 0, 0, 1} gives
            // "1.0;0.0;0.0;1.0;;".
            if (!m.array)
            {
                for (const XValue& v : m.values)
                    m_out += Value(v) + ";";
                if (m.values.size() > 1)
                    m_out += ";";
            }
            else
            {
                // Elements are separated by ',', values inside an element of two or more take ';',
                // single-value elements take none, and a final ';' closes the array. Two vertices
                // of width 3 give "a;b;c;,d;e;f;;". The at bound stops at the end of values if
                // elementSizes asks for more.
                size_t at = 0;
                const std::vector<size_t> sizes = ElementSizes(m);
                for (size_t e = 0; e < sizes.size(); ++e)
                {
                    if (e)
                        m_out += ",";
                    for (size_t k = 0; k < sizes[e] && at < m.values.size(); ++k)
                        m_out += Value(m.values[at++]) + (sizes[e] > 1 ? ";" : "");
                }
                m_out += ";";
            }
            m_out += "\n";
        }
        for (const XObject::Child& c : o.children)
        {
            if (!c.object.empty())
                Object(c.object.front(), indent + 1);
            else
            {
                // A reference is written as "{ name <guid> }". With no name the GUID follows the
                // brace's space directly.
                m_out += pad + " { " + c.reference;
                if (c.referenceId)
                    m_out += (c.reference.empty() ? "<" : " <") + FormatXGuid(*c.referenceId) + ">";
                m_out += " }\n";
            }
        }
        m_out += pad + "}\n";
    }

    std::string Take() { return std::move(m_out); }

private:
    std::string Value(const XValue& v) const
    {
        char buffer[64];
        switch (v.kind)
        {
        case XValue::Kind::Integer:
            std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(v.integer));
            return buffer;
        case XValue::Kind::Float:
            // With doubles, %.17g gives enough digits for a double to read back exactly. Otherwise
            // the value is first rounded to float, and %.9g does the same for that float.
            if (m_doubles)
                std::snprintf(buffer, sizeof buffer, "%.17g", v.real);
            else
                std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(static_cast<float>(v.real)));
            // A float keeps its point, as exporters write them.
            if (!std::strpbrk(buffer, ".eEn"))
                std::strcat(buffer, ".0");
            return buffer;
        case XValue::Kind::String:
            return "\"" + v.text + "\"";
        }
        return {};
    }

    bool m_doubles;
    std::string m_out;
};

// Writes the binary token stream into one ByteWriter. WriteX writes the text header through Out
// before any token, then calls Template and Object, then takes the bytes.
class BinaryWriter
{
public:
    explicit BinaryWriter(bool doubles) : m_doubles(doubles) {}

    void Template(const XTemplate& t)
    {
        Token(kTemplate);
        Name(t.name);
        Token(kOBrace);
        Guid(t.guid);
        for (const XTemplateMember& m : t.members)
        {
            // The array token goes before the type, and the type is a primitive token when
            // PrimitiveToken knows it, else a name.
            if (!m.dimensions.empty())
                Token(kArray);
            if (uint16_t p = PrimitiveToken(m.type))
                Token(p);
            else
                Name(m.type);
            Name(m.name);
            for (const std::string& d : m.dimensions)
            {
                Token(kOBracket);
                // An all-digit dimension such as "16" becomes an integer token followed by a
                // 32-bit 16. Anything else, including an empty string, becomes a name token
                // referring to another member.
                if (!d.empty() && d.find_first_not_of("0123456789") == std::string::npos)
                {
                    Token(kInteger);
                    m_out.U32(static_cast<uint32_t>(std::stoul(d)));
                }
                else
                    Name(d);
                Token(kCBracket);
            }
            Token(kSemicolon);
        }
        // An open template is written as the five tokens "[ . . . ]".
        if (t.open)
        {
            Token(kOBracket);
            Token(kDot);
            Token(kDot);
            Token(kDot);
            Token(kCBracket);
        }
        else if (!t.restriction.empty())
        {
            Token(kOBracket);
            for (size_t i = 0; i < t.restriction.size(); ++i)
            {
                if (i)
                    Token(kComma);
                Name(t.restriction[i]);
            }
            Token(kCBracket);
        }
        Token(kCBrace);
    }

    void Object(const XObject& o)
    {
        Name(o.templateName);
        if (!o.name.empty())
            Name(o.name);
        Token(kOBrace);
        if (o.id)
            Guid(*o.id);
        // Runs of integers and of floats become one list each, strings carry their terminator.
        std::vector<const XValue*> leaves;
        for (const XMember& m : o.members)
            for (const XValue& v : m.values)
                leaves.push_back(&v);
        // Leaves of one kind that follow each other merge across member boundaries. For the box
        // mesh, Dword(8) gives an integer list of 1, the 24 positions a float list of 24, and
        // Dword(12) with the 12 faces of 4 values each an integer list of 49.
        for (size_t i = 0; i < leaves.size();)
        {
            const XValue::Kind kind = leaves[i]->kind;
            if (kind == XValue::Kind::String)
            {
                Token(kString);
                // A string is its length, its bytes and then the semicolon token value written as
                // 32 bits rather than 16.
                m_out.U32(static_cast<uint32_t>(leaves[i]->text.size())).Text(leaves[i]->text);
                m_out.U32(kSemicolon);
                ++i;
                continue;
            }
            size_t end = i;
            while (end < leaves.size() && leaves[end]->kind == kind)
                ++end;
            Token(kind == XValue::Kind::Integer ? kIntegerList : kFloatList);
            m_out.U32(static_cast<uint32_t>(end - i));
            for (; i < end; ++i)
            {
                // Integers keep only their low 32 bits. With doubles, a float is the 64-bit
                // pattern of the double copied byte for byte; otherwise it is narrowed to float.
                // This matches the "0064" or "0032" in the header.
                if (kind == XValue::Kind::Integer)
                    m_out.U32(static_cast<uint32_t>(leaves[i]->integer));
                else if (m_doubles)
                {
                    uint64_t bits;
                    std::memcpy(&bits, &leaves[i]->real, 8);
                    m_out.U64(bits);
                }
                else
                    m_out.F32(static_cast<float>(leaves[i]->real));
            }
        }
        for (const XObject::Child& c : o.children)
        {
            if (!c.object.empty())
                Object(c.object.front());
            else
            {
                // A reference child is a braced name token, a GUID token or both, in that order.
                Token(kOBrace);
                if (!c.reference.empty())
                    Name(c.reference);
                if (c.referenceId)
                    Guid(*c.referenceId);
                Token(kCBrace);
            }
        }
        Token(kCBrace);
    }

    ByteWriter& Out() { return m_out; }

private:
    void Token(uint16_t t) { m_out.U16(t); }
    void Name(const std::string& name)
    {
        Token(kName);
        m_out.U32(static_cast<uint32_t>(name.size())).Text(name);
    }
    // A GUID is the GUID token, then data1 as 32 bits, data2 and data3 as 16 bits each, and
    // data4's 8 bytes raw.
    void Guid(const XGuid& g)
    {
        Token(kGuid);
        m_out.U32(g.data1).U16(g.data2).U16(g.data3).Bytes(g.data4.data(), 8);
    }

    bool m_doubles;
    ByteWriter m_out;
};

XValue Integer(int64_t v)
{
    XValue x;
    x.kind = XValue::Kind::Integer;
    x.integer = v;
    return x;
}

XValue Real(double v)
{
    XValue x;
    x.kind = XValue::Kind::Float;
    x.real = v;
    return x;
}

} // namespace

// Writes uppercase hex in 8-4-4-4-12 groups, which is 36 characters plus the terminator, so 40
// bytes fit.
std::string FormatXGuid(const XGuid& g)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.data1, g.data2,
                  g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                  g.data4[7]);
    return buffer;
}

// The whole text must be exactly 36 characters: %n must report all of them consumed, and 11 fields
// must convert, or invalid_argument is thrown. Lowercase hex is accepted as well.
XGuid ParseXGuid(const std::string& text)
{
    XGuid g;
    unsigned d1, d2, d3, b[8];
    int used = 0;
    if (text.size() != 36 ||
        std::sscanf(text.c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%n", &d1, &d2, &d3, &b[0], &b[1],
                    &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &used) != 11 ||
        used != 36)
        throw std::invalid_argument("not a GUID: " + text);
    g.data1 = d1;
    g.data2 = static_cast<uint16_t>(d2);
    g.data3 = static_cast<uint16_t>(d3);
    for (int i = 0; i < 8; ++i)
        g.data4[static_cast<size_t>(i)] = static_cast<uint8_t>(b[i]);
    return g;
}

// Dword, Float and String each add one member holding a single value and return the object, so
// calls chain.
XObject& XObject::Dword(uint32_t v)
{
    members.push_back(XMember{{Integer(v)}, false, 1, {}});
    return *this;
}

XObject& XObject::Float(double v)
{
    members.push_back(XMember{{Real(v)}, false, 1, {}});
    return *this;
}

XObject& XObject::String(std::string v)
{
    XValue x;
    x.kind = XValue::Kind::String;
    x.text = std::move(v);
    members.push_back(XMember{{x}, false, 1, {}});
    return *this;
}

// Every value goes into one member, so the text writer closes them as a group with the extra ';'.
XObject& XObject::Floats(const std::vector<double>& leaves)
{
    XMember m;
    for (double v : leaves)
        m.values.push_back(Real(v));
    members.push_back(std::move(m));
    return *this;
}

XObject& XObject::DwordArray(const std::vector<uint32_t>& values)
{
    XMember m;
    m.array = true;
    for (uint32_t v : values)
        m.values.push_back(Integer(v));
    members.push_back(std::move(m));
    return *this;
}

// width sets how many consecutive values form one array element, for example 3 per position.
XObject& XObject::FloatArray(const std::vector<double>& values, size_t width)
{
    XMember m;
    m.array = true;
    m.width = width;
    for (double v : values)
        m.values.push_back(Real(v));
    members.push_back(std::move(m));
    return *this;
}

XObject& XObject::StringArray(const std::vector<std::string>& values)
{
    XMember m;
    m.array = true;
    for (const std::string& s : values)
    {
        XValue x;
        x.kind = XValue::Kind::String;
        x.text = s;
        m.values.push_back(std::move(x));
    }
    members.push_back(std::move(m));
    return *this;
}

// Appends the member exactly as given, so callers can set elementSizes or width themselves.
XObject& XObject::Raw(XMember member)
{
    members.push_back(std::move(member));
    return *this;
}

// The child is stored as the only entry of c.object, and both writers use its front().
XObject& XObject::Add(XObject child)
{
    Child c;
    c.object.push_back(std::move(child));
    children.push_back(std::move(c));
    return *this;
}

XObject& XObject::Reference(std::string target, std::optional<XGuid> targetId)
{
    Child c;
    c.reference = std::move(target);
    c.referenceId = targetId;
    children.push_back(std::move(c));
    return *this;
}

// The header is "xof ", the version, "bin " or "txt ", then "0064" or "0032": version "0303" as
// 32-bit text gives "xof 0303txt 0032". CompressX reads bytes 8 to 15 of it, so the version must
// be 4 characters. Only the text form adds a newline after the header.
std::vector<uint8_t> WriteX(const XFile& file, const XWriteOptions& options)
{
    const bool binary = options.format == XFormat::Binary || options.format == XFormat::CompressedBinary;
    const std::string header =
        "xof " + options.version + (binary ? "bin " : "txt ") + (options.doubles ? "0064" : "0032");
    std::vector<uint8_t> plain;
    if (binary)
    {
        BinaryWriter w(options.doubles);
        w.Out().Text(header);
        for (const XTemplate& t : file.templates)
            w.Template(t);
        for (const XObject& o : file.objects)
            w.Object(o);
        plain = w.Out().Take();
    }
    else
    {
        TextWriter w(options.doubles);
        for (const XTemplate& t : file.templates)
            w.Template(t);
        for (const XObject& o : file.objects)
            w.Object(o, 0);
        const std::string text = header + "\n" + w.Take();
        plain.assign(text.begin(), text.end());
    }
    if (options.format == XFormat::CompressedText || options.format == XFormat::CompressedBinary)
        return CompressX(plain, options.blockSize, options.chainBlocks, options.level);
    return plain;
}

// Keeps bytes 0 to 7, turns "bin " into "bzip" and anything else into "tzip", keeps bytes 12 to
// 15, and writes the plain size. The rest is raw-deflated (negative window bits, no zlib wrapper)
// in blocks of up to blockSize bytes. Each block is written as its plain size, its packed size
// plus 2, "CK" and the packed bytes. A 50000-byte file with blockSize 32768 gives blocks of 32768
// and 17216 bytes.
std::vector<uint8_t> CompressX(const std::vector<uint8_t>& plain, size_t blockSize, bool chainBlocks,
                               int level)
{
    // Both block sizes are stored in 16 bits, so blockSize must be 1 to 65535, and plain must hold
    // at least the 16-byte header.
    if (plain.size() < 16 || blockSize == 0 || blockSize > 65535)
        throw std::invalid_argument("CompressX: a .x file and a block size of 1 to 65535 bytes");
    ByteWriter out;
    out.Bytes(plain.data(), 8);
    out.Text(std::memcmp(plain.data() + 8, "bin ", 4) == 0 ? "bzip" : "tzip");
    out.Bytes(plain.data() + 12, 4);
    out.U32(static_cast<uint32_t>(plain.size())); // the expanded file, header included
    for (size_t at = 16; at < plain.size(); at += blockSize)
    {
        const size_t n = std::min(blockSize, plain.size() - at);
        z_stream z{};
        if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2");
        // With chaining, each block after the first is primed with up to the last 32768 bytes of
        // the body before it, the size of the deflate window. Matches can then reach back into
        // earlier blocks, so those blocks must be expanded first.
        if (chainBlocks && at > 16)
        {
            const size_t window = std::min<size_t>(32768, at - 16);
            deflateSetDictionary(&z, plain.data() + at - window, static_cast<uInt>(window));
        }
        // deflateBound plus slack lets the single Z_FINISH call end the stream. The check below
        // still rejects a block that did not finish, or whose size plus 2 for "CK" overflows 16
        // bits.
        std::vector<uint8_t> packed(deflateBound(&z, static_cast<uLong>(n)) + 16);
        z.next_in = const_cast<Bytef*>(plain.data() + at);
        z.avail_in = static_cast<uInt>(n);
        z.next_out = packed.data();
        z.avail_out = static_cast<uInt>(packed.size());
        const int rc = deflate(&z, Z_FINISH);
        const size_t size = packed.size() - z.avail_out;
        deflateEnd(&z);
        if (rc != Z_STREAM_END || size + 2 > 65535)
            throw std::runtime_error("CompressX: a block does not fit");
        out.U16(static_cast<uint16_t>(n))
            .U16(static_cast<uint16_t>(size + 2))
            .Text("CK")
            .Bytes(packed.data(), size);
    }
    return out.Take();
}

// --- Standard objects ---

XMatrix XIdentity()
{
    // Row-major 4x4 identity; XTranslation puts the offset in elements 12 to 14, the last row.
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

XMatrix XTranslation(float x, float y, float z)
{
    XMatrix m = XIdentity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

XObject MakeBoxMesh(const std::string& name, float hx, float hy, float hz)
{
    XMeshData mesh;
    // The 8 corners of a box centred on the origin, with half-sizes hx, hy and hz.
    mesh.positions = {{-hx, -hy, -hz}, {hx, -hy, -hz}, {hx, hy, -hz}, {-hx, hy, -hz},
                      {-hx, -hy, hz},  {hx, -hy, hz},  {hx, hy, hz},  {-hx, hy, hz}};
    // 12 triangles, two for each side of the box.
    mesh.faces = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                  {3, 7, 6}, {3, 6, 2}, {1, 2, 6}, {1, 6, 5}, {0, 4, 7}, {0, 7, 3}};
    return MakeMesh(mesh, name);
}

// Material members in order: the RGBA face colour as one group, the power, the specular RGB, then
// the emissive RGB. A TextureFilename child is added only when a texture is set.
XObject MakeMaterial(const XMaterial& material, std::string name)
{
    XObject m("Material", std::move(name));
    m.Floats({material.faceColor[0], material.faceColor[1], material.faceColor[2], material.faceColor[3]});
    m.Float(material.power);
    m.Floats({material.specular[0], material.specular[1], material.specular[2]});
    m.Floats({material.emissive[0], material.emissive[1], material.emissive[2]});
    if (!material.texture.empty())
        m.Add(XObject("TextureFilename").String(material.texture));
    return m;
}

namespace {

// Each face becomes its vertex count followed by its indices, with element size count + 1, so the
// text writer gives "3;0;2;1;" for {0, 2, 1} and puts ',' between faces.
XMember FaceArray(const std::vector<std::vector<uint32_t>>& faces)
{
    XMember m;
    m.array = true;
    for (const auto& face : faces)
    {
        m.values.push_back(Integer(static_cast<int64_t>(face.size())));
        for (uint32_t index : face)
            m.values.push_back(Integer(index));
        m.elementSizes.push_back(face.size() + 1);
    }
    return m;
}

} // namespace

XObject MakeMesh(const XMeshData& mesh, std::string name, std::optional<XGuid> id)
{
    // Each list is preceded by a Dword with its count, and the optional parts are added as
    // children only when their data is non-empty.
    XObject o("Mesh", std::move(name), id);
    std::vector<double> positions;
    for (const auto& p : mesh.positions)
        positions.insert(positions.end(), {p[0], p[1], p[2]});
    o.Dword(static_cast<uint32_t>(mesh.positions.size())).FloatArray(positions, 3);
    o.Dword(static_cast<uint32_t>(mesh.faces.size())).Raw(FaceArray(mesh.faces));
    if (!mesh.normals.empty())
    {
        XObject n("MeshNormals");
        std::vector<double> leaves;
        for (const auto& v : mesh.normals)
            leaves.insert(leaves.end(), {v[0], v[1], v[2]});
        // When no normal faces are given, the mesh's own faces index the normals.
        const auto& faces = mesh.normalFaces.empty() ? mesh.faces : mesh.normalFaces;
        n.Dword(static_cast<uint32_t>(mesh.normals.size())).FloatArray(leaves, 3);
        n.Dword(static_cast<uint32_t>(faces.size())).Raw(FaceArray(faces));
        o.Add(std::move(n));
    }
    if (!mesh.texcoords.empty())
    {
        XObject t("MeshTextureCoords");
        std::vector<double> leaves;
        for (const auto& v : mesh.texcoords)
            leaves.insert(leaves.end(), {v[0], v[1]});
        t.Dword(static_cast<uint32_t>(mesh.texcoords.size())).FloatArray(leaves, 2);
        o.Add(std::move(t));
    }
    if (!mesh.colors.empty())
    {
        XObject c("MeshVertexColors");
        XMember m;
        m.array = true;
        // Each colour element is its vertex index followed by the colour's floats, grouped 5 to an
        // element.
        m.width = 5;
        for (size_t i = 0; i < mesh.colors.size(); ++i)
        {
            m.values.push_back(Integer(static_cast<int64_t>(i)));
            for (float v : mesh.colors[i])
                m.values.push_back(Real(v));
        }
        c.Dword(static_cast<uint32_t>(mesh.colors.size())).Raw(std::move(m));
        o.Add(std::move(c));
    }
    if (!mesh.materials.empty())
    {
        XObject l("MeshMaterialList");
        // With no per-face materials given, every face uses material 0. The list holds the
        // material count, the index count, the indices, then one Material child per material.
        std::vector<uint32_t> indices = mesh.faceMaterials;
        if (indices.empty())
            indices.assign(mesh.faces.size(), 0);
        l.Dword(static_cast<uint32_t>(mesh.materials.size())).Dword(static_cast<uint32_t>(indices.size()));
        l.DwordArray(indices);
        for (const XMaterial& material : mesh.materials)
            l.Add(MakeMaterial(material));
        o.Add(std::move(l));
    }
    return o;
}

XObject MakeFrameTransformMatrix(const XMatrix& matrix)
{
    XObject o("FrameTransformMatrix");
    // The 16 matrix values are written in stored order.
    std::vector<double> leaves(matrix.begin(), matrix.end());
    XMember m;
    m.array = true; // Matrix4x4's one member is an array of 16
    for (double v : leaves)
        m.values.push_back(Real(v));
    return o.Raw(std::move(m));
}

// The transform matrix is always the first child, followed by the given children in order.
XObject MakeFrame(std::string name, const XMatrix& matrix, std::vector<XObject> children)
{
    XObject frame("Frame", std::move(name));
    frame.Add(MakeFrameTransformMatrix(matrix));
    for (XObject& child : children)
        frame.Add(std::move(child));
    return frame;
}

// Each key is its time, its value count and the values, with element size count + 2. A key at time
// 10 with 4 values is written in text as "10;4;a;b;c;d;".
XObject MakeAnimationKey(uint32_t keyType, const std::vector<XKey>& keys)
{
    XObject o("AnimationKey");
    o.Dword(keyType).Dword(static_cast<uint32_t>(keys.size()));
    XMember m;
    m.array = true;
    for (const XKey& key : keys)
    {
        m.values.push_back(Integer(key.time));
        m.values.push_back(Integer(static_cast<int64_t>(key.values.size())));
        for (float v : key.values)
            m.values.push_back(Real(v));
        m.elementSizes.push_back(key.values.size() + 2);
    }
    return o.Raw(std::move(m));
}

XObject MakeAnimationOptions(bool closed, uint32_t positionQuality)
{
    // The first Dword is 0 when closed and 1 otherwise.
    return XObject("AnimationOptions").Dword(closed ? 0 : 1).Dword(positionQuality);
}

XObject MakeAnimation(const std::string& frameName, std::vector<XObject> keys, std::optional<bool> closed,
                      std::string name)
{
    XObject o("Animation", std::move(name));
    // The frame reference comes first, then the keys, and the options are added only when closed
    // has a value.
    o.Reference(frameName);
    for (XObject& key : keys)
        o.Add(std::move(key));
    if (closed)
        o.Add(MakeAnimationOptions(*closed));
    return o;
}

XObject MakeAnimationSet(std::string name, std::vector<XObject> animations)
{
    XObject o("AnimationSet", std::move(name));
    for (XObject& a : animations)
        o.Add(std::move(a));
    return o;
}

} // namespace datakit
