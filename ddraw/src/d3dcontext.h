// A Direct3D context: its record, its command stream (DMA sub-buffers with a growing flush
// threshold, or the FIFO window), the chip's initial state, the render-target registers, and the
// create, destroy and scene entry points.
#pragma once

#include <cstdint>

#include "ddraw/src/entries.h"
#include "ddraw/src/fifo.h"
#include "ddraw/src/surface.h"
#include "platform/ddk/d3dhal.h"

constexpr uint32_t kRenderContextMagic = 0xD3D00100;
constexpr uint32_t kContextSubBuffers = 32;
constexpr uint32_t kTextureBuckets = 256;
constexpr uint32_t kTextureMagic = 0xD3D10100;
constexpr uint32_t kTextureInvalidated = 0xD3D10000;

// Render flags: the features the current state asks for; they select the rasteriser.
enum RenderFlag : uint32_t {
    kRenderGouraud = 0x1,
    kRenderZBuffer = 0x2,
    kRenderSpecular = 0x4,
    kRenderFog = 0x8,
    kRenderPerspective = 0x10,
    kRenderTextured = 0x20,
    kRenderAlphaBlend = 0x40,
    kRenderMono = 0x80,
    kRenderWrapU = 0x100,
    kRenderWrapV = 0x200,
    kRenderStippledAlpha = 0x400,
    kRenderZWrite = 0x800,
    kRenderLastPixel = 0x1000,
    kRenderKeyAlpha = 0x2000, // RUZIZ MX: the texture colour key works through alpha
    kRenderMipmap = 0x4000,
};
inline constexpr FlagName kRenderFlagNames[] = {
    {kRenderGouraud, "GOURAUD"},   {kRenderZBuffer, "ZBUFFER"},       {kRenderSpecular, "SPECULAR"},
    {kRenderFog, "FOG"},           {kRenderPerspective, "PERSPECTIVE"}, {kRenderTextured, "TEXTURED"},
    {kRenderAlphaBlend, "ALPHABLEND"}, {kRenderMono, "MONO"},         {kRenderWrapU, "WRAPU"},
    {kRenderWrapV, "WRAPV"},       {kRenderStippledAlpha, "STIPPLEDALPHA"}, {kRenderZWrite, "ZWRITE"},
    {kRenderLastPixel, "LASTPIXEL"}, {kRenderKeyAlpha, "KEYALPHA"},   {kRenderMipmap, "MIPMAP"},
};
// Bits of renderCommandBase that every primitive's render command carries.
enum RenderCommandBit : uint32_t { kCommandAreaStipple = 0x1, kCommandTexture = 0x2000, kCommandFog = 0x4000 };
// Dirty bits handled by the deferred state handler.
enum DirtyBit : uint32_t {
    kDirtyRenderers = 0x1,
    kDirtyBlend = 0x2,
    kDirtyDepth = 0x4,
    kDirtyTexture = 0x8,
    kDirtyTarget = 0x10,
};

// The register shadows of a context, in the order the context keeps them.
struct RegisterShadows {
    uint32_t DepthReadControl;
    uint32_t Tag111And119;
    uint32_t DepthWriteControl;
    uint32_t SourceReadControl;
    uint32_t DestWriteControl;
    uint32_t DitherControl;
    uint32_t ShadingControl;
    uint32_t DepthTestControl;
    uint32_t Tag131;
    uint32_t WindowControl;
    uint32_t Tag100;
    uint32_t BlendControl;
    uint32_t BlendControlKeyed;  // MX, while a texture colour key is active
    uint32_t Tag100Keyed;        // MX, while a texture colour key is active
    uint32_t FogControl;
    uint32_t SetupUnitMode;
    uint32_t TexelBlendControl;
    uint32_t TextureAddressControlRuziz;
    uint32_t TextureReadControlTX;
    uint32_t TextureFormatControlTX;
    uint32_t Tag09C;
    uint32_t Tag1E3;
    uint32_t ChromaTestControl;
    uint32_t TextureAddressControlVovezozi;
    uint32_t TexelReadControl;
    uint32_t TexelFormat;
    uint32_t TexelLayout;
};

