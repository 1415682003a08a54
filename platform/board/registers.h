// The chip's registers, described once. The chip model decodes with this table, traces print
// its names, and the driver writes through the enumerators it defines.
//
// Control registers live at small offsets of the register window. Core registers have a tag:
// in the command stream they are written as {tag, value}; by direct store at 0x8000 + 8 x tag.
#pragma once

#include <cstdint>
#include <string>

// X(offset, name)
#define ARVN_CONTROL_REGISTERS(X)                                                                  \
    X(0x0008, InterruptEnable)                                                                     \
    X(0x0010, InterruptFlags)                                                                      \
    X(0x0018, FifoFreeEntries)                                                                     \
    X(0x0020, OutputWordCount)                                                                     \
    X(0x0028, DmaAddress)                                                                          \
    X(0x0030, DmaCount)                                                                            \
    X(0x0038, DmaKick)                                                                             \
    X(0x0060, DmaControlReg)                                                                       \
    X(0x0068, FifoDisconnect)                                                                      \
    X(0x0090, AgpHeapBase)                                                                         \
    X(0x1808, MemoryControl)                                                                       \
    X(0x2000, FifoPort)                                                                            \
    X(0x3000, ScreenBase)                                                                          \
    X(0x3038, LineOrigin)                                                                          \
    X(0x3040, BlankEndLine)                                                                        \
    X(0x3068, DisplayStart)                                                                        \
    X(0x3070, LineCount)                                                                           \
    X(0x6008, DisplayBank)

