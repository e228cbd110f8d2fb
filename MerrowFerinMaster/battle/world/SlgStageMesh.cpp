#include "battle/world/SlgGeometry.h"

#include "battle/world/BattlePool.h"

#include "OrnBase/ArxIOProc.h"
#include "OrnBase/CLog.h"
#include "OrnBase/CMem.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using XMath::Vector3;

namespace {

constexpr int kLineSize = 512;
constexpr int kNameSize = 512;
// Faces keep 16-bit vertex indices, so no index can name a vertex beyond these.
constexpr uint32_t kMaxVertices = 65536;

// Walks the loaded text line by line; every line must end in CR LF inside the text and fit the buffer.
class CStageText
{
public:
    CStageText(const char* text, const char* end) : m_pPos(text), m_pEnd(end) {}

    bool Next()
    {
        if (m_pPos >= m_pEnd)
            return false;
        int used = ReadXLine(m_pPos, m_pEnd, m_szLine, kLineSize);
        if (used > m_pEnd - m_pPos)
        {
            m_pPos = m_pEnd;
            return false;
        }
        // A line cut to fit the buffer would be read as something it is not.
        if (used - 2 > kLineSize - 1)
        {
            m_pPos = m_pEnd;
            return false;
        }
        m_pPos += used;
        return true;
    }
    // Lines left can be no more than the bytes left over two (each ends with CR LF).
    uint32_t MaxLinesLeft() const { return static_cast<uint32_t>((m_pEnd - m_pPos) / 2); }
    const char* Line() const { return m_szLine; }
    const char* Pos() const { return m_pPos; }
    void Seek(const char* pos) { m_pPos = pos; }

private:
    const char* m_pPos;
    const char* m_pEnd;
    char m_szLine[kLineSize] = {};
};

bool Fail(const char* path, const char* why)
{
    LoggingF("ReadXMesh - %s: %s\r\n", path, why);
    return false;
}

// "Mesh_" + the name after the last "\", "/" or "+", without its ".x".
bool ExpectedName(const char* path, char* name, size_t size)
{
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == '+')
            base = p + 1;
    size_t length = std::strlen(base);
    if (length < 2 || length - 2 + 6 > size)
        return false;
    std::snprintf(name, size, "Mesh_%.*s", static_cast<int>(length - 2), base);
    return true;
}

// Positions the text on the line after the expected mesh's header.
bool FindHeader(CStageText& text, const char* expected)
{
    while (text.Next())
    {
        if (std::strncmp(text.Line(), "  Mesh ", 7) != 0)
            continue;
        char name[kLineSize];
        if (std::sscanf(text.Line(), "  Mesh %511s {", name) == 1 && std::strcmp(name, expected) == 0)
            return true;
    }
    return false;
}

// A count line; the count must fit in the lines that are left and in limit.
bool ReadCount(CStageText& text, uint32_t limit, uint32_t* count)
{
    int value = 0;
    if (!text.Next() || std::sscanf(text.Line(), "   %d;", &value) != 1 || value < 0)
        return false;
    uint32_t n = static_cast<uint32_t>(value);
    if (n > limit || n > text.MaxLinesLeft())
        return false;
    *count = n;
    return true;
}

Vector3* AllocVectors(uint32_t count)
{
    if (count == 0)
        return nullptr;
    void* block = PoolAlloc(count * sizeof(Vector3));
    std::memset(block, 0, count * sizeof(Vector3));
    return static_cast<Vector3*>(block);
}

bool ReadVectors(CStageText& text, Vector3* out, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        float x = 0, y = 0, z = 0;
        if (!text.Next() || std::sscanf(text.Line(), "   %f;%f;%f;,", &x, &y, &z) != 3)
            return false;
        // Every later test divides and truncates with these: a non-number would poison them all.
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
            return false;
        out[i] = Vector3(x, y, z);
    }
    return true;
}

