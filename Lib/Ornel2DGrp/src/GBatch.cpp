// Sprite batches: consecutive pieces that share a texture page and drawing state are drawn with one
// DrawPrimitive from the vertex buffer the objects wrote in the first pass.
#include "Orn2DGrp/CGTexObj.h"

#include "GInternal.h"

namespace {

// Used both as the stream stride and to turn the buffer size into a vertex count in
// WriteOwnVertices.
constexpr UINT kVertexStride = sizeof(tagVSprite);

// Two null pieces count as one page (an untextured batch); a null piece and a real one differ.
bool SamePage(const CGTexPiece* a, const CGTexPiece* b)
{
    if (!a || !b)
        return a == b;
    return a->GetPage() == b->GetPage();
}

// Vertex ranges are not compared, only the page and the drawing state.
bool SameState(const tagGBatch& a, const tagGBatch& b)
{
    return SamePage(a.lpFirstPiece, b.lpFirstPiece) && a.primitiveType == b.primitiveType &&
           a.dwAdditive == b.dwAdditive && a.dwColorOp == b.dwColorOp && a.dwColorArg1 == b.dwColorArg1 &&
           a.dwColorArg2 == b.dwColorArg2 && a.dwAlphaOp == b.dwAlphaOp && a.dwAlphaArg1 == b.dwAlphaArg1 &&
           a.dwAlphaArg2 == b.dwAlphaArg2;
}

// Whether an object of `type` may continue the current batch. Strips and fans go on from their last
// vertices, so two objects of them in one draw would be joined; a list may go on only when the batch's
// vertices pair up exactly, or a left-over vertex would be drawn with the next object's first.
bool CanContinue(const tagGBatch& batch, D3DPRIMITIVETYPE type)
{
    // Example: a triangle-list batch with 2 primitives and 6 vertices may take a list, while one
    // with 7 vertices may not. A strip or a fan only ever goes on from an empty batch.
    const UINT vertices = batch.uNextVertex - batch.uStartVertex;
    switch (type)
    {
    case D3DPT_POINTLIST:
        return vertices == batch.uPrimitiveCount;
    case D3DPT_LINELIST:
        return vertices == 2 * batch.uPrimitiveCount;
    case D3DPT_TRIANGLELIST:
        return vertices == 3 * batch.uPrimitiveCount;
    default:
        return vertices == 0;
    }
}

} // namespace

// Records the drawing state the batches start from. 0xFFFFFFFF means no block, and it stays so
// when there is no device or recording fails. Clamp addressing is used where the device supports
// it, wrap otherwise.
void CGTexObj::RecordStateBlock()
{
    ms_dwStateBlock = 0xFFFFFFFF;
    IDirect3DDevice8* d = ms_lpDevice;
    if (!d)
        return;
    D3DCAPS8 caps{};
    d->GetDeviceCaps(&caps);
    if (FAILED(d->BeginStateBlock()))
        return;
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    d->SetRenderState(D3DRS_ALPHAREF, 0);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    d->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetRenderState(D3DRS_CLIPPING, TRUE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    const DWORD address =
        (caps.TextureAddressCaps & D3DPTADDRESSCAPS_CLAMP) ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP;
    d->SetTextureStageState(0, D3DTSS_ADDRESSU, address);
    d->SetTextureStageState(0, D3DTSS_ADDRESSV, address);
    d->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    d->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    d->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_NONE);
    d->SetTextureStageState(0, D3DTSS_MAXMIPLEVEL, 0);
    d->SetTextureStageState(0, D3DTSS_MIPMAPLODBIAS, 0);
    DWORD token = 0xFFFFFFFF;
    if (SUCCEEDED(d->EndStateBlock(&token)))
        ms_dwStateBlock = token;
}

void CGTexObj::DeleteStateBlock()
{
    if (ms_lpDevice && ms_dwStateBlock != 0xFFFFFFFF)
        ms_lpDevice->DeleteStateBlock(ms_dwStateBlock);
    ms_dwStateBlock = 0xFFFFFFFF;
}

