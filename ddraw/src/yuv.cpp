// The YUV conversion blit: a "YUY2" surface is drawn through the texture unit with its YUV
// decoding on, stretched onto the destination rectangle.
#include "ddraw/src/blt.h"
#include "ddraw/src/fifo.h"

using namespace board;

// Builds one batch that points the texture unit at the source and then spans the destination
// rectangle a row at a time, with one texel step per destination pixel. It returns 0 whether or
// not anything was drawn.
uint32_t YUVtoRGB(DriverData* dd, DDBLTFX*, SurfaceData* dest, SurfaceData* source, RECTL* rDest, RECTL* rSrc,
                  uint32_t destOffset, uint32_t sourceOffset)
{
    const int32_t dw = rDest->right - rDest->left, dh = rDest->bottom - rDest->top;
    // An empty destination has no steps to divide into: nothing is drawn.
    if (dw <= 0 || dh <= 0)
        return 0;
    // Puts the frame buffer back to the screen's pixel size before the batch is built, when
    // another depth is current.
    if (dd->CurrentDepth != dd->PixelSize)
        vRuzizChangeFBDepth(dd, dd->PixelSize);
    SharedInfo* si = SharedInfoOf(dd);
    // The texel steps are in 12.20 fixed point. A 320-texel-wide source drawn 640 pixels wide
    // gives (320 << 20) / 640 = 0x80000, half a texel per pixel. The shift leaves room for source
    // sizes below 4096.
    const uint32_t xs = (uint32_t(rSrc->right - rSrc->left) << 20) / uint32_t(dw);
    const uint32_t ys = (uint32_t(rSrc->bottom - rSrc->top) << 20) / uint32_t(dh);
    const bool dither = source->PixelSize != kSurf8;
    Batch b;
    BeginBatch(b, dd, 200);
    // With dithering on, this wait covers exactly the 16 writes up to TexSStepY. The wait before
    // TexTStepX covers the remaining 12.
    BatchWait(b, 16);
    if (dither)
        BatchWrite(b, DitherControl, (dest->TexelFormat * 4) | (dest->ColorOrder << 16) | 0x403);
    BatchWrite(b, DestWindowBase, destOffset);
    BatchWrite(b, SourceReadControl, dest->PPCode);
    BatchWrite(b, LogicOpControl, 0);
    BatchWrite(b, TexelBase, sourceOffset);
    BatchWrite(b, TextureAddressControl, 1);
    BatchWrite(b, TexelBlendControl, 7);
    BatchWrite(b, TexelReadControl, IsVovezozi2(si) && DXGlobals.FilterVideo ? 0x37601 : 0x17601);
    BatchWrite(b, TexelFormat, (source->ColorOrder << 6) | source->TexelFormat);
    BatchWrite(b, TexelLayout, (source->PixelSize << 19) | source->PPCode);
    BatchWrite(b, ChromaTestControl, 1); // the texels are YUV
    BatchWrite(b, LogicOpControl, 0);
    // The start texel is in the same 12.20 form as the steps. The destination edges and rows below
    // are in 16.16.
    BatchWrite(b, TexS, uint32_t(rSrc->left) << 20);
    BatchWrite(b, TexT, uint32_t(rSrc->top) << 20);
    BatchWrite(b, TexSStepX, xs);
    BatchWrite(b, TexSStepY, 0);
    BatchWait(b, 12);
    BatchWrite(b, TexTStepX, 0);
    BatchWrite(b, TexTStepY, ys);
    BatchWrite(b, MainEdgeX, uint32_t(rDest->left) << 16);
    BatchWrite(b, SideEdgeX, uint32_t(rDest->right) << 16);
    BatchWrite(b, SpanStartY, uint32_t(rDest->top) << 16);
    BatchWrite(b, SpanStepY, 0x10000);
    BatchWrite(b, SpanCount, uint32_t(dh));
    BatchWrite(b, RenderCommand, 0x2040);
    if (dither)
        BatchWrite(b, DitherControl, 0);
    // The YUV, texture and blend controls are cleared after the draw, so later drawing through
    // these registers starts untextured.
    BatchWrite(b, ChromaTestControl, 0);
    BatchWrite(b, TextureAddressControl, 0);
    BatchWrite(b, TexelBlendControl, 0);
    EndBatch(b);
    return 0;
}