// X(tag, name) for single registers; R(first tag, count, name) for numbered banks, whose
// members print as name0, name1, ...
#define ARVN_CORE_REGISTERS(X, R)                                                                  \
    X(0x000, MainEdgeX)                                                                            \
    X(0x001, MainEdgeStepX)                                                                        \
    X(0x002, SideEdgeX)                                                                            \
    X(0x003, SideEdgeStepX)                                                                        \
    X(0x004, SpanStartY)                                                                           \
    X(0x005, SpanStepY)                                                                            \
    X(0x006, SpanCount)                                                                            \
    X(0x007, RenderCommand)                                                                        \
    X(0x008, ContinueSpan)                                                                         \
    X(0x00a, ContinueSideEdge)                                                                     \
    X(0x014, PrimitiveFillMode)                                                                    \
    X(0x017, DownloadEnd)                                                                          \
    X(0x018, RuzizTargetPixelSize)                                                                 \
    X(0x02a, PackedSpanLimits)                                                                     \
    X(0x030, ScissorControl)                                                                       \
    X(0x031, ScissorMinXY)                                                                         \
    X(0x032, ScissorMaxXY)                                                                         \
    X(0x033, TargetExtent)                                                                         \
    X(0x034, RasteriserControl)                                                                    \
    R(0x040, 8, StipplePatternRow)                                                                 \
    X(0x070, TextureAddressControl)                                                                \
    X(0x071, TexS)                                                                                 \
    X(0x072, TexSStepX)                                                                            \
    X(0x073, TexSStepY)                                                                            \
    X(0x074, TexT)                                                                                 \
    X(0x075, TexTStepX)                                                                            \
    X(0x076, TexTStepY)                                                                            \
    X(0x077, TexQ)                                                                                 \
    X(0x078, TexQStepX)                                                                            \
    X(0x079, TexQStepY)                                                                            \
    X(0x090, TextureReadControlTX)                                                                 \
    X(0x091, TextureFormatControlTX)                                                               \
    X(0x098, TexelLutMode)                                                                         \
    X(0x09a, TexelLutAddress)                                                                      \
    X(0x09b, TexelLutSource)                                                                       \
    X(0x09c, TextureControlMX)                                                                     \
    X(0x09d, TexelKeyHighMX)                                                                       \
    X(0x09e, TexelKeyLowMX)                                                                        \
    R(0x0a0, 12, TextureBaseTX)                                                                    \
    X(0x0b0, TexelBase)                                                                            \
    X(0x0b1, TexelLayout)                                                                          \
    X(0x0b2, TexelFormat)                                                                          \
    X(0x0ce, TexelReadControl)                                                                     \
    X(0x0cf, TexelLutEnable)                                                                       \
    X(0x0d0, TexelBlendControl)                                                                    \
    X(0x0d2, FogControl)                                                                           \
    X(0x0d3, FogColourValue)                                                                       \
    X(0x0d4, FogStart)                                                                             \
    X(0x0d5, FogStepX)                                                                             \
    X(0x0d6, FogStepY)                                                                             \
    X(0x0f0, RedStart)                                                                             \
    X(0x0f1, RedStepX)                                                                             \
    X(0x0f2, RedStepY)                                                                             \
    X(0x0f3, GreenStart)                                                                           \
    X(0x0f4, GreenStepX)                                                                           \
    X(0x0f5, GreenStepY)                                                                           \
    X(0x0f6, BlueStart)                                                                            \
    X(0x0f7, BlueStepX)                                                                            \
    X(0x0f8, BlueStepY)                                                                            \
    X(0x0f9, AlphaStart)                                                                           \
    X(0x0fa, AlphaStepX)                                                                           \
    X(0x0fb, AlphaStepY)                                                                           \
    X(0x0fc, ShadingControl)                                                                       \
    X(0x0fd, ConstantColour)                                                                       \
    X(0x0fe, HostPixelData)                                                                        \
    X(0x102, BlendControl)                                                                         \
    X(0x103, DitherControl)                                                                        \
    X(0x105, LogicOpControl)                                                                       \
    X(0x106, FillWriteData)                                                                        \
    X(0x110, DepthReadControl)                                                                     \
    X(0x112, DepthSourceOffset)                                                                    \
    X(0x117, DepthWindowBase)                                                                      \
    X(0x118, DepthWriteControl)                                                                    \
    X(0x11d, DirectWriteData)                                                                      \
    X(0x11e, DirectWriteAddress)                                                                   \
    X(0x130, WindowControl)                                                                        \
    X(0x134, DepthTestControl)                                                                     \
    X(0x135, DepthFillValue)                                                                       \
    X(0x136, DepthStartHigh)                                                                       \
    X(0x137, DepthStartLow)                                                                        \
    X(0x138, DepthStepXHigh)                                                                       \
    X(0x139, DepthStepXLow)                                                                        \
    X(0x13a, DepthStepYHigh)                                                                       \
    X(0x13b, DepthStepYLow)                                                                        \
    X(0x150, SourceReadControl)                                                                    \
    X(0x151, CopySourceOffset)                                                                     \
    X(0x152, TargetPixelOffset)                                                                    \
    X(0x156, DestWindowBase)                                                                       \
    X(0x157, DestWriteControl)                                                                     \
    X(0x158, PixelWriteMask)                                                                       \
    X(0x159, BlockFillColour)                                                                      \
    X(0x15a, TargetPixelSize)                                                                      \
    X(0x15d, DestReadControl)                                                                      \
    X(0x180, OutputFilter)                                                                         \
    X(0x188, SyncMarker)                                                                           \
    R(0x1d0, 16, TexelLutEntry)                                                                    \
    X(0x1e0, ChromaTestControl)                                                                    \
    X(0x1e1, KeyColourHigh)                                                                        \
    X(0x1e2, KeyColourLow)                                                                         \
    X(0x1e3, ChromaSourceTest)                                                                     \
    R(0x200, 16, FixedVertexBank0)                                                                 \
    R(0x210, 16, FixedVertexBank1)                                                                 \
    R(0x220, 16, FixedVertexBank2)                                                                 \
    R(0x230, 16, FloatVertexBank0)                                                                 \
    R(0x240, 16, FloatVertexBank1)                                                                 \
    R(0x250, 16, FloatVertexBank2)                                                                 \
    X(0x260, SetupUnitMode)                                                                        \
    X(0x261, DrawTriangle)                                                                         \
    X(0x263, DrawLineBank0To1)                                                                     \
    X(0x264, DrawLineBank1To0)