// Only the call that brings the nest count to 0 applies the state block and resets the batch;
// nested calls return at once. The reset batch holds no piece, zero counts and the same modulate
// stages as the state block, so Draw's comparisons start from the device's real state.
ErrorCode CGTexObj::BeginBatch()
{
    if (!ms_lpDevice || !ms_lpBatch)
        return g2d::kErrNotReady;
    if (InterlockedIncrement(&ms_lBatchNest) != 0)
        return 0;
    if (ms_dwStateBlock != 0xFFFFFFFF)
        ms_lpDevice->ApplyStateBlock(ms_dwStateBlock);
    ms_lpDevice->SetVertexShader(GOBJ_SPRITE_FVF);
    *ms_lpBatch = tagGBatch{nullptr,
                            D3DPT_TRIANGLELIST,
                            0,
                            0,
                            0,
                            0,
                            D3DTOP_MODULATE,
                            D3DTA_TEXTURE,
                            D3DTA_DIFFUSE,
                            D3DTOP_MODULATE,
                            D3DTA_TEXTURE,
                            D3DTA_DIFFUSE};
    return 0;
}

// Only the outermost call unbinds the stream and the texture and clears the batch. It does not
// draw, so the pending batch must be flushed first, as RenderAlone does.
void CGTexObj::EndBatch()
{
    if (InterlockedDecrement(&ms_lBatchNest) != -1)
        return;
    if (ms_lpDevice)
    {
        ms_lpDevice->SetStreamSource(0, nullptr, 0);
        ms_lpDevice->SetTexture(0, nullptr);
    }
    if (ms_lpBatch)
        *ms_lpBatch = tagGBatch{};
}

// Draws the pending primitives from uStartVertex with the first piece's texture, or with none for
// an untextured batch. It leaves the counts alone; Draw restarts the batch after calling it.
ErrorCode CGTexObj::FlushBatch()
{
    if (!ms_lpDevice || !ms_lpBatch)
        return g2d::kErrNotReady;
    tagGBatch& b = *ms_lpBatch;
    if (b.lpFirstPiece)
    {
        if (const ErrorCode error = b.lpFirstPiece->SetTexture())
            return error;
    }
    else
    {
        if (b.uPrimitiveCount == 0)
            return 0;
        ms_lpDevice->SetTexture(0, nullptr);
    }
    if (b.uPrimitiveCount == 0)
        return 0;
    if (FAILED(ms_lpDevice->DrawPrimitive(b.primitiveType, b.uStartVertex, b.uPrimitiveCount)))
        return g2d::kErrInvalid;
    return 0;
}