struct RenderContext;
struct TextureRecord;
struct D3DINSTRUCTION;
struct D3DTLVERTEX;

// A rasteriser: draws one instruction's primitives into the context's stream.
using Renderer = void (*)(RenderContext* ctx, const D3DINSTRUCTION* instruction, D3DTLVERTEX* vertices,
                          const void* primitives);
// The deferred stage of a family: re-sends the register groups the dirty bits name.
using DirtyStateHandler = void (*)(DriverData* display, RenderContext* ctx);
// The immediate stage of a family: applies `count` state records.
using StateProcessor = HRESULT (*)(RenderContext* ctx, uint32_t count, const D3DSTATE* states);

constexpr uint32_t kTextureLevels = 12;

// One mip level of a texture as the texture unit is given it.
struct TextureLevel {
    uint32_t Log2Width, Log2Height; // rounded up
    float ScaleWidth, ScaleHeight;  // size / 2048
    uint32_t PP0, PP1, PP2;         // pitch codes
    uint32_t TexelOffset;           // in texels (RUZIZ: local-buffer words); bit 30: AGP memory
};

enum TextureMemory : uint32_t { kTextureLocal = 0, kTextureSystem = 1, kTextureAgp = 2 };

// One texture handle of a context, chained in its hash bucket.
struct TextureRecord {
    uint32_t Magic;
    DDRAWI_DDRAWSURFACE_LCL* Surface;
    uint32_t Owner; // handle of the context that created it
    uint16_t Width, Height;
    float Area;
    uint32_t MemoryKind; // TextureMemory
    uint32_t Mipmapped;
    TextureLevel Levels[kTextureLevels];
    SurfaceData SurfaceCopy; // Word12, Word13: log2 width and height of the top level
    uint32_t LevelCount;     // may exceed the levels recorded
    uint32_t Handle;
    TextureRecord* Next;
    TextureRecord* Previous;
};

// Lives in a memory-service block, viewed in place; only this library reads it, so its
// routine slots are host pointers. Other parties name it by the block's bus address.
struct RenderContext {
    uint32_t Magic;
    uint32_t MemHandle, MemAddress;
    uint32_t TransferMode; // kTransferDma or kTransferFifo
    uint32_t DmaBuffer;
    board::SubBuffer SubBuffers[kContextSubBuffers];
    uint32_t SubBufferCount;
    uint32_t CurrentSubBuffer;
    uint32_t FlushThreshold; // words of the current sub-buffer that may fill before it goes
    uint32_t SubBufferDwords;
    uint32_t WritePointer;
    uint32_t BlendModeOut;
    uint32_t RenderFlags;
    uint32_t FillMode;
    uint32_t FogColour;
    RegisterShadows Shadow;
    uint32_t Handle;
    DDRAWI_DDRAWSURFACE_LCL* RenderTarget;
    DDRAWI_DDRAWSURFACE_LCL* ZBuffer;
    Renderer RenderTriangle, RenderLine, RenderPoint;
    SendBufferRoutine SubmitDma;
    uint32_t PPCode0, PPCode1, PPCode2;
    uint32_t BytesPerPixel;
    uint32_t ZVisibleMode;
    uint32_t DisconnectMode; // 1: FIFO disconnect is on, FIFO-space waits are skipped
    uint32_t UseSetupUnit;
    uint32_t KeepDmaBuffer;
    uint32_t HwContext;
    DirtyStateHandler HandleDirtyState;
    StateProcessor ProcessStates;
    DriverData* Display;
    uint32_t StippleEnable;
    uint32_t SpecularEnable;
    uint32_t DitherEnable;
    uint32_t ChromaKeyActive;
    uint32_t ForceCopyMode;
    uint32_t TextureUsable;
    uint32_t RenderCommandBase;
    uint32_t RenderStates[256];
    uint32_t Dirty;
    uint8_t StipplePattern[8];
    uint32_t MagFilterLinear, MinFilterLinear;
    uint32_t CullMode;
    uint32_t CullSignA, CullSignB;
    uint32_t BlendSpecial;
    uint32_t OverrideMask[8];
    float TexWidth, TexHeight;
    float TexScaleT, TexScaleS;
    int32_t TexRebaseS;
    float TexLimitS;
    int32_t TexRebaseT;
    float TexLimitT;
    uint32_t TextureHandle;
    TextureRecord* Texture;
    uint32_t TargetOffset;
    uint32_t ZOffset; // VOVEZOZI family: frame-buffer halfwords; RUZIZ: local-buffer words
    uint32_t ProcessId;
    uint32_t StippleIndex;
    uint32_t DisplayGeneration;
    TextureRecord* TextureBuckets[kTextureBuckets];
    uint32_t LastTextureHandle;
    // Which routines of the renderer table the triangle and line slots hold, so that traces
    // and reports can name them while several names still share a stand-in routine.
    uint32_t TriangleRoutine, LineRoutine;
};

