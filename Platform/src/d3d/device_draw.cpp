// Drawing: flexible vertex formats, the draw calls, and the states OpenGL needs before each draw.
#include "d3d/device.h"

#include "d3d/resources.h"
#include "kernel/log.h"
#include "window/driver_allocations.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

namespace platform::d3d {
namespace {

// The fog factor's source for one draw. Render chooses it from the fog render states and from
// whether the vertices are pre-transformed. FlushFog configures OpenGL from it and compares it
// with m_fogSource, so that it sets the fog up again only when the source changes.
enum FogSource
{
    kFogOff,
    kFogDepth,    // the eye distance, in the fog mode's formula
    kFogSpecular, // the specular colour's alpha is the fog factor
    kFogW,        // pre-transformed: w = 1 / rhw in the table mode's formula
};

// Indices into m_arrays, the cache that EnableArray keeps of which client arrays are enabled. A
// texture unit's coordinate array sits at kTexCoordArray0 plus the unit, so unit 2's array is
// index 7.
enum ArrayIndex
{
    kVertexArray,
    kNormalArray,
    kColorArray,
    kSecondaryArray,
    kFogArray,
    kTexCoordArray0,
};

// Render states keep floats as their bit pattern in a DWORD. memcpy reinterprets those bits
// without breaking aliasing rules, so the stored bits of 1.0f come back as 1.0.
float AsFloat(DWORD d)
{
    float f;
    std::memcpy(&f, &d, sizeof f);
    return f;
}

// A D3DCOLOR packs alpha in the top byte, then red, green and blue. Each byte is scaled to [0, 1],
// so 0x80FF0000 becomes red 1, green 0, blue 0 and alpha about 0.502.
void ToFloats(D3DCOLOR c, float out[4])
{
    out[0] = ((c >> 16) & 0xFF) / 255.f;
    out[1] = ((c >> 8) & 0xFF) / 255.f;
    out[2] = (c & 0xFF) / 255.f;
    out[3] = (c >> 24) / 255.f;
}

// The colour is already in floats and is copied in RGBA order without clamping, so lights and
// materials can carry values outside [0, 1].
void ToFloats(const D3DCOLORVALUE& c, float out[4])
{
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// D3DCMP_ALWAYS and any value not listed map to GL_ALWAYS.
GLenum CompareFunc(DWORD f)
{
    switch (f)
    {
    case D3DCMP_NEVER:
        return GL_NEVER;
    case D3DCMP_LESS:
        return GL_LESS;
    case D3DCMP_EQUAL:
        return GL_EQUAL;
    case D3DCMP_LESSEQUAL:
        return GL_LEQUAL;
    case D3DCMP_GREATER:
        return GL_GREATER;
    case D3DCMP_NOTEQUAL:
        return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL:
        return GL_GEQUAL;
    default:
        return GL_ALWAYS;
    }
}

// D3DBLEND_ONE, the two BOTH modes and unknown values map to GL_ONE. ApplyRenderState handles the
// BOTH modes before it calls this.
GLenum BlendFactor(DWORD b)
{
    switch (b)
    {
    case D3DBLEND_ZERO:
        return GL_ZERO;
    case D3DBLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
        return GL_SRC_ALPHA_SATURATE;
    default:
        return GL_ONE;
    }
}

// The saturating operations map to GL_INCR and GL_DECR, which clamp. The plain ones map to the
// wrapping GL_INCR_WRAP and GL_DECR_WRAP. KEEP and unknown values keep the stencil value.
GLenum StencilOp(DWORD op)
{
    switch (op)
    {
    case D3DSTENCILOP_ZERO:
        return GL_ZERO;
    case D3DSTENCILOP_REPLACE:
        return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT:
        return GL_INCR;
    case D3DSTENCILOP_DECRSAT:
        return GL_DECR;
    case D3DSTENCILOP_INVERT:
        return GL_INVERT;
    case D3DSTENCILOP_INCR:
        return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR:
        return GL_DECR_WRAP;
    default:
        return GL_KEEP;
    }
}

// Mirror-once is drawn as a clamp. Wrap and any unknown mode repeat.
GLint WrapMode(DWORD address)
{
    switch (address)
    {
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
    case D3DTADDRESS_MIRRORONCE:
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    default:
        return GL_REPEAT;
    }
}

// Linear fog, D3DFOG_NONE and unknown values all give GL_LINEAR.
GLenum FogMode(DWORD mode)
{
    switch (mode)
    {
    case D3DFOG_EXP:
        return GL_EXP;
    case D3DFOG_EXP2:
        return GL_EXP2;
    default:
        return GL_LINEAR;
    }
}

// One texture-combiner input: a Direct3D argument, read as colour or alpha, possibly complemented.
void CombinerSource(bool alpha, int slot, DWORD arg, bool useAlpha = false, bool invert = false)
{
    // The OpenGL source for this argument. Only the selector bits choose it; the complement and
    // alpha-replicate modifier bits are handled below.
    GLint source;
    switch (arg & D3DTA_SELECTMASK)
    {
    case D3DTA_DIFFUSE:
        source = GL_PRIMARY_COLOR;
        break;
    case D3DTA_TEXTURE:
        source = GL_TEXTURE;
        break;
    case D3DTA_TFACTOR:
        source = GL_CONSTANT;
        break;
    case D3DTA_CURRENT:
        source = GL_PREVIOUS;
        break;
    // Any other selector reads the previous stage's result instead, and the message is logged
    // once.
    default:
        LOG_ONCE("texture stage argument 0x%x is not supported; the previous stage's result is used",
                 static_cast<unsigned>(arg));
        source = GL_PREVIOUS;
        break;
    }
    // The alpha combiner always reads alpha. For the colour combiner, D3DTA_ALPHAREPLICATE or a
    // caller's useAlpha makes this argument read alpha too.
    useAlpha = useAlpha || alpha || (arg & D3DTA_ALPHAREPLICATE);
    // The argument's own complement bit and the caller's invert cancel each other. An argument
    // marked D3DTA_COMPLEMENT passed with invert set gives the plain GL_SRC_ALPHA or GL_SRC_COLOR
    // operand.
    const bool complement = ((arg & D3DTA_COMPLEMENT) != 0) != invert;
    const GLint operand = useAlpha ? (complement ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA)
                                   : (complement ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR);
    // OpenGL numbers the SRC1 and SRC2 names and the OPERAND1 and OPERAND2 names one and two above
    // the slot 0 names, so adding the slot (0 to 2) picks the combiner input.
    glTexEnvi(GL_TEXTURE_ENV, (alpha ? GL_SRC0_ALPHA : GL_SRC0_RGB) + slot, source);
    glTexEnvi(GL_TEXTURE_ENV, (alpha ? GL_OPERAND0_ALPHA : GL_OPERAND0_RGB) + slot, operand);
}

// A stage's colour or alpha operation as an OpenGL combiner (with the multiply-add of texture_env_combine3).
void ConfigureCombiner(bool alpha, DWORD op, DWORD arg0, DWORD arg1, DWORD arg2)
{
    // The combine mode and result scale for this channel. Every case below sets the mode, so only
    // the scale keeps a default.
    GLint combine = GL_MODULATE;
    float scale = 1.f;
    switch (op)
    {
    case D3DTOP_SELECTARG1:
        combine = GL_REPLACE;
        CombinerSource(alpha, 0, arg1);
        break;
    case D3DTOP_SELECTARG2:
        combine = GL_REPLACE;
        CombinerSource(alpha, 0, arg2);
        break;
    // The fall-throughs multiply the scale: MODULATE4X reaches 4, MODULATE2X reaches 2, and
    // MODULATE stays at 1. These are the only scales OpenGL accepts.
    case D3DTOP_MODULATE4X:
        scale *= 2.f;
        [[fallthrough]];
    case D3DTOP_MODULATE2X:
        scale *= 2.f;
        [[fallthrough]];
    case D3DTOP_MODULATE:
        combine = GL_MODULATE;
        CombinerSource(alpha, 0, arg1);
        CombinerSource(alpha, 1, arg2);
        break;
    case D3DTOP_ADD:
        combine = GL_ADD;
        CombinerSource(alpha, 0, arg1);
        CombinerSource(alpha, 1, arg2);
        break;
    // GL_ADD_SIGNED computes arg1 + arg2 - 0.5, and the 2X form doubles that through the scale.
    case D3DTOP_ADDSIGNED2X:
        scale = 2.f;
        [[fallthrough]];
    case D3DTOP_ADDSIGNED:
        combine = GL_ADD_SIGNED;
        CombinerSource(alpha, 0, arg1);
        CombinerSource(alpha, 1, arg2);
        break;
    case D3DTOP_SUBTRACT:
        combine = GL_SUBTRACT;
        CombinerSource(alpha, 0, arg1);
        CombinerSource(alpha, 1, arg2);
        break;
    case D3DTOP_ADDSMOOTH: // arg1 + arg2 (1 - arg1)
        // GL_MODULATE_ADD_ATI computes slot 0 times slot 2 plus slot 1. The cases that use it put
        // each term in the slot that makes this product give the formula in their comment; here,
        // arg2 times the complement of arg1, plus arg1.
        combine = GL_MODULATE_ADD_ATI;
        CombinerSource(alpha, 0, arg2);
        CombinerSource(alpha, 1, arg1);
        CombinerSource(alpha, 2, arg1, false, true);
        break;
    case D3DTOP_BLENDDIFFUSEALPHA:
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDFACTORALPHA:
    case D3DTOP_BLENDCURRENTALPHA:
    {
        static const DWORD kFactor[] = {D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTA_CURRENT};
        // GL_INTERPOLATE computes slot 0 times slot 2 plus slot 1 times (1 - slot 2). The blend
        // factor's alpha, forced by useAlpha, weights arg1 against arg2.
        combine = GL_INTERPOLATE;
        CombinerSource(alpha, 0, arg1);
        CombinerSource(alpha, 1, arg2);
        CombinerSource(alpha, 2, kFactor[op - D3DTOP_BLENDDIFFUSEALPHA], true);
        break;
    }
    case D3DTOP_BLENDTEXTUREALPHAPM: // arg1 + arg2 (1 - texture alpha)
        combine = GL_MODULATE_ADD_ATI;
        CombinerSource(alpha, 0, arg2);
        CombinerSource(alpha, 1, arg1);
        // The texture alpha is read with invert set, which gives the (1 - texture alpha) weight
        // for arg2.
        CombinerSource(alpha, 2, D3DTA_TEXTURE, true, true);
        break;
    case D3DTOP_MODULATEALPHA_ADDCOLOR: // arg1 + arg1.a arg2
        combine = GL_MODULATE_ADD_ATI;
        // Slot 0 is arg1's alpha and slot 2 is arg2, so their product is added to arg1 in slot 1.
        CombinerSource(alpha, 0, arg1, true);
        CombinerSource(alpha, 1, arg1);
        CombinerSource(alpha, 2, arg2);
        break;
    case D3DTOP_MODULATECOLOR_ADDALPHA: // arg1 arg2 + arg1.a
        combine = GL_MODULATE_ADD_ATI;
        CombinerSource(alpha, 0, arg1);
        // Slot 0 (arg1) times slot 2 (arg2), plus arg1's alpha in slot 1.
        CombinerSource(alpha, 1, arg1, true);
        CombinerSource(alpha, 2, arg2);
        break;
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: // arg1 + (1 - arg1.a) arg2
        combine = GL_MODULATE_ADD_ATI;
        // Slot 0 is arg1's complemented alpha, so (1 - arg1.a) times arg2 is added to arg1.
        CombinerSource(alpha, 0, arg1, true, true);
        CombinerSource(alpha, 1, arg1);
        CombinerSource(alpha, 2, arg2);
        break;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: // (1 - arg1) arg2 + arg1.a
        combine = GL_MODULATE_ADD_ATI;
        // Slot 0 is arg1 complemented, so (1 - arg1) times arg2 is added to arg1's alpha in slot
        // 1.
        CombinerSource(alpha, 0, arg1, false, true);
        CombinerSource(alpha, 1, arg1, true);
        CombinerSource(alpha, 2, arg2);
        break;
    case D3DTOP_DOTPRODUCT3:
        // GL_DOT3_RGBA writes the dot product into alpha as well, so the alpha combiner only needs
        // a harmless setting here.
        if (alpha)
        {
            combine = GL_REPLACE;
            CombinerSource(alpha, 0, arg1);
            break;
        }
        combine = GL_DOT3_RGBA;
        CombinerSource(alpha, 0, arg1);
        CombinerSource(alpha, 1, arg2);
        break;
    case D3DTOP_MULTIPLYADD: // arg0 + arg1 arg2
        // Slot 0 (arg1) times slot 2 (arg2), plus arg0 in slot 1.
        combine = GL_MODULATE_ADD_ATI;
        CombinerSource(alpha, 0, arg1);
        CombinerSource(alpha, 1, arg0);
        CombinerSource(alpha, 2, arg2);
        break;
    case D3DTOP_LERP: // arg0 arg1 + (1 - arg0) arg2
        // arg0 in slot 2 weights arg1 against arg2: arg1 times arg0 plus arg2 times (1 - arg0).
        combine = GL_INTERPOLATE;
        CombinerSource(alpha, 0, arg1);
        CombinerSource(alpha, 1, arg2);
        CombinerSource(alpha, 2, arg0);
        break;
    default:
        LOG_ONCE("texture operation %u is not supported; the stage selects its first argument",
                 static_cast<unsigned>(op));
        combine = GL_REPLACE;
        CombinerSource(alpha, 0, arg1);
        break;
    }
    glTexEnvi(GL_TEXTURE_ENV, alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB, combine);
    // The scale is 1, 2 or 4 here, the only values OpenGL accepts for it.
    glTexEnvf(GL_TEXTURE_ENV, alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE, scale);
}

// Turns a Direct3D primitive count into an OpenGL mode and vertex count. The count is 64-bit, so 3
// times UINT_MAX does not wrap. For example, a strip of 10 triangles needs 12 vertices. Unknown
// types return false and leave mode and count unset.
bool VertexCount(D3DPRIMITIVETYPE type, UINT primitives, GLenum& mode, uint64_t& count)
{
    const uint64_t p = primitives;
    switch (type)
    {
    case D3DPT_POINTLIST:
        mode = GL_POINTS;
        count = p;
        return true;
    case D3DPT_LINELIST:
        mode = GL_LINES;
        count = 2 * p;
        return true;
    case D3DPT_LINESTRIP:
        mode = GL_LINE_STRIP;
        count = p + 1;
        return true;
    case D3DPT_TRIANGLELIST:
        mode = GL_TRIANGLES;
        count = 3 * p;
        return true;
    case D3DPT_TRIANGLESTRIP:
        mode = GL_TRIANGLE_STRIP;
        count = p + 2;
        return true;
    case D3DPT_TRIANGLEFAN:
        mode = GL_TRIANGLE_FAN;
        count = p + 2;
        return true;
    default:
        return false;
    }
}

} // namespace

// Finds the byte offset of each component of a flexible vertex format and the total vertex size.
// For example, XYZ with DIFFUSE and one 2-float coordinate set puts diffuse at 12 and the set at
// 16, for 24 bytes. Any early return leaves valid unset, and Draw then refuses to draw.
VertexLayout LayoutOf(DWORD fvf)
{
    VertexLayout l;
    l.fvf = fvf;
    // Formats with reserved bits or the UBYTE4 blend flag are refused as a whole.
    if (fvf & (D3DFVF_RESERVED0 | D3DFVF_RESERVED2 | D3DFVF_LASTBETA_UBYTE4))
        return l;
    switch (fvf & D3DFVF_POSITION_MASK)
    {
    case D3DFVF_XYZ:
        l.size = 12;
        break;
    case D3DFVF_XYZRHW:
        l.size = 16;
        l.rhw = true;
        break;
    default: // no position, or blend weights (vertex blending is not supported)
        return l;
    }
    if (fvf & D3DFVF_NORMAL)
    {
        l.normal = static_cast<int>(l.size);
        l.size += 12;
    }
    // The point size still takes up its 4 bytes, but nothing reads it. Every draw uses the render
    // state's point size.
    if (fvf & D3DFVF_PSIZE)
        l.size += 4;
    if (fvf & D3DFVF_DIFFUSE)
    {
        l.diffuse = static_cast<int>(l.size);
        l.size += 4;
    }
    if (fvf & D3DFVF_SPECULAR)
    {
        l.specular = static_cast<int>(l.size);
        l.size += 4;
    }
    l.texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // A count above 8 leaves the layout invalid.
    if (l.texCount > 8)
        return l;
    for (UINT i = 0; i < l.texCount; ++i)
    {
        // Each set's size lives in two bits starting at bit 16. The values 0 to 3 mean 2, 3, 4 and
        // 1 floats, so a set whose bits hold 1 has three coordinates.
        static const int kSizes[] = {2, 3, 4, 1};
        l.texOffset[i] = static_cast<int>(l.size);
        l.texSize[i] = kSizes[(fvf >> (16 + 2 * i)) & 3];
        // Every coordinate is a 4-byte float.
        l.size += 4 * static_cast<UINT>(l.texSize[i]);
    }
    l.valid = true;
    return l;
}

// ---------------------------------------------------------------------------------------------------------
// Draw calls

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount)
{
    // The counter also counts calls that are refused below.
    ++m_drawCalls;
    if (!m_stream || m_stride == 0)
    {
        LogError("DrawPrimitive: no vertex buffer is set");
        return D3DERR_INVALIDCALL;
    }
    // available is the number of whole vertices in the buffer; a tail shorter than one stride is
    // ignored. For example, 1000 bytes at a stride of 24 give 41 vertices. first is the vertex the
    // draw starts from.
    const DrawCall call{PrimitiveType,
                        PrimitiveCount,
                        m_stream->Data(),
                        m_stride,
                        m_stream->Length() / m_stride,
                        StartVertex,
                        nullptr,
                        0,
                        false,
                        0,
                        0};
    return Draw(call);
}

// Indices count from m_baseVertex, the base set together with the index buffer. The vertex pointer
// is moved to that base, so index 0 addresses it.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT MinIndex, UINT NumVertices,
                                     UINT StartIndex, UINT PrimCount)
{
    ++m_drawCalls;
    if (!m_stream || m_stride == 0 || !m_indices)
    {
        LogError("DrawIndexedPrimitive: no vertex or index buffer is set");
        return D3DERR_INVALIDCALL;
    }
    const UINT vertices = m_stream->Length() / m_stride;
    const bool index32 = m_indices->Format() == D3DFMT_INDEX32;
    const UINT indices = m_indices->Length() / (index32 ? 4 : 2);
    // This check comes before the pointer arithmetic below, so the pointers never pass the
    // buffers' ends. Equal values are allowed and leave nothing to read.
    if (m_baseVertex > vertices || StartIndex > indices)
    {
        LogError("DrawIndexedPrimitive: base vertex %u or start index %u lies beyond the buffers",
                 m_baseVertex, StartIndex);
        return D3DERR_INVALIDCALL;
    }
    // Passing the index buffer and StartIndex lets Draw ask the buffer for the index range instead
    // of scanning the indices itself.
    const DrawCall call{PrimitiveType,
                        PrimCount,
                        m_stream->Data() + static_cast<size_t>(m_baseVertex) * m_stride,
                        m_stride,
                        vertices - m_baseVertex,
                        0,
                        m_indices->Data() + static_cast<size_t>(StartIndex) * (index32 ? 4 : 2),
                        indices - StartIndex,
                        index32,
                        MinIndex,
                        NumVertices,
                        m_indices,
                        StartIndex};
    return Draw(call);
}