// The vertices, then the faces of `corners` indices each; the record keeps what was read on failure.
template <class Mesh>
bool ReadVerticesAndFaces(CStageText& text, const char* path, Mesh& out, int corners)
{
    uint32_t count = 0;
    if (!ReadCount(text, kMaxVertices, &count))
        return Fail(path, "bad vertex count");
    out.pVertices = AllocVectors(count);
    out.nVertices = count;
    if (!ReadVectors(text, out.pVertices, count))
        return Fail(path, "bad vertex line");

    if (!ReadCount(text, 0xFFFFFFFFu / (4 * sizeof(uint16_t)), &count))
        return Fail(path, "bad face count");
    if (count)
    {
        size_t bytes = static_cast<size_t>(count) * corners * sizeof(uint16_t);
        out.pFaces = static_cast<uint16_t*>(PoolAlloc(bytes));
        std::memset(out.pFaces, 0, bytes);
    }
    out.nFaces = count;
    for (uint32_t f = 0; f < count; ++f)
    {
        int n = 0;
        int index[4] = {};
        if (!text.Next())
            return Fail(path, "text ends in the faces");
        int got = corners == 3
                      ? std::sscanf(text.Line(), "   %d;%d,%d,%d;,", &n, &index[0], &index[1], &index[2])
                      : std::sscanf(text.Line(), "   %d;%d,%d,%d,%d;,", &n, &index[0], &index[1], &index[2],
                                    &index[3]);
        if (got < 1 || n != corners)
            return Fail(path, corners == 3 ? "a face is no triangle" : "a face is no quad");
        if (got != corners + 1)
            return Fail(path, "bad face line");
        for (int k = 0; k < corners; ++k)
        {
            if (index[k] < 0 || static_cast<uint32_t>(index[k]) >= out.nVertices)
                return Fail(path, "face index beyond the vertices");
            out.pFaces[f * corners + k] = static_cast<uint16_t>(index[k]);
        }
    }
    return true;
}

// Loads the file and finds the mesh; text points into data.
bool OpenMesh(const char* path, CMem& data, const char*& begin, const char*& end)
{
    if (!path)
        return Fail("(null)", "no path");
    if (LoadToCMem(path, &data) != 0 || !data.GetPtr())
        return Fail(path, "cannot be loaded");
    begin = static_cast<const char*>(data.GetPtr());
    end = begin + data.GetSize();
    return true;
}

} // namespace

void FreeStageMesh(SlgTriMesh& mesh)
{
    PoolFree(mesh.pVertices);
    PoolFree(mesh.pFaces);
    mesh = SlgTriMesh();
}

void FreeStageMesh(SlgQuadMesh& mesh)
{
    PoolFree(mesh.pVertices);
    PoolFree(mesh.pFaces);
    PoolFree(mesh.pVertexNormals);
    PoolFree(mesh.pFaceNormals);
    mesh = SlgQuadMesh();
}

int ReadXLine(const char* text, const char* end, char* line, int size)
{
    int used = 0;
    int kept = 0;
    while (text + used < end)
    {
        if (text[used] == '\r' && text + used + 1 < end && text[used + 1] == '\n')
            break;
        if (kept < size - 1)
            line[kept++] = text[used];
        ++used;
    }
    if (size > 0)
        line[kept] = 0;
    // A line without its CR LF is still counted with it, so the caller finds itself past the end.
    return used + 2;
}

namespace {

// Opens the file, finds the mesh of its name and reads the vertices and faces into out; then rest reads what
// follows them. The record may have been handed on to another owner: it is emptied, not freed.
template <class Record, class Rest>
int ReadMeshFile(const char* path, Record& out, int corners, Rest rest)
{
    out = Record();
    char name[kNameSize];
    if (!path || !ExpectedName(path, name, sizeof name))
        return Fail(path ? path : "(null)", "no mesh name in the path");
    CMem data;
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!OpenMesh(path, data, begin, end))
        return 0;
    CStageText text(begin, end);
    if (!FindHeader(text, name))
        return Fail(path, "no mesh of the file's name");
    const char* body = text.Pos();
    if (!ReadVerticesAndFaces(text, path, out, corners))
        return 0;
    return rest(text, body);
}

} // namespace

int ReadXMesh(const char* path, SlgTriMesh& out)
{
    return ReadMeshFile(path, out, 3, [](CStageText&, const char*) { return 1; });
}

int ReadXMeshQuads(const char* path, SlgQuadMesh& out)
{
    return ReadMeshFile(path, out, 4, [&](CStageText& text, const char* body) -> int {
        text.Seek(body);
        bool found = false;
        while (text.Next())
            if (std::strncmp(text.Line(), "   MeshNormals {", 16) == 0)
            {
                found = true;
                break;
            }
        if (!found)
            return Fail(path, "no vertex normals");
        uint32_t count = 0;
        if (!ReadCount(text, kMaxVertices, &count) || count != out.nVertices)
            return Fail(path, "vertex normal count differs from the vertices");
        out.pVertexNormals = AllocVectors(count);
        if (!ReadVectors(text, out.pVertexNormals, count))
            return Fail(path, "bad vertex normal line");

        out.pFaceNormals = AllocVectors(out.nFaces);
        for (uint32_t f = 0; f < out.nFaces; ++f)
        {
            const uint16_t* q = out.pFaces + f * 4;
            const Vector3& v0 = out.pVertices[q[0]];
            Vector3 n = Cross(out.pVertices[q[1]] - v0, out.pVertices[q[3]] - v0);
            // A quad without area keeps the zero normal, which the wall tests pass over.
            float length = n.Length();
            out.pFaceNormals[f] = length > 0.0f && std::isfinite(length) ? n * (1.0f / length) : Vector3();
        }
        return 1;
    });
}
