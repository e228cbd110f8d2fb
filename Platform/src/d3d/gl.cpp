/*
 * Checks that the current context is at least OpenGL 2.1 and has the framebuffer,
 * provoking-vertex, BGRA vertex-array and combine3 features the device needs, and fills a
 * GlFunctions table with entry points fetched through SDL. Nothing returns early: each failed
 * lookup or absent feature appends a space and its name to one string, so the caller learns every
 * missing piece at once. The s3tc and rgb565 flags are optional and never make loading fail.
 * Version and extension strings come from glGetString, so they describe whichever context is
 * current.
 */
#include "d3d/gl.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace platform::d3d {
namespace {

// Matches whole space-separated names only. strstr would also find a name inside a longer one, so
// a hit counts only when the list's start or a space comes before it and a space or the terminator
// comes after; otherwise the search resumes past it. A null list gives false.
bool HasExtension(const char* list, const char* name)
{
    const size_t length = std::strlen(name);
    for (const char* p = list; p && (p = std::strstr(p, name)) != nullptr; p += length)
        if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0'))
            return true;
    return false;
}

// The alternative name, such as an EXT-suffixed entry point, is tried only when the first lookup
// returns null; fn stays null when both fail.
template <typename T>
bool Load(T& fn, const char* name, const char* alternative = nullptr)
{
    fn = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
    if (!fn && alternative)
        fn = reinterpret_cast<T>(SDL_GL_GetProcAddress(alternative));
    return fn != nullptr;
}

} // namespace

bool LoadGlFunctions(GlFunctions& gl, std::string& missing)
{
    missing.clear();
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    int major = 0;
    int minor = 0;
    // Versions are packed as major * 10 + minor so one comparison orders them: "2.1 ..." gives 21
    // and "3.0" gives 30. An unreadable version is reported, but loading goes on to collect the
    // other gaps.
    if (!version || std::sscanf(version, "%d.%d", &major, &minor) != 2 || major * 10 + minor < 21)
        missing += " OpenGL-2.1";
    auto need = [&](bool ok, const char* what) {
        if (!ok)
        {
            missing += ' ';
            missing += what;
        }
    };
    need(Load(gl.ActiveTexture, "glActiveTexture"), "glActiveTexture");
    need(Load(gl.ClientActiveTexture, "glClientActiveTexture"), "glClientActiveTexture");
    need(Load(gl.MultiTexCoord4f, "glMultiTexCoord4f"), "glMultiTexCoord4f");
    need(Load(gl.BlendEquation, "glBlendEquation"), "glBlendEquation");
    need(Load(gl.SecondaryColorPointer, "glSecondaryColorPointer"), "glSecondaryColorPointer");
    need(Load(gl.SecondaryColor3f, "glSecondaryColor3f"), "glSecondaryColor3f");
    need(Load(gl.FogCoordPointer, "glFogCoordPointer"), "glFogCoordPointer");
    need(Load(gl.CompressedTexImage2D, "glCompressedTexImage2D"), "glCompressedTexImage2D");
    need(Load(gl.CompressedTexSubImage2D, "glCompressedTexSubImage2D"), "glCompressedTexSubImage2D");
    // Framebuffer objects are core from 3.0. Their entry points are loaded only when the feature
    // exists, so a missing feature is reported once rather than as ten missing functions.
    const bool fbo = major >= 3 || HasExtension(extensions, "GL_ARB_framebuffer_object");
    need(fbo, "GL_ARB_framebuffer_object");
    if (fbo)
    {
        need(Load(gl.GenFramebuffers, "glGenFramebuffers"), "glGenFramebuffers");
        need(Load(gl.DeleteFramebuffers, "glDeleteFramebuffers"), "glDeleteFramebuffers");
        need(Load(gl.BindFramebuffer, "glBindFramebuffer"), "glBindFramebuffer");
        need(Load(gl.FramebufferRenderbuffer, "glFramebufferRenderbuffer"), "glFramebufferRenderbuffer");
        need(Load(gl.CheckFramebufferStatus, "glCheckFramebufferStatus"), "glCheckFramebufferStatus");
        need(Load(gl.GenRenderbuffers, "glGenRenderbuffers"), "glGenRenderbuffers");
        need(Load(gl.DeleteRenderbuffers, "glDeleteRenderbuffers"), "glDeleteRenderbuffers");
        need(Load(gl.BindRenderbuffer, "glBindRenderbuffer"), "glBindRenderbuffer");
        need(Load(gl.RenderbufferStorage, "glRenderbufferStorage"), "glRenderbufferStorage");
        need(Load(gl.BlitFramebuffer, "glBlitFramebuffer"), "glBlitFramebuffer");
    }
    // Flat shading takes the first vertex's colour, vertex colours are read as stored (BGRA) and the texture
    // stages need a multiply-add combiner.
    const bool provoking = (major * 10 + minor >= 32 || HasExtension(extensions, "GL_ARB_provoking_vertex") ||
                            HasExtension(extensions, "GL_EXT_provoking_vertex"));
    // && short-circuits, so no lookup happens when neither the version nor an extension offers
    // provoking vertices.
    need(provoking && Load(gl.ProvokingVertex, "glProvokingVertex", "glProvokingVertexEXT"),
         "GL_ARB_provoking_vertex");
    need(major * 10 + minor >= 32 || HasExtension(extensions, "GL_ARB_vertex_array_bgra") ||
             HasExtension(extensions, "GL_EXT_vertex_array_bgra"),
         "GL_ARB_vertex_array_bgra");
    need(HasExtension(extensions, "GL_ATI_texture_env_combine3"), "GL_ATI_texture_env_combine3");
    // Both flags only record availability; they are never added to missing.
    gl.s3tc = HasExtension(extensions, "GL_EXT_texture_compression_s3tc");
    gl.rgb565 = major * 10 + minor >= 41 || HasExtension(extensions, "GL_ARB_ES2_compatibility");
    return missing.empty();
}

} // namespace platform::d3d