// The caller's memory has no known length, so available is UINT_MAX. Draw then limits only the
// 64-bit end of the vertex range.
HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                                const void* pVertexStreamZeroData, UINT VertexStreamZeroStride)
{
    ++m_drawCalls;
    if (!pVertexStreamZeroData || VertexStreamZeroStride == 0)
        return D3DERR_INVALIDCALL;
    const DrawCall call{PrimitiveType,
                        PrimitiveCount,
                        static_cast<const BYTE*>(pVertexStreamZeroData),
                        VertexStreamZeroStride,
                        UINT_MAX,
                        0,
                        nullptr,
                        0,
                        false,
                        0,
                        0};
    const HRESULT hr = Draw(call);
    // The stream the call drew from is the caller's memory; the device forgets stream 0.
    if (!m_recording)
        DoSetStream(nullptr, 0);
    return hr;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex,
                                       UINT NumVertexIndices, UINT PrimitiveCount, const void* pIndexData,
                                       D3DFORMAT IndexDataFormat, const void* pVertexStreamZeroData,
                                       UINT VertexStreamZeroStride)
{
    ++m_drawCalls;
    if (!pIndexData || !pVertexStreamZeroData || VertexStreamZeroStride == 0 ||
        (IndexDataFormat != D3DFMT_INDEX16 && IndexDataFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    // Both counts are unknown (UINT_MAX). Draw therefore scans the caller's indices, and only
    // MinVertexIndex plus NumVertexIndices bounds the vertices.
    const DrawCall call{PrimitiveType,
                        PrimitiveCount,
                        static_cast<const BYTE*>(pVertexStreamZeroData),
                        VertexStreamZeroStride,
                        UINT_MAX,
                        0,
                        pIndexData,
                        UINT_MAX,
                        IndexDataFormat == D3DFMT_INDEX32,
                        MinVertexIndex,
                        NumVertexIndices};
    const HRESULT hr = Draw(call);
    // Both the stream and the indices were the caller's memory, so both are cleared unless a state
    // block is being recorded.
    if (!m_recording)
    {
        DoSetStream(nullptr, 0);
        DoSetIndices(nullptr, 0);
    }
    return hr;
}

// Checks a draw, then works out the range [lo, hi) of vertices it reads, before the call is
// recorded or rendered. The order of checks matters. An unknown primitive type fails even with
// zero primitives. Zero primitives succeed without drawing. A count that does not fit a GLsizei
// fails.
HRESULT Device::Draw(const DrawCall& c)
{
    if (!m_inScene)
    {
        LOG_ONCE("draws belong between BeginScene and EndScene");
        return D3DERR_INVALIDCALL;
    }
    const VertexLayout& layout = m_layout;
    if (!layout.valid)
    {
        LogError("draw: no flexible vertex format is set");
        return D3DERR_INVALIDCALL;
    }
    if (c.stride < layout.size)
    {
        LogError("draw: a stride of %u is shorter than the vertex format's %u bytes", c.stride, layout.size);
        return D3DERR_INVALIDCALL;
    }
    GLenum mode;
    uint64_t count;
    if (!VertexCount(c.type, c.primitives, mode, count))
        return D3DERR_INVALIDCALL;
    // Zero primitives succeed, but only after the type check, so an unknown type still fails.
    if (c.primitives == 0)
        return D3D_OK;
    // Both glDrawArrays and glDrawRangeElements take the count as a GLsizei.
    if (count > 0x7FFFFFFF)
        return D3DERR_INVALIDCALL;

    // The vertices the call reads, [lo, hi), all inside what the caller gave.
    UINT lo;
    UINT hi;
    if (!c.indices)
    {
        // The end is computed in 64 bits. For example, first 10 and count 30 give end 40, which
        // fails against 35 available vertices.
        const uint64_t end = uint64_t(c.first) + count;
        if (end > c.available)
        {
            LogError("draw: vertices %u to %llu lie beyond the %u in the buffer", c.first,
                     static_cast<unsigned long long>(end), c.available);
            return D3DERR_INVALIDCALL;
        }
        lo = c.first;
        hi = static_cast<UINT>(end);
    }
    else
    {
        // For caller memory indexAvailable is UINT_MAX, so only the 0x7FFFFFFF limit above
        // applies.
        if (count > c.indexAvailable)
        {
            LogError("draw: %llu indices lie beyond the %u in the buffer",
                     static_cast<unsigned long long>(count), c.indexAvailable);
            return D3DERR_INVALIDCALL;
        }
        UINT least;
        UINT most;
        // Either way, least and most are the smallest and largest index among the count indices
        // the draw uses.
        if (c.indexBuffer)
            c.indexBuffer->IndexRange(c.startIndex, static_cast<UINT>(count), least, most);
        else
            ScanIndices(c.indices, count, c.index32, least, most);
        // Vertices given by the caller's pointer are known only by the range it names.
        const uint64_t bound = c.available == UINT_MAX ? uint64_t(c.minIndex) + c.numVertices : c.available;
        if (most >= bound)
        {
            LogError("draw: index %u lies beyond the %llu vertices", most,
                     static_cast<unsigned long long>(bound));
            return D3DERR_INVALIDCALL;
        }
        lo = least;
        hi = most + 1;
    }
    // With no drawable or no current context, the draw is reported as successful but nothing is
    // drawn.
    if (!Drawable() || !MakeCurrent())
        return D3D_OK;
    // When RecordDraw takes the call, nothing is rendered now.
    if (RecordDraw(c, mode, count, lo, hi))
        return D3D_OK;
    return Render(c, mode, count, lo, hi);
}

// Sets all OpenGL state for one checked draw, then issues it. First it chooses lighting and the
// fog source. It flushes state in a fixed order, then builds arrays for pre-transformed positions
// and per-vertex fog, points the client arrays at the vertices, and draws. Lines that Direct3D
// would close with their last pixel get that pixel drawn as well.
HRESULT Device::Render(const DrawCall& c, GLenum mode, uint64_t count, UINT lo, UINT hi)
{
    const VertexLayout& layout = m_layout;
    const bool rhw = layout.rhw;
    // Pre-transformed vertices are never lit.
    const bool lit = !rhw && m_rs[D3DRS_LIGHTING] != FALSE;
    int fog = kFogOff;
    if (m_rs[D3DRS_FOGENABLE])
    {
        const DWORD table = m_rs[D3DRS_FOGTABLEMODE];
        const DWORD vertexMode = m_rs[D3DRS_FOGVERTEXMODE];
        // With pre-transformed vertices, table fog uses w. Otherwise either fog mode uses the eye
        // depth. With neither mode, specular alpha is used if the format has it; without specular,
        // fog stays off even though it is enabled.
        if (rhw && table != D3DFOG_NONE)
            fog = kFogW;
        else if (!rhw && (table != D3DFOG_NONE || vertexMode != D3DFOG_NONE))
            fog = kFogDepth;
        else if (layout.specular >= 0)
            fog = kFogSpecular;
    }

    // Vertex 0 of the arrays: the first drawn for DrawArrays, vertex 0 of the indices otherwise.
    const UINT baseVertex = c.indices ? 0 : lo;
    const BYTE* base = c.vertices + static_cast<size_t>(baseVertex) * c.stride;

    // Render states go first. ApplyRenderState only sets the fog, material, light, stage and
    // transform dirty flags, and the flushes after it read those flags.
    FlushRenderStates();
    // When lights are dirty, FlushLighting loads the view matrix into the modelview and resets
    // m_loadedTransforms. FlushTransforms must therefore come after it to put the real matrices
    // back.
    FlushLighting(layout, lit);
    FlushTransforms(rhw,
                    mode == GL_POINTS || (m_rs[D3DRS_FILLMODE] == D3DFILL_POINT && mode >= GL_TRIANGLES));
    FlushFog(layout, fog);
    FlushStages(layout, base, c.stride);

    // Depth fog reads the fragment's depth. Only these two sources need a per-vertex coordinate
    // array.
    const bool fogCoords = fog == kFogSpecular || fog == kFogW;
    if (rhw || fogCoords)
    {
        // Entries are indexed from baseVertex, so an indexed draw sizes the arrays up to hi and
        // leaves the entries below lo unwritten. The buffers only grow.
        const size_t n = hi - baseVertex;
        if (rhw && m_positions.size() < n * 4)
            m_positions.resize(n * 4);
        if (fogCoords && m_fogCoords.size() < n)
            m_fogCoords.resize(n);
        for (UINT v = lo; v < hi; ++v)
        {
            const size_t i = v - baseVertex;
            const BYTE* vertex = base + i * c.stride;
            float w = 1.f;
            if (rhw)
            {
                float p[4];
                std::memcpy(p, vertex, sizeof p);
                // An rhw of 0 is treated as w = 1. An rhw of 0.5 gives w = 2 and (2x, 2y, 2z, 2).
                // OpenGL's divide by w gives back x, y and z, while w still drives
                // perspective-correct interpolation.
                w = p[3] != 0.f ? 1.f / p[3] : 1.f;
                float* out = &m_positions[i * 4];
                out[0] = p[0] * w;
                out[1] = p[1] * w;
                out[2] = p[2] * w;
                out[3] = w;
            }
            if (fog == kFogW)
                m_fogCoords[i] = w;
            else if (fog == kFogSpecular)
                m_fogCoords[i] = vertex[layout.specular + 3] / 255.f;
        }
    }

    EnableArray(kVertexArray, true);
    if (rhw)
        glVertexPointer(4, GL_FLOAT, 0, m_positions.data());
    else
        glVertexPointer(3, GL_FLOAT, static_cast<GLsizei>(c.stride), base);
    EnableArray(kNormalArray, layout.normal >= 0);
    if (layout.normal >= 0)
        glNormalPointer(GL_FLOAT, static_cast<GLsizei>(c.stride), base + layout.normal);
    EnableArray(kColorArray, layout.diffuse >= 0);
    if (layout.diffuse >= 0)
        glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(c.stride), base + layout.diffuse);
    EnableArray(kSecondaryArray, layout.specular >= 0);
    if (layout.specular >= 0)
        m_gl.SecondaryColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(c.stride),
                                   base + layout.specular);
    EnableArray(kFogArray, fogCoords);
    if (fogCoords)
        m_gl.FogCoordPointer(GL_FLOAT, 0, m_fogCoords.data());

    window::DriverAllocations driver;
    // The range spares the driver its own pass over the indices.
    if (c.indices)
        glDrawRangeElements(mode, lo, hi - 1, static_cast<GLsizei>(count),
                            c.index32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, c.indices);
    else
        glDrawArrays(mode, 0, static_cast<GLsizei>(count));
    // Direct3D draws a line's last pixel while D3DRS_LASTPIXEL is set; OpenGL leaves it out.
    if ((mode == GL_LINES || mode == GL_LINE_STRIP) && m_rs[D3DRS_LASTPIXEL])
        DrawLastPixels(mode, count, c);
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------------------
// OpenGL state

void Device::ActiveUnit(DWORD unit)
{
    // m_activeUnit mirrors OpenGL's active texture unit, so every change of unit needs to go
    // through here for the cache to stay true.
    if (m_activeUnit != unit)
    {
        m_gl.ActiveTexture(GL_TEXTURE0 + unit);
        m_activeUnit = unit;
    }
}

void Device::EnableArray(int index, bool on)
{
    // m_arrays caches each array's enabled state, so a call that changes nothing makes no OpenGL
    // call.
    if (m_arrays[index] == on)
        return;
    m_arrays[index] = on;
    // A disabled array's element comes from the current value, which a draw from the array left undefined.
    switch (index)
    {
    case kVertexArray:
        on ? glEnableClientState(GL_VERTEX_ARRAY) : glDisableClientState(GL_VERTEX_ARRAY);
        break;
    case kNormalArray:
        on ? glEnableClientState(GL_NORMAL_ARRAY) : glDisableClientState(GL_NORMAL_ARRAY);
        if (!on)
            glNormal3f(0.f, 0.f, 0.f);
        break;
    case kColorArray:
        on ? glEnableClientState(GL_COLOR_ARRAY) : glDisableClientState(GL_COLOR_ARRAY);
        if (!on)
            glColor4f(1.f, 1.f, 1.f, 1.f);
        break;
    case kSecondaryArray:
        on ? glEnableClientState(GL_SECONDARY_COLOR_ARRAY) : glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
        if (!on)
            m_gl.SecondaryColor3f(0.f, 0.f, 0.f);
        break;
    case kFogArray:
        on ? glEnableClientState(GL_FOG_COORD_ARRAY) : glDisableClientState(GL_FOG_COORD_ARRAY);
        break;
    default:
    {
        const DWORD unit = static_cast<DWORD>(index - kTexCoordArray0);
        // The client unit is not cached. FlushStages selects it again before it sets a coordinate
        // pointer.
        m_gl.ClientActiveTexture(GL_TEXTURE0 + unit);
        on ? glEnableClientState(GL_TEXTURE_COORD_ARRAY) : glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        if (!on)
            m_gl.MultiTexCoord4f(GL_TEXTURE0 + unit, 0.f, 0.f, 0.f, 1.f);
        break;
    }
    }
}

// Applies only the dirty states, in order, then clears every bit. Paired states such as ALPHAREF
// and ALPHAFUNC read both values, so when both are dirty the same call is made twice with the same
// result.
void Device::FlushRenderStates()
{
    if (m_dirtyStates.none())
        return;
    for (DWORD state = 0; state < kRenderStateCount; ++state)
        if (m_dirtyStates.test(state))
            ApplyRenderState(state);
    m_dirtyStates.reset();
}

// Translates one render state into OpenGL. States that later flushes consume, such as fog,
// material, lights, texture factor and bias, only mark their part dirty.
void Device::ApplyRenderState(DWORD state)
{
    const DWORD v = m_rs[state];
    auto enable = [](GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); };
    switch (state)
    {
    case D3DRS_ZENABLE:
        // Depth testing stays off when there is no depth buffer, whatever the state says.
        enable(GL_DEPTH_TEST, v != D3DZB_FALSE && m_depthFormat != D3DFMT_UNKNOWN);
        break;
    case D3DRS_FILLMODE:
        glPolygonMode(GL_FRONT_AND_BACK, v == D3DFILL_POINT       ? GL_POINT
                                         : v == D3DFILL_WIREFRAME ? GL_LINE
                                                                  : GL_FILL);
        break;
    case D3DRS_SHADEMODE:
        glShadeModel(v == D3DSHADE_FLAT ? GL_FLAT : GL_SMOOTH);
        break;
    case D3DRS_ZWRITEENABLE:
        glDepthMask(v ? GL_TRUE : GL_FALSE);
        break;
    case D3DRS_ALPHATESTENABLE:
        enable(GL_ALPHA_TEST, v != FALSE);
        break;
    case D3DRS_ALPHAREF:
    case D3DRS_ALPHAFUNC:
        // Only the low byte of the reference counts. 0x80 becomes about 0.502.
        glAlphaFunc(CompareFunc(m_rs[D3DRS_ALPHAFUNC]), (m_rs[D3DRS_ALPHAREF] & 0xFF) / 255.f);
        break;
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
    {
        const DWORD source = m_rs[D3DRS_SRCBLEND];
        // The BOTH modes set both factors and ignore D3DRS_DESTBLEND.
        if (source == D3DBLEND_BOTHSRCALPHA)
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        else if (source == D3DBLEND_BOTHINVSRCALPHA)
            glBlendFunc(GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA);
        else
        {
            const DWORD dest = m_rs[D3DRS_DESTBLEND];
            // A saturate factor given as the destination is drawn as one.
            glBlendFunc(BlendFactor(source), dest == D3DBLEND_SRCALPHASAT ? GL_ONE : BlendFactor(dest));
        }
        break;
    }
    case D3DRS_CULLMODE:
        // Anything but the two cull modes (0 included) culls nothing.
        enable(GL_CULL_FACE, v == D3DCULL_CW || v == D3DCULL_CCW);
        if (v == D3DCULL_CW || v == D3DCULL_CCW)
            glCullFace(v == D3DCULL_CW ? GL_FRONT : GL_BACK);
        break;
    case D3DRS_ZFUNC:
        glDepthFunc(CompareFunc(v));
        break;
    case D3DRS_DITHERENABLE:
        enable(GL_DITHER, v != FALSE);
        break;
    case D3DRS_ALPHABLENDENABLE:
        enable(GL_BLEND, v != FALSE);
        break;
    case D3DRS_FOGCOLOR:
    case D3DRS_FOGTABLEMODE:
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
    case D3DRS_FOGVERTEXMODE:
        // FlushFog reads all six of these states at once, the next time fog is in use.
        m_fogDirty = true;
        break;
    case D3DRS_SPECULARENABLE:
        // Specular enable changes the material's specular colour and whether the colour sum is on,
        // both of which FlushLighting handles.
        m_materialDirty = true;
        break;
    case D3DRS_STENCILENABLE:
        // Stencil testing needs stencil bits in the depth format.
        enable(GL_STENCIL_TEST, v != FALSE && DepthHasStencil(m_depthFormat));
        break;
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
        glStencilOp(StencilOp(m_rs[D3DRS_STENCILFAIL]), StencilOp(m_rs[D3DRS_STENCILZFAIL]),
                    StencilOp(m_rs[D3DRS_STENCILPASS]));
        break;
    case D3DRS_STENCILFUNC:
    case D3DRS_STENCILREF:
    case D3DRS_STENCILMASK:
        glStencilFunc(CompareFunc(m_rs[D3DRS_STENCILFUNC]), static_cast<GLint>(m_rs[D3DRS_STENCILREF]),
                      m_rs[D3DRS_STENCILMASK]);
        break;
    case D3DRS_STENCILWRITEMASK:
        glStencilMask(v);
        break;
    case D3DRS_TEXTUREFACTOR:
        // The texture factor is each unit's environment colour, so every stage is set up again.
        for (bool& dirty : m_stageDirty)
            dirty = true;
        break;
    case D3DRS_AMBIENT:
    case D3DRS_LOCALVIEWER:
        m_lightsDirty = true;
        break;
    case D3DRS_NORMALIZENORMALS:
        enable(GL_NORMALIZE, v != FALSE);
        break;
    case D3DRS_COLORWRITEENABLE:
        glColorMask((v & D3DCOLORWRITEENABLE_RED) != 0, (v & D3DCOLORWRITEENABLE_GREEN) != 0,
                    (v & D3DCOLORWRITEENABLE_BLUE) != 0, (v & D3DCOLORWRITEENABLE_ALPHA) != 0);
        break;
    case D3DRS_BLENDOP:
        m_gl.BlendEquation(v == D3DBLENDOP_SUBTRACT      ? GL_FUNC_SUBTRACT
                           : v == D3DBLENDOP_REVSUBTRACT ? GL_FUNC_REVERSE_SUBTRACT
                           : v == D3DBLENDOP_MIN         ? GL_MIN
                           : v == D3DBLENDOP_MAX         ? GL_MAX
                                                         : GL_FUNC_ADD);
        break;
    case D3DRS_ZBIAS:
        // The bias goes into the projections (a polygon offset would leave lines and points out).
        m_loadedTransforms = 0;
        break;
    case D3DRS_POINTSIZE:
    case D3DRS_POINTSIZE_MIN:
    case D3DRS_POINTSIZE_MAX:
        // PointSize clamps the size to the minimum and maximum states and to OpenGL's limit.
        glPointSize(PointSize());
        break;
    case D3DRS_POINTSPRITEENABLE:
        enable(GL_POINT_SPRITE, v != FALSE);
        // Sprites spread each unit's coordinates over the point, (0, 0) at its top left.
        for (DWORD unit = 0; unit < kGlStages; ++unit)
        {
            // Coordinate replacement is set per texture unit, so each unit is made active in turn.
            ActiveUnit(unit);
            glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, v != FALSE ? GL_TRUE : GL_FALSE);
        }
        break;
    default:
        break;
    }
}