// The live context of a handle, or nullptr (0, out of range, freed, or not a context).
RenderContext* ContextOfHandle(uint32_t handle);
// The live context whose record block lies at `memAddress`, or nullptr.
RenderContext* ContextAtAddress(uint32_t memAddress);

// The context's stream for batches: reserving makes room by the context's own rule.
StreamFields ContextStream(RenderContext* ctx);
// Makes room for `bytes` at the write pointer: submits the sub-buffer (DMA) or goes back to the
// window start (FIFO) once the flush threshold would be passed.
void ReserveContextStream(DriverData* dd, RenderContext* ctx, uint32_t bytes);
// FIFO mode: makes the context's hardware context the loaded one, restoring the registers a
// VOVEZOZI loses to other clients.
void ClaimChip(RenderContext* ctx);
// Words of the current sub-buffer written after its header; 0 in FIFO mode.
uint32_t PendingWords(const RenderContext* ctx);
// Pushes a DMA context's pending commands to the chip by a direct transfer (the context's
// hardware context loaded) and starts the sub-buffer again; false when the chip did not answer.
bool PushPendingCommands(DriverData* dd, RenderContext* ctx);

// Direct3D HAL entry points.
uint32_t CreateDirect3DContext(D3DHAL_CONTEXTCREATEDATA* data);
uint32_t DeleteDirect3DContext(D3DHAL_CONTEXTDESTROYDATA* data);
uint32_t DeleteBadProcess(D3DHAL_CONTEXTDESTROYALLDATA* data);
uint32_t SceneCapture(D3DHAL_SCENECAPTUREDATA* data);

void SetupContext(RenderContext* ctx);
void CleanDirect3DContext(RenderContext* ctx);
void FlipSurfaces(DriverData* display, RenderContext* ctx);
void SetupVovezoziTargetData(RenderContext* ctx, DDRAWI_DDRAWSURFACE_LCL* target, DDRAWI_DDRAWSURFACE_LCL* zBuffer);
void SetupRuzizTargetData(RenderContext* ctx, DDRAWI_DDRAWSURFACE_LCL* target, DDRAWI_DDRAWSURFACE_LCL* zBuffer);
void __RuzizDisableUnits(RenderContext* ctx);
void SetupCommonContext(RenderContext* ctx);
void SetupVovezoziContext(RenderContext* ctx);
void SetupRuzizContext(RenderContext* ctx);
void InitTextureHashTable(RenderContext* ctx);

// Renderers for primitives the current chip and state cannot draw: they draw nothing.
void Dummy_Line_Renderer(RenderContext* ctx, const D3DINSTRUCTION* instruction, D3DTLVERTEX* vertices,
                         const void* primitives);
void Dummy_Triangle_Renderer(RenderContext* ctx, const D3DINSTRUCTION* instruction, D3DTLVERTEX* vertices,
                             const void* primitives);
void Dummy_Point_Renderer(RenderContext* ctx, const D3DINSTRUCTION* instruction, D3DTLVERTEX* vertices,
                          const void* primitives);

// Palette loaders of 8-bit palettised textures (VOVEZOZI family, RUZIZ MX).
void P2LUTDownload(DriverData* dd, SurfaceData* sd, RenderContext* ctx, DDRAWI_DDRAWSURFACE_LCL* texture);
void MXLUTDownload(DriverData* dd, SurfaceData* sd, RenderContext* ctx, DDRAWI_DDRAWSURFACE_LCL* texture);
