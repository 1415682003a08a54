// The RUZIZ local buffer (32-bit words): fills and copies through the depth window, and the
// direct writes that texture and palette downloads use on both families.
#include "platform/board/layout.h"
#include "platform/board/raster.h"
#include "platform/board/registers.h"

namespace board {

void DrawingEngine::SetUpLocalBuffer()
{
    fields::DepthReadControl read{Reg(DepthReadControl)};
    fields::WindowControl window{Reg(WindowControl)};
    // A local-buffer write needs DepthWriteControl and the depth test's enable bit; its value is
    // DepthFillValue while WindowControl bit 4 is set, else the source word when
    // DepthReadControl enables the source read.
    p_.lbWrite = localBuffer_.Present() && Bit(Reg(DepthWriteControl), 0) && Bit(Reg(DepthTestControl), 0) &&
                 (window.WriteFillValue() || read.SourceRead());
    if (!p_.lbWrite)
        return;
    p_.lbFill = window.WriteFillValue();
    p_.lbFillValue = Reg(DepthFillValue);
    p_.lbBase = Reg(DepthWindowBase);
    p_.lbPitch = read.Pitch();
    p_.lbPatched = read.Patched();
    p_.lbSourceOffset = int32_t(Reg(DepthSourceOffset));
    if (notes_ && p_.walk.spans > 1 && p_.lbPitch == 0)
        note_(p_.command.Describe() + ": local-buffer pitch code 0 " + read.Describe() + " for " +
              std::to_string(p_.walk.spans) + " scan lines; every line lands on the first");
}

bool DrawingEngine::DepthFragment(int32_t x, int32_t y, int64_t& byte, uint32_t& value)
{
    // Word address of a window offset: DepthWindowBase plus the offset, permuted in patched mode.
    auto word = [this](int64_t offset) -> int64_t {
        if (!p_.lbPatched)
            return p_.lbBase + offset;
        if (offset < 0 || offset > int64_t(UINT32_MAX))
            return -1; // the patched layout has no words before the window base
        return p_.lbBase + LocalBufferPatchedOffset(uint32_t(offset));
    };
    int64_t offset = int64_t(y) * p_.lbPitch + x;
    byte = word(offset) * 4;
    if (!localBuffer_.Holds(byte, 4)) {
        ++p_.droppedDepth;
        return false;
    }
    value = p_.lbFillValue;
    if (!p_.lbFill) {
        int64_t src = word(offset + p_.lbSourceOffset) * 4;
        if (!localBuffer_.Holds(src, 4)) {
            ++p_.droppedDepth;
            return false;
        }
        value = localBuffer_.Load(src, 4);
    }
    return true;
}

// DirectWriteData stores a raw word and advances DirectWriteAddress. On RUZIZ the address
// counts local-buffer words from DepthWindowBase (permuted when DepthReadControl bit 19 asks
// for the patched layout); on VOVEZOZI it is an absolute frame-buffer word address.
void DrawingEngine::DirectData(uint32_t value)
{
    AttachMemories();
    uint32_t address = directAddress_++;
    MemoryWindow& memory = profile_.family == kFamilyVovezozi ? frameBuffer_ : localBuffer_;
    int64_t word = address;
    if (profile_.family != kFamilyVovezozi) {
        fields::DepthReadControl read{Reg(DepthReadControl)};
        word = int64_t(Reg(DepthWindowBase)) + (read.Patched() ? LocalBufferPatchedOffset(address) : address);
    }
    if (!memory.Holds(word * 4, 4)) {
        if (!directDropped_)
            error_("DirectWriteData at DirectWriteAddress " + std::to_string(address) + " (word " + std::to_string(word) +
                   ") falls outside " + (profile_.family == kFamilyVovezozi ? "the frame buffer" : "the local buffer") +
                   "; dropped, and so is the rest of the run");
        directDropped_ = true;
        return;
    }
    directDropped_ = false;
    memory.Store(word * 4, 4, value);
}

} // namespace board