float Device::PointSize() const
{
    // The maximum is applied last, so it wins when the minimum is larger. A size of 0.5 with a
    // minimum of 0 stays 0.5 here and becomes 1 below.
    const float size = std::min(std::max(AsFloat(m_rs[D3DRS_POINTSIZE]), AsFloat(m_rs[D3DRS_POINTSIZE_MIN])),
                                AsFloat(m_rs[D3DRS_POINTSIZE_MAX]));
    return size >= 1.f ? std::min(size, kMaxPointSize) : 1.f;
}

float Device::DepthBias() const
{
    // A step of the bias is a few steps of the depth buffer, enough to part coplanar surfaces.
    const bool depth16 =
        m_depthFormat == D3DFMT_D16 || m_depthFormat == D3DFMT_D16_LOCKABLE || m_depthFormat == D3DFMT_D15S1;
    // The integer bias times 2^-14 for 16-bit depth, or 2^-22 otherwise. A bias of 2 on D16 gives
    // 2^-13, about 0.000122.
    return static_cast<float>(m_rs[D3DRS_ZBIAS]) * (depth16 ? 0x1p-14f : 0x1p-22f);
}

// OpenGL leaves out the pixel a line ends on, and Direct3D draws it unless told not to: each line's end
// vertex is drawn again as a one-pixel point (for a strip only the last one; the others start the next line).
void Device::DrawLastPixels(GLenum mode, uint64_t count, const DrawCall& c)
{
    // The vector is reused from draw to draw and only cleared here.
    m_lastPixels.clear();
    // For a line list the ends are elements 1, 3, 5 and so on; a count of 6 gives 1, 3 and 5. For
    // a strip only the last element, count - 1, is drawn.
    for (uint64_t i = mode == GL_LINE_STRIP ? count - 1 : 1; i < count; i += 2)
    {
        GLuint index = static_cast<GLuint>(i);
        // The index is copied out with memcpy, so the index data needs no alignment. Without
        // indices, the element number is itself the array index, because Render's arrays start at
        // the first vertex.
        if (c.indices && c.index32)
            std::memcpy(&index, static_cast<const BYTE*>(c.indices) + 4 * i, 4);
        else if (c.indices)
        {
            WORD small;
            std::memcpy(&small, static_cast<const BYTE*>(c.indices) + 2 * i, 2);
            index = small;
        }
        m_lastPixels.push_back(index);
    }
    const bool sprites = m_rs[D3DRS_POINTSPRITEENABLE] != FALSE;
    // Sprites are turned off so that the extra pixel is not textured as a sprite. The point size
    // is set back afterwards.
    if (sprites)
        glDisable(GL_POINT_SPRITE);
    glPointSize(1.f);
    // The draw reuses the client arrays that Render set up for the line draw.
    glDrawElements(GL_POINTS, static_cast<GLsizei>(m_lastPixels.size()), GL_UNSIGNED_INT,
                   m_lastPixels.data());
    glPointSize(PointSize());
    if (sprites)
        glEnable(GL_POINT_SPRITE);
}

