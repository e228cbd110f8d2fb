// The stage-mesh readers over .x text written by datakit: the mesh chosen by the file's name, triangles and
// quads with their normals, and files that must be refused without reading past their data.
#include "battle/world/BattlePool.h"
#include "battle/world/SlgGeometry.h"

#include "SlgStageFixture.h"
#include "TempDir.h"
#include "datakit/StageMeshWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Meshes are freed in TearDown before PoolRelease, the reverse of SetUp's order, and whether or
// not a test read into them.
class SlgStageMeshTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PoolInit();
        ASSERT_FALSE(m_dir.Path().empty());
    }
    void TearDown() override
    {
        FreeStageMesh(m_tri);
        FreeStageMesh(m_quad);
        PoolRelease();
    }

    // Writes the text and returns its full path for the readers.
    std::string Write(const std::string& name, const std::string& text) const
    {
        WriteText(m_dir.File(name), text);
        return m_dir.File(name);
    }

    TempDir m_dir;
    SlgTriMesh m_tri;
    SlgQuadMesh m_quad;
};

// Two triangles over six vertices with face indices 0 to 5. The second triangle's first vertex,
// (-1.5, 2.25), is index 3 and is checked after reading.
datakit::StageMesh Triangles(const std::string& name)
{
    datakit::StageMesh mesh;
    mesh.name = name;
    slgtest::AddTriangle(mesh, 0, 0, 1000, 0, 0, 1000);
    slgtest::AddTriangle(mesh, -1.5f, 2.25f, -3, 4, 5, -6);
    return mesh;
}

// A box of eight corners and four quads, as the quad test's counts confirm.
datakit::StageMesh Box(const std::string& name)
{
    datakit::StageMesh mesh;
    mesh.name = name;
    datakit::AddStageBox(mesh, -100, -200, 300, 400, 0, 50);
    return mesh;
}

// Only the first match is replaced. A missing pattern fails the test instead of silently leaving a
// good file in a case meant to be broken.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    size_t at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

TEST_F(SlgStageMeshTest, ReadsTheMeshNamedAfterTheFile)
{
    // Another mesh comes first; only the file's own name counts, and any separator ends the folder.
    datakit::StageMesh other;
    other.name = "Mesh_other";
    slgtest::AddTriangle(other, 7, 7, 8, 8, 9, 7);
    // The file name "stage01.x" selects the second mesh, "Mesh_stage01", so the counts below are
    // its six vertices and two faces.
    std::string text = datakit::StageMeshText({other, Triangles("Mesh_stage01")});
    std::string path = Write("stage01.x", text);
    ASSERT_EQ(1, ReadXMesh(path.c_str(), m_tri));
    EXPECT_EQ(6u, m_tri.nVertices);
    ASSERT_EQ(2u, m_tri.nFaces);
    EXPECT_FLOAT_EQ(-1.5f, m_tri.pVertices[3].x);
    EXPECT_FLOAT_EQ(2.25f, m_tri.pVertices[3].z);
    // Faces are flat index triples, so entry 3 is the second triangle's first index.
    EXPECT_EQ(3, m_tri.pFaces[3]);
    EXPECT_EQ(5, m_tri.pFaces[5]);

    std::string folder = m_dir.Path().string();
    // The same file read through a backslash path and through a "./" segment must still match the
    // mesh name.
    for (const std::string& named : {folder + "\\stage01.x", folder + "/./stage01.x"})
    {
        FreeStageMesh(m_tri);
        EXPECT_EQ(1, ReadXMesh(named.c_str(), m_tri)) << named;
    }
    // The same text under another file name holds no mesh of that name.
    FreeStageMesh(m_tri);
    EXPECT_EQ(0, ReadXMesh(Write("stage02.x", text).c_str(), m_tri));
    EXPECT_EQ(0, ReadXMesh(m_dir.File("missing.x").c_str(), m_tri));
}

TEST_F(SlgStageMeshTest, ReadsQuadsWithVertexAndFaceNormals)
{
    std::string path = Write("walls.x", datakit::StageMeshText({Box("Mesh_walls")}));
    ASSERT_EQ(1, ReadXMeshQuads(path.c_str(), m_quad));
    ASSERT_EQ(8u, m_quad.nVertices);
    ASSERT_EQ(4u, m_quad.nFaces);
    ASSERT_NE(nullptr, m_quad.pVertexNormals);
    // -0.7071 is -1/√2, the value for a corner normal halfway between two perpendicular faces.
    EXPECT_NEAR(-0.7071f, m_quad.pVertexNormals[0].x, 1e-4f);
    // Faces go round the box: -z, +x, +z, -x.
    const float expected[4][3] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}};
    for (int f = 0; f < 4; ++f)
    {
        EXPECT_NEAR(expected[f][0], m_quad.pFaceNormals[f].x, 1e-6f) << f;
        EXPECT_NEAR(expected[f][1], m_quad.pFaceNormals[f].y, 1e-6f) << f;
        EXPECT_NEAR(expected[f][2], m_quad.pFaceNormals[f].z, 1e-6f) << f;
    }
}

TEST_F(SlgStageMeshTest, QuadWithoutAreaGetsAZeroNormal)
{
    datakit::StageMesh mesh = Box("Mesh_flat");
    // Indices 0, 0, 2, 0 span no area.
    mesh.faces.push_back({0, 0, 2, 0});
    ASSERT_EQ(1, ReadXMeshQuads(Write("flat.x", datakit::StageMeshText({mesh})).c_str(), m_quad));
    ASSERT_EQ(5u, m_quad.nFaces);
    EXPECT_EQ(0.0f, m_quad.pFaceNormals[4].LengthSq());
}