// Queues rather than draws. A hidden or unloaded object adds nothing, and neither does one without
// pieces unless it has NOPIECES.
ErrorCode CGTexObj::Draw()
{
    if (Is(GOBJ_STATE_HIDDEN) || !Is(GOBJ_STATE_LOADED))
        return 0;
    if (m_pieces.empty() && !Is(GOBJ_STATE_NOPIECES))
        return 0;
    if (!ms_lpDevice || !ms_lpBatch)
        return g2d::kErrNotReady;
    tagGBatch& current = *ms_lpBatch;
    tagGBatch candidate = current;
    candidate.lpFirstPiece = m_pieces.empty() ? nullptr : m_pieces.front();
    candidate.primitiveType = GetPrimitiveType();
    candidate.dwAdditive = m_dwState & GOBJ_STATE_ADDITIVE;
    candidate.dwColorOp = m_dwColorOp;
    candidate.dwColorArg1 = m_dwColorArg1;
    candidate.dwColorArg2 = m_dwColorArg2;
    candidate.dwAlphaOp = m_dwAlphaOp;
    candidate.dwAlphaArg1 = m_dwAlphaArg1;
    candidate.dwAlphaArg2 = m_dwAlphaArg2;
    // A change of page or state, or a primitive type that cannot go on, ends the current batch.
    // Afterwards only the states that differ are sent to the device.
    if (!SameState(candidate, current) || !CanContinue(current, candidate.primitiveType))
    {
        FlushBatch();
        // Additive objects blend with ONE instead of INVSRCALPHA.
        if (candidate.dwAdditive != current.dwAdditive)
            ms_lpDevice->SetRenderState(D3DRS_DESTBLEND,
                                        candidate.dwAdditive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
        const struct
        {
            D3DTEXTURESTAGESTATETYPE state;
            DWORD tagGBatch::*field;
        } stages[6] = {
            {D3DTSS_COLOROP, &tagGBatch::dwColorOp},     {D3DTSS_COLORARG1, &tagGBatch::dwColorArg1},
            {D3DTSS_COLORARG2, &tagGBatch::dwColorArg2}, {D3DTSS_ALPHAOP, &tagGBatch::dwAlphaOp},
            {D3DTSS_ALPHAARG1, &tagGBatch::dwAlphaArg1}, {D3DTSS_ALPHAARG2, &tagGBatch::dwAlphaArg2}};
        for (const auto& stage : stages)
            if (candidate.*stage.field != current.*stage.field)
                ms_lpDevice->SetTextureStageState(0, stage.state, candidate.*stage.field);
        current = candidate;
        // The new batch starts where the last vertices ended, since the vertex buffer holds the
        // objects in drawing order.
        current.uStartVertex = current.uNextVertex;
        current.uPrimitiveCount = 0;
    }
    // Every piece adds the same counts: with 6 vertices and 2 primitives, three pieces on one page
    // add 18 vertices and 6 primitives.
    current.uNextVertex += GetVertexCount();
    current.uPrimitiveCount += GetPrimitiveCount();
    for (size_t i = 1; i < m_pieces.size(); ++i)
    {
        CGTexPiece* piece = m_pieces[i];
        // A piece on another page draws what is queued and starts a new batch at the current
        // vertex.
        if (!SamePage(piece, current.lpFirstPiece))
        {
            FlushBatch();
            current.lpFirstPiece = piece;
            current.uStartVertex = current.uNextVertex;
            current.uPrimitiveCount = 0;
        }
        current.uNextVertex += GetVertexCount();
        current.uPrimitiveCount += GetPrimitiveCount();
    }
    return 0;
}

// Wraps one object in its own begin, flush and end on the given buffer. Draw's result is ignored,
// and the flush's result is returned.
ErrorCode CGTexObj::RenderAlone(IDirect3DVertexBuffer8* buffer)
{
    if (Is(GOBJ_STATE_HIDDEN) || !Is(GOBJ_STATE_LOADED) || !ms_lpDevice || !buffer)
        return 0;
    if (const ErrorCode error = BeginBatch())
        return error;
    ms_lpDevice->SetStreamSource(0, buffer, kVertexStride);
    Draw();
    const ErrorCode error = FlushBatch();
    EndBatch();
    return error;
}

// Returns 0 when there is no buffer, when the buffer holds fewer than the frame's vertices (Size /
// stride), or when it cannot be locked. Otherwise it returns what WriteVertices wrote.
UINT CGTexObj::WriteOwnVertices(IDirect3DVertexBuffer8* buffer)
{
    if (!buffer)
        return 0;
    D3DVERTEXBUFFER_DESC desc{};
    if (FAILED(buffer->GetDesc(&desc)) || GetFrameVertexCount() > desc.Size / kVertexStride)
        return 0;
    BYTE* data = nullptr;
    if (FAILED(buffer->Lock(0, 0, &data, 0)) || !data)
        return 0;
    const UINT written = WriteVertices(reinterpret_cast<tagVSprite*>(data));
    buffer->Unlock();
    return written;
}