// Loads the projection and modelview matrices for the draw. m_loadedTransforms is 1 after the
// screen-space matrix for pre-transformed vertices and 2 after the Direct3D matrices. Zero forces
// a reload, and changes to the viewport, bias, nudge or lights set it. The viewport itself is sent
// only when it is dirty.
void Device::FlushTransforms(bool rhw, bool points)
{
    // The nudge is built into both matrices, so turning it on or off forces a reload.
    if (points != m_pointNudge)
    {
        m_pointNudge = points;
        m_loadedTransforms = 0;
    }
    const float vx = static_cast<float>(m_viewport.X);
    const float vy = static_cast<float>(m_viewport.Y);
    const float vw = static_cast<float>(m_viewport.Width);
    const float vh = static_cast<float>(m_viewport.Height);
    if (m_viewportDirty)
    {
        // OpenGL counts y from the bottom. With a back buffer 600 high, Y 100 and height 200, the
        // viewport starts at y 300.
        glViewport(static_cast<GLint>(m_viewport.X),
                   static_cast<GLint>(m_height) - static_cast<GLint>(m_viewport.Y + m_viewport.Height),
                   static_cast<GLsizei>(m_viewport.Width), static_cast<GLsizei>(m_viewport.Height));
        m_viewportDirty = false;
        m_loadedTransforms = 0;
    }
    // Both projections put Direct3D's pixel centres (integers) on OpenGL's (half-integers), 1/64 pixel up.
    constexpr float kNudge = 1.f / 32.f; // 1/64 pixel in units of half a pixel
    // OpenGL rounds a point's centre half up where Direct3D's squares cover [x - size / 2, x + size / 2):
    // points move 1/64 pixel left as well.
    const float nudgeX = points ? kNudge : 0.f;
    // The depth bias moves depth towards the viewer in clip space, which holds for every primitive; what
    // lies within the bias of the near plane is clipped.
    const float bias = 2.f * DepthBias();
    if (rhw)
    {
        // This matrix depends only on the viewport, the nudge and the bias. Each of those resets
        // m_loadedTransforms when it changes.
        if (m_loadedTransforms == 1)
            return;
        // (x w, y w, z w, w) in pixels of the back buffer to clip space of the viewport.
        const float ortho[16] = {2.f / vw,
                                 0.f,
                                 0.f,
                                 0.f,
                                 0.f,
                                 -2.f / vh,
                                 0.f,
                                 0.f,
                                 0.f,
                                 0.f,
                                 2.f,
                                 0.f,
                                 (1.f - nudgeX - 2.f * vx) / vw - 1.f,
                                 1.f - (1.f - kNudge - 2.f * vy) / vh,
                                 -1.f - bias,
                                 1.f};
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(ortho);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // A pre-transformed z is already a depth value, so the viewport's MinZ and MaxZ are not
        // applied to it.
        glDepthRange(0.0, 1.0);
        m_loadedTransforms = 1;
        return;
    }
    // The Direct3D matrices are reloaded only after they change or after something else was
    // loaded.
    if (m_loadedTransforms == 2 && !m_transformsDirty)
        return;
    // Clip space as Direct3D's projection leaves it: depth [0, w] to [-w, w], half a pixel right and down.
    const float correction[16] = {1.f,
                                  0.f,
                                  0.f,
                                  0.f,
                                  0.f,
                                  1.f,
                                  0.f,
                                  0.f,
                                  0.f,
                                  0.f,
                                  2.f,
                                  0.f,
                                  (1.f - nudgeX) / vw,
                                  (kNudge - 1.f) / vh,
                                  -1.f - bias,
                                  1.f};
    // The correction is loaded first and the projection multiplied after it, so the correction
    // acts last, on Direct3D's clip space. A Direct3D row-vector matrix read as column-major is
    // the same transform in OpenGL.
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(correction);
    glMultMatrixf(&m_transforms[kProjection].m[0][0]);
    glMatrixMode(GL_MODELVIEW);
    // Multiplying world after view means vertices pass through world first, then view.
    glLoadMatrixf(&m_transforms[kView].m[0][0]);
    glMultMatrixf(&m_transforms[kWorld].m[0][0]);
    glDepthRange(m_viewport.MinZ, m_viewport.MaxZ);
    m_loadedTransforms = 2;
    m_transformsDirty = false;
}