namespace board {

// Control register offsets in the register window.
enum ControlRegister : uint32_t {
// Each control row becomes an enumerator equal to its window offset, for example DmaCount =
// 0x0030. Driver writes and the names printed by ControlRegisterName come from the same list, so
// they cannot drift apart.
#define ARVN_CONTROL_ENUM(offset, name) name = offset,
    ARVN_CONTROL_REGISTERS(ARVN_CONTROL_ENUM)
#undef ARVN_CONTROL_ENUM
};

// Core register tags.
enum Tag : uint32_t {
// A single register's enumerator is its tag.
#define ARVN_TAG_ENUM(tag, name) name = tag,
// A bank gets a single enumerator, its first tag, and member i is that enumerator plus i. Banks of
// the same kind sit 16 tags apart, so FloatVertexBank0 + 16 × bank + 10 reaches a bank's member
// 10. For bank 1 that is 0x230 + 0x10 + 0xa = 0x24a, which is also FloatVertexBank1 + 10. The
// bank's count is not in the enum, so code that indexes a bank must itself keep i below the count
// in its table row.
#define ARVN_TAG_RANGE_ENUM(tag, count, name) name = tag,
    // Values of Tag may be shared only through a bank's members, never between two enumerators.
    // All listed tags are distinct, so every enumerator names one row of the table.
    ARVN_CORE_REGISTERS(ARVN_TAG_ENUM, ARVN_TAG_RANGE_ENUM)
#undef ARVN_TAG_ENUM
#undef ARVN_TAG_RANGE_ENUM
};

// Tag 0x007 (RenderCommand) is stored directly at 0x8000 + 8 × 0x007 = 0x8038.
constexpr uint32_t kCoreRegisterBase = 0x8000;   // register window offset of tag 0
// 0x8000 + 8 × 0x1000 = 0x10000 = kRegisterWindowSize, so exactly the tags below kTagCount have a
// direct-store slot inside the window. The highest listed tag, 0x264, maps to 0x9320.
constexpr uint32_t kTagCount = 0x1000;           // tags that fit the register window
// FifoPort is at 0x2000, so writes anywhere in 0x2000 through 0x2fff are taken as FIFO writes.
constexpr uint32_t kFifoWindowSize = 0x1000;     // FifoPort accepts writes anywhere in it
// A control register at offset o below 0x800 also appears at o + 0x800. For example,
// InterruptFlags at 0x0010 has its Delta copy at 0x0810. ControlRegisterName relies on this to
// print "Delta" names. Registers at 0x800 or above, such as MemoryControl at 0x1808, have no copy
// under this rule.
constexpr uint32_t kDeltaControlOffset = 0x800;  // Delta's copies of the control registers
// The whole register window is 64 KiB. The control registers, the video-port block and all
// kTagCount core slots fit inside it.
constexpr uint32_t kRegisterWindowSize = 0x10000;
// Video-port register i is at 0x5800 + 8 × i. Register 0xff, the last, is at 0x5ff8, so the block
// ends just below 0x6000 and does not reach DisplayBank at 0x6008.
constexpr uint32_t kVideoPortBase = 0x5800;      // video-port register i at kVideoPortBase + 8 x i
constexpr uint32_t kVideoPortRegisters = 0x100;

// No range check is made, so CoreOffset(kTagCount) = 0x10000 is already past the window. Callers
// keep tags below kTagCount. The stride of 8 gives each core register an 8-byte slot.
constexpr uint32_t CoreOffset(uint32_t tag) { return kCoreRegisterBase + 8 * tag; }

// Name of a core register ("SyncMarker", "StipplePatternRow3"), or "tag 0x035" for a tag the
// table does not name.
std::string TagName(uint32_t tag);
// True when the table names the tag.
bool TagIsNamed(uint32_t tag);
// Name of a control register by window offset ("DmaCount", "Delta InterruptEnable"), or
// "offset 0x1234" when the table does not know it.
std::string ControlRegisterName(uint32_t offset);
// True for the offsets the control-register table lists (not the Delta copies).
bool IsControlRegister(uint32_t offset);
// Looks a name up (either kind); returns false when the table has no such name.
bool TagByName(const std::string& name, uint32_t& tag);

} // namespace board