TEST_F(SlgStageMeshTest, NoFacesStillNeedsTheNormals)
{
    datakit::StageMesh mesh = Box("Mesh_empty");
    mesh.faces.clear();
    ASSERT_EQ(1, ReadXMeshQuads(Write("empty.x", datakit::StageMeshText({mesh})).c_str(), m_quad));
    EXPECT_EQ(0u, m_quad.nFaces);
    EXPECT_EQ(8u, m_quad.nVertices);
    FreeStageMesh(m_quad);
    // Without the normals block the same faceless box is refused.
    mesh.normals.clear();
    EXPECT_EQ(0, ReadXMeshQuads(Write("empty.x", datakit::StageMeshText({mesh})).c_str(), m_quad));
}

// Each edit of a good file must make the reader refuse it, without reading past the data.
TEST_F(SlgStageMeshTest, RefusesBrokenFiles)
{
    const std::string tri = datakit::StageMeshText({Triangles("Mesh_t")});
    const std::string quad = datakit::StageMeshText({Box("Mesh_q")});
    struct Case
    {
        const char* what;
        bool quads;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"quad among triangles", false, Replace(tri, "3;3,4,5;", "4;3,4,5,0;")},
        {"triangle among quads", true, Replace(quad, "4;0,1,3,2;", "3;0,1,3;")},
        {"index past the vertices", false, Replace(tri, "3;3,4,5;", "3;3,4,6;")},
        {"negative index", false, Replace(tri, "3;3,4,5;", "3;3,-1,5;")},
        {"quad index past the vertices", true, Replace(quad, "4;0,1,3,2;", "4;0,1,3,8;")},
        {"normal count differs", true,
         Replace(quad, "   MeshNormals {\r\n   8;", "   MeshNormals {\r\n   7;")},
        {"huge vertex count", false, Replace(tri, "   6;", "   2000000000;")},
        {"negative vertex count", false, Replace(tri, "   6;", "   -6;")},
        {"huge face count", false, Replace(tri, "   2;", "   1073741823;")},
        {"vertex not a number", false, Replace(tri, "1000.000000;0.000000;0.000000;", "nan;0;0;")},
        {"infinite vertex", true, Replace(quad, "300.000000;0.000000;", "inf;0.000000;")},
        {"text ends in the vertices", false, tri.substr(0, tri.find("   2;"))},
        {"last line without CR LF", false, tri.substr(0, tri.rfind("\r\n", tri.find("   2;") - 3))},
        {"LF line ends", false,
         [&] {
             std::string text = tri;
             // Deletes each CR and keeps its LF, turning every CR LF into a bare LF.
             for (size_t at; (at = text.find("\r\n")) != std::string::npos;)
                 text.erase(at, 1);
             return text;
         }()},
        {"long header name", false, Replace(tri, "Mesh_t {", "Mesh_" + std::string(490, 't') + " {")},
        {"name longer than any buffer", false, Replace(tri, "Mesh_t", "Mesh_t" + std::string(3000, 'x'))},
        {"line longer than the buffer", false,
         Replace(tri, "0.000000;0.000000;0.000000;,", std::string(600, '0') + ";0;0;,")},
        {"empty file", false, ""},
    };
    for (const Case& c : cases)
    {
        const std::string name = c.quads ? "q.x" : "t.x";
        // An exact-size heap copy lets the sanitizer see any read past the end.
        std::string path = Write(name, c.text);
        if (c.quads)
        {
            EXPECT_EQ(0, ReadXMeshQuads(path.c_str(), m_quad)) << c.what;
            FreeStageMesh(m_quad);
        }
        else
        {
            EXPECT_EQ(0, ReadXMesh(path.c_str(), m_tri)) << c.what;
            FreeStageMesh(m_tri);
        }
    }
}

TEST_F(SlgStageMeshTest, RefusalKeepsWhatWasRead)
{
    const std::string tri = datakit::StageMeshText({Triangles("Mesh_t")});
    // Index 9 is past the six vertices, so the faces are refused after the vertices were read.
    std::string path = Write("t.x", Replace(tri, "3;3,4,5;", "3;3,4,9;"));
    ASSERT_EQ(0, ReadXMesh(path.c_str(), m_tri));
    // The refused read leaves the vertex data in m_tri, which TearDown still frees.
    EXPECT_EQ(6u, m_tri.nVertices);
    ASSERT_NE(nullptr, m_tri.pVertices);
    EXPECT_FLOAT_EQ(1000.0f, m_tri.pVertices[1].x);
}

TEST(SlgStageMeshLine, CopiesOneLineWithinTheBuffer)
{
    const std::string text = "abc\r\ndef";
    char line[8];
    // The count includes the CR LF, so "abc\r\n" returns 5.
    EXPECT_EQ(5, ReadXLine(text.data(), text.data() + text.size(), line, sizeof line));
    EXPECT_STREQ("abc", line);
    // Without its CR LF the count runs past the end, so a reader knows the line is not whole.
    EXPECT_EQ(5, ReadXLine(text.data() + 5, text.data() + text.size(), line, sizeof line));
    EXPECT_STREQ("def", line);
    const std::string longLine = "0123456789ABCDEF\r\n";
    // The whole line, 16 characters plus CR LF, is counted as 18, but only 7 characters and the
    // terminator fit in the 8-byte buffer.
    EXPECT_EQ(18, ReadXLine(longLine.data(), longLine.data() + longLine.size(), line, sizeof line));
    EXPECT_STREQ("0123456", line);
    // A lone CR is part of the line.
    const std::string cr = "a\rb\r\n";
    // Only CR followed by LF ends a line, so "a\rb" is copied whole and 5 is returned.
    EXPECT_EQ(5, ReadXLine(cr.data(), cr.data() + cr.size(), line, sizeof line));
    EXPECT_STREQ("a\rb", line);
}

} // namespace