void Device::FlushLighting(const VertexLayout& layout, bool lit)
{
    // The colour sum adds the vertex's specular colour to unlit draws. Lit draws get their
    // specular from the separate specular light model instead.
    const bool colorSum = !lit && m_rs[D3DRS_SPECULARENABLE] && layout.specular >= 0;
    if (static_cast<int>(colorSum) != m_glColorSum)
    {
        colorSum ? glEnable(GL_COLOR_SUM) : glDisable(GL_COLOR_SUM);
        m_glColorSum = colorSum;
    }
    if (static_cast<int>(lit) != m_glLighting)
    {
        lit ? glEnable(GL_LIGHTING) : glDisable(GL_LIGHTING);
        m_glLighting = lit;
    }
    // While lighting is off, the lights and material stay dirty until a lit draw flushes them.
    if (!lit)
        return;
    if (m_lightsDirty)
    {
        // Lights are given in world space: OpenGL takes them through the modelview matrix, the view here.
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(&m_transforms[kView].m[0][0]);
        // The modelview now holds only the view, so the matrices must be loaded again.
        // FlushTransforms does this, since Render calls it after this method.
        m_loadedTransforms = 0;
        for (DWORD i = 0; i < kLightCount; ++i)
        {
            const GLenum id = GL_LIGHT0 + i;
            if (!m_lightEnabled[i])
            {
                glDisable(id);
                continue;
            }
            glEnable(id);
            const D3DLIGHT8& l = m_lights[i];
            float color[4];
            ToFloats(l.Ambient, color);
            glLightfv(id, GL_AMBIENT, color);
            ToFloats(l.Diffuse, color);
            glLightfv(id, GL_DIFFUSE, color);
            ToFloats(l.Specular, color);
            glLightfv(id, GL_SPECULAR, color);
            if (l.Type == D3DLIGHT_DIRECTIONAL)
            {
                // Direct3D gives the direction the light travels. OpenGL's directional position
                // points towards the light, hence the sign, and w = 0 makes the light directional.
                const float towards[4] = {-l.Direction.x, -l.Direction.y, -l.Direction.z, 0.f};
                glLightfv(id, GL_POSITION, towards);
                // A cutoff of 180 turns off the spot cone, and the attenuation is reset to none.
                glLightf(id, GL_SPOT_CUTOFF, 180.f);
                glLightf(id, GL_CONSTANT_ATTENUATION, 1.f);
                glLightf(id, GL_LINEAR_ATTENUATION, 0.f);
                glLightf(id, GL_QUADRATIC_ATTENUATION, 0.f);
                continue;
            }
            const float position[4] = {l.Position.x, l.Position.y, l.Position.z, 1.f};
            glLightfv(id, GL_POSITION, position);
            const bool noAttenuation =
                l.Attenuation0 == 0.f && l.Attenuation1 == 0.f && l.Attenuation2 == 0.f;
            glLightf(id, GL_CONSTANT_ATTENUATION, noAttenuation ? 1.f : l.Attenuation0);
            glLightf(id, GL_LINEAR_ATTENUATION, l.Attenuation1);
            glLightf(id, GL_QUADRATIC_ATTENUATION, l.Attenuation2);
            if (l.Type == D3DLIGHT_SPOT)
            {
                const float direction[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
                glLightfv(id, GL_SPOT_DIRECTION, direction);
                // Phi is the whole outer cone in radians. OpenGL wants half that angle in degrees,
                // up to 90, and 57.29578 is degrees per radian. A Phi of 1.0 gives a cutoff of
                // about 28.6.
                glLightf(id, GL_SPOT_CUTOFF, std::clamp(l.Phi * 0.5f * 57.29578f, 0.f, 90.f));
                glLightf(id, GL_SPOT_EXPONENT, std::clamp(l.Falloff, 0.f, 128.f));
            }
            else
                glLightf(id, GL_SPOT_CUTOFF, 180.f);
        }
        float ambient[4];
        ToFloats(m_rs[D3DRS_AMBIENT], ambient);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, m_rs[D3DRS_LOCALVIEWER] ? GL_TRUE : GL_FALSE);
        // The specular part is added after texturing, as the colour sum does for unlit draws.
        glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
        m_lightsDirty = false;
    }
    // Material colours the vertex's diffuse colour stands for (OpenGL follows one colour, or ambient and
    // diffuse together).
    GLenum tracked = 0;
    if (m_rs[D3DRS_COLORVERTEX] && layout.diffuse >= 0)
    {
        const bool diffuse = m_rs[D3DRS_DIFFUSEMATERIALSOURCE] == D3DMCS_COLOR1;
        const bool ambient = m_rs[D3DRS_AMBIENTMATERIALSOURCE] == D3DMCS_COLOR1;
        const bool emissive = m_rs[D3DRS_EMISSIVEMATERIALSOURCE] == D3DMCS_COLOR1;
        const bool specular =
            m_rs[D3DRS_SPECULARMATERIALSOURCE] == D3DMCS_COLOR1 && m_rs[D3DRS_SPECULARENABLE];
        // Only one property, or ambient and diffuse together, can follow the vertex colour.
        // Emissive and specular follow only when neither diffuse nor ambient does. With diffuse
        // and emissive both from COLOR1, only diffuse follows and emissive comes from the
        // material.
        tracked = diffuse && ambient ? GL_AMBIENT_AND_DIFFUSE
                  : diffuse          ? GL_DIFFUSE
                  : ambient          ? GL_AMBIENT
                  : emissive         ? GL_EMISSION
                  : specular         ? GL_SPECULAR
                                     : 0;
    }
    if (tracked != m_colorMaterial)
    {
        if (tracked)
        {
            glColorMaterial(GL_FRONT_AND_BACK, tracked);
            glEnable(GL_COLOR_MATERIAL);
        }
        else
            glDisable(GL_COLOR_MATERIAL);
        // Following a colour overwrote the material.
        m_materialDirty = true;
        m_colorMaterial = tracked;
    }
    if (m_materialDirty)
    {
        float color[4];
        ToFloats(m_material.Ambient, color);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, color);
        ToFloats(m_material.Diffuse, color);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, color);
        ToFloats(m_material.Emissive, color);
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, color);
        const float black[4] = {0.f, 0.f, 0.f, 1.f};
        ToFloats(m_material.Specular, color);
        // The specular material is black while specular is disabled, so lighting adds no
        // highlight.
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, m_rs[D3DRS_SPECULARENABLE] ? color : black);
        // OpenGL accepts shininess only in [0, 128].
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(m_material.Power, 0.f, 128.f));
        m_materialDirty = false;
    }
}

void Device::FlushFog(const VertexLayout&, int source)
{
    const bool on = source != kFogOff;
    if (static_cast<int>(on) != m_glFog)
    {
        on ? glEnable(GL_FOG) : glDisable(GL_FOG);
        m_glFog = on;
    }
    // Fog is configured again only when a fog state changed or the source changed since the last
    // setup.
    if (!on || (!m_fogDirty && source == m_fogSource))
        return;
    float color[4];
    ToFloats(m_rs[D3DRS_FOGCOLOR], color);
    glFogfv(GL_FOG_COLOR, color);
    if (source == kFogSpecular)
    {
        // A linear ramp from 1 to 0 passes the coordinate through as the factor.
        glFogi(GL_FOG_MODE, GL_LINEAR);
        // The linear factor is (end - c) / (end - start), which is c when start is 1 and end is 0.
        // A specular alpha of 0.25 gives a factor of 0.25.
        glFogf(GL_FOG_START, 1.f);
        glFogf(GL_FOG_END, 0.f);
        glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
    }
    else
    {
        const DWORD table = m_rs[D3DRS_FOGTABLEMODE];
        // The table mode takes precedence over the vertex mode.
        glFogi(GL_FOG_MODE, FogMode(table != D3DFOG_NONE ? table : m_rs[D3DRS_FOGVERTEXMODE]));
        glFogf(GL_FOG_START, AsFloat(m_rs[D3DRS_FOGSTART]));
        glFogf(GL_FOG_END, AsFloat(m_rs[D3DRS_FOGEND]));
        glFogf(GL_FOG_DENSITY, AsFloat(m_rs[D3DRS_FOGDENSITY]));
        // W fog reads the per-vertex w that Render puts in the fog coordinates. Depth fog reads
        // the fragment's depth.
        glFogi(GL_FOG_COORD_SRC, source == kFogW ? GL_FOG_COORD : GL_FRAGMENT_DEPTH);
    }
    m_fogDirty = false;
    m_fogSource = source;
}

// Sets the combiners of the active unit, so the caller must have made the unit active. A colour
// operation of DISABLE never reaches this, because FlushStages skips disabled units.
void Device::SetupCombiner(DWORD unit)
{
    const DWORD* s = m_tss[unit];
    float factor[4];
    ToFloats(m_rs[D3DRS_TEXTUREFACTOR], factor);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, factor);
    ConfigureCombiner(false, s[D3DTSS_COLOROP], s[D3DTSS_COLORARG0], s[D3DTSS_COLORARG1],
                      s[D3DTSS_COLORARG2]);
    // A disabled alpha operation passes the previous stage's alpha through unchanged.
    if (s[D3DTSS_ALPHAOP] == D3DTOP_DISABLE)
        ConfigureCombiner(true, D3DTOP_SELECTARG1, 0, D3DTA_CURRENT, 0);
    else
        ConfigureCombiner(true, s[D3DTSS_ALPHAOP], s[D3DTSS_ALPHAARG0], s[D3DTSS_ALPHAARG1],
                          s[D3DTSS_ALPHAARG2]);
}

void Device::FlushStages(const VertexLayout& layout, const BYTE* vertices, UINT stride)
{
    // A stage is on only while every stage before it is on. With stage 1 disabled, stages 2 and
    // above stay off whatever their operations are.
    bool previous = true;
    for (DWORD unit = 0; unit < kGlStages; ++unit)
    {
        const DWORD* s = m_tss[unit];
        const bool on = previous && s[D3DTSS_COLOROP] != D3DTOP_DISABLE;
        previous = on;
        const int array = kTexCoordArray0 + static_cast<int>(unit);
        if (on != m_unitEnabled[unit])
        {
            ActiveUnit(unit);
            on ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
            m_unitEnabled[unit] = on;
        }
        if (!on)
        {
            EnableArray(array, false);
            continue;
        }
        Texture* texture = m_textures[unit];
        // With no texture, or a texture without an OpenGL name, the unit samples m_white, so
        // texture arguments read white.
        const GLuint name = texture && texture->Name() ? texture->Name() : m_white;
        if (m_boundTexture[unit] != name)
        {
            ActiveUnit(unit);
            glBindTexture(GL_TEXTURE_2D, name);
            m_boundTexture[unit] = name;
        }
        // Sampling parameters belong to the texture object and are shared by every unit it is
        // bound to. texture->applied remembers what was last sent, and only the parameters that
        // differ are sent again.
        if (name != m_white)
        {
            SamplerParams p;
            p.wrapS = WrapMode(s[D3DTSS_ADDRESSU]);
            p.wrapT = WrapMode(s[D3DTSS_ADDRESSV]);
            // Every filter other than point and none, anisotropic included, is drawn as linear.
            const bool magLinear =
                s[D3DTSS_MAGFILTER] != D3DTEXF_POINT && s[D3DTSS_MAGFILTER] != D3DTEXF_NONE;
            const bool minLinear =
                s[D3DTSS_MINFILTER] != D3DTEXF_POINT && s[D3DTSS_MINFILTER] != D3DTEXF_NONE;
            p.magFilter = magLinear ? GL_LINEAR : GL_NEAREST;
            switch (s[D3DTSS_MIPFILTER])
            {
            case D3DTEXF_NONE:
                p.minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
                break;
            case D3DTEXF_POINT:
                p.minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
                break;
            default:
                p.minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
                break;
            }
            // The level is clamped to the texture's last level. A MAXMIPLEVEL of 5 on a 3-level
            // texture gives 2.
            p.baseLevel = static_cast<GLint>(std::min<DWORD>(s[D3DTSS_MAXMIPLEVEL], texture->Levels() - 1));
            p.lodBias = AsFloat(s[D3DTSS_MIPMAPLODBIAS]);
            p.border = s[D3DTSS_BORDERCOLOR];
            SamplerParams& a = texture->applied;
            if (!(p == a))
            {
                ActiveUnit(unit);
                if (p.wrapS != a.wrapS)
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, p.wrapS);
                if (p.wrapT != a.wrapT)
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, p.wrapT);
                if (p.magFilter != a.magFilter)
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, p.magFilter);
                if (p.minFilter != a.minFilter)
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, p.minFilter);
                if (p.baseLevel != a.baseLevel)
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, p.baseLevel);
                if (p.lodBias != a.lodBias)
                    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, p.lodBias);
                if (p.border != a.border)
                {
                    float border[4];
                    ToFloats(p.border, border);
                    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
                }
                a = p;
            }
        }
        // The stage's combiner setup is redone only when its stage states or the texture factor
        // changed.
        if (m_stageDirty[unit])
        {
            ActiveUnit(unit);
            SetupCombiner(unit);
            m_stageDirty[unit] = false;
        }
        // Only the low 16 bits name the coordinate set; the high bits are ignored.
        const DWORD set = s[D3DTSS_TEXCOORDINDEX] & 0xFFFF;
        // A set the vertex format lacks leaves the array off, so the unit reads the (0, 0, 0, 1)
        // that EnableArray set.
        const bool coordinates = set < layout.texCount;
        if (m_textureTransformDirty[unit])
        {
            ActiveUnit(unit);
            glMatrixMode(GL_TEXTURE);
            const DWORD flags = s[D3DTSS_TEXTURETRANSFORMFLAGS];
            if ((flags & 0xFF) == D3DTTFF_DISABLE)
                glLoadIdentity();
            else
            {
                // Direct3D extends (u, v) with a 1 in the third place, OpenGL with a 1 in the fourth.
                float m[16];
                std::memcpy(m, &m_transforms[kTexture0 + unit].m[0][0], sizeof m);
                // For two coordinates, Direct3D's translation is in the third row, elements 8 to
                // 11. Swapping that row with the fourth puts it where OpenGL applies the
                // coordinate's 1.
                if (!coordinates || layout.texSize[set] <= 2)
                    for (int c = 0; c < 4; ++c)
                        std::swap(m[8 + c], m[12 + c]);
                // Without projection, the q output is forced to the input's fourth component,
                // which is 1, so OpenGL's divide by q changes nothing.
                if (!(flags & D3DTTFF_PROJECTED))
                    for (int c = 0; c < 4; ++c)
                        m[4 * c + 3] = c == 3 ? 1.f : 0.f;
                else if ((flags & 0xFF) == D3DTTFF_COUNT3)
                    for (int c = 0; c < 4; ++c)
                        std::swap(m[4 * c + 2], m[4 * c + 3]);
                glLoadMatrixf(m);
            }
            glMatrixMode(GL_MODELVIEW);
            // The coordinate-set size the matrix was made for may change with the vertex format.
            m_textureTransformDirty[unit] = (flags & 0xFF) != D3DTTFF_DISABLE;
        }
        EnableArray(array, coordinates);
        if (coordinates)
        {
            // glTexCoordPointer acts on the client unit. EnableArray selects it only when the
            // array's state changes, so it is selected here every time.
            m_gl.ClientActiveTexture(GL_TEXTURE0 + unit);
            glTexCoordPointer(layout.texSize[set], GL_FLOAT, static_cast<GLsizei>(stride),
                              vertices + layout.texOffset[set]);
        }
    }
}

} // namespace platform::d3d
