/*
 * Tests hardware context slots, save areas and switching on a ruziz500tx-delta driver machine.
 * Contexts are made through ARVN_CreateContext or CreateContext and each gets a slot on a context
 * page, 32 to a page. Program writes a distinct value into every register of the OpenGL template
 * straight over the bus, and ExpectProgrammed reads them back from the chip model after a switch.
 * TearDown turns every error the chip model logged into a failure.
 */
#include <gtest/gtest.h>

#include "ddraw/src/context.h"
#include "ddraw/tests/driver_fixture.h"
#include "platform/board/miniport.h"

using namespace board;

namespace {

// Writes straight to the register's mapped offset, bypassing any context bookkeeping.
void DirectStoreValue(DriverMachine& m, uint32_t tag, uint32_t value)
{
    m.Bus().Write32(m.Registers() + CoreOffset(tag), value);
}

class Contexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m.Init(), 0u);
        dd = &m.Data();
        si = &m.Info();
    }
    void TearDown() override
    {
        for (const std::string& e : m.Chip().Errors())
            ADD_FAILURE() << e;
    }
    // Puts a value derived from `seed` into every register of the OpenGL list.
    void Program(uint32_t seed)
    {
        for (uint16_t tag : TemplateTags(kTemplateOpenGL))
            m.Bus().Write32(m.Registers() + CoreOffset(tag), seed * 0x1000 + tag);
    }
    void ExpectProgrammed(uint32_t seed)
    {
        for (uint16_t tag : TemplateTags(kTemplateOpenGL))
            ASSERT_EQ(m.Chip().Register(tag), seed * 0x1000 + tag) << TagName(tag) << " of context " << seed;
    }
    uint32_t Address() { return m.Board().Display().DriverDataAddress(); }

    DriverMachine m{"ruziz500tx-delta"};
    DriverData* dd = nullptr;
    SharedInfo* si = nullptr;
};

TEST_F(Contexts, SwitchingRestoresEachContextsRegistersExactly)
{
    int32_t a = ARVN_CreateContext(Address(), 2);
    int32_t b = ARVN_CreateContext(0, 2);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_NE(a, b);
    // Each context is loaded before it is programmed, so the values land in that context and not
    // in the previous one.
    ARVN_SwitchContext(0, uint32_t(a));
    Program(1);
    ARVN_SwitchContext(0, uint32_t(b));
    Program(2);
    for (int round = 0; round < 3; ++round) {
        ARVN_SwitchContext(0, uint32_t(a));
        ExpectProgrammed(1);
        ARVN_SwitchContext(0, uint32_t(b));
        ExpectProgrammed(2);
    }
    // DirectDraw's own state survived all of this in context 5.
    ChangeContext(dd, si, kDirectDrawContext);
    EXPECT_EQ(m.Chip().Register(TargetExtent), (600u << 16) | 800);
}

TEST_F(Contexts, ANewContextStartsFromTheChipsCurrentValues)
{
    // Program(7) runs while a is not loaded, so it changes only the chip, not a's save area. The
    // switch then brings back the value a captured when it was created.
    DirectStoreValue(m, FogColourValue, 0xabcdef);
    int32_t a = ARVN_CreateContext(0, 2);
    Program(7);
    ARVN_SwitchContext(0, uint32_t(a));
    EXPECT_EQ(m.Chip().Register(FogColourValue), 0xabcdefu);
}

TEST_F(Contexts, DeletedSlotsAreReusedByListsThatFit)
{
    int32_t a = ARVN_CreateContext(0, 2);
    ASSERT_GE(a, 0);
    ARVN_DeleteContext(0, uint32_t(a));
    ARVN_DeleteContext(0, uint32_t(a)); // twice: the slot stays free
    EXPECT_EQ(ARVN_CreateContext(0, 2), a) << "same template: same slot and id";
    ARVN_DeleteContext(0, uint32_t(a));
    // A context with the smaller DirectDraw list fits the freed slot.
    EXPECT_EQ(CreateContext(dd, si, kTemplateDirectDraw, 0, 0), a);
}

TEST_F(Contexts, ALargerListGetsANewSlotEvenWithFreedSlots)
{
    // The freed DirectDraw-list slot is too small for the OpenGL list, so the large context takes
    // a higher id. A negative SlotSize marks a slot as free, and small % 32 indexes it within its
    // page.
    int32_t small = CreateContext(dd, si, kTemplateDirectDraw, 0, 0);
    ASSERT_GE(small, 0);
    DeleteContext(dd, si, uint32_t(small));
    int32_t large = CreateContext(dd, si, kTemplateOpenGL, 0, 0);
    EXPECT_GT(large, small);
    ContextPage* page = ContextPageOf(si, uint32_t(small));
    EXPECT_LT(page->SlotSize[small % 32], 0) << "the small slot is still free";
}

TEST_F(Contexts, DeletingTheLoadedContextSavesNothing)
{
    int32_t a = ARVN_CreateContext(0, 2);
    int32_t b = ARVN_CreateContext(0, 2);
    ARVN_SwitchContext(0, uint32_t(a));
    // a is deleted while loaded, so the switch to b must not save the chip into a's freed save
    // area; its first word stays as read here.
    uint32_t save = ContextSaveArea(si, uint32_t(a));
    uint32_t first = m.Bus().Read32(save);
    Program(9);
    ARVN_DeleteContext(0, uint32_t(a));
    EXPECT_EQ(si->CurrentContext, kNoContext);
    ARVN_SwitchContext(0, uint32_t(b));
    EXPECT_EQ(m.Bus().Read32(save), first) << "the freed save area was not written";
}

TEST_F(Contexts, IdsCountThirtyTwoSlotsAPage)
{
    std::vector<int32_t> ids;
    int32_t id = -1;
    // Creation stops at id 40, which is slot 40 % 32 = 8 on the second page.
    while ((id = ARVN_CreateContext(0, 2)) >= 0 && id < 40)
        ids.push_back(id);
    ASSERT_EQ(id, 40) << "ids run on into the second page";
    EXPECT_EQ(ContextPageOf(si, 40), &m.Bus().Record<ContextPage>(ContextPageOf(si, 0)->NextPage));
    EXPECT_GE(m.Board().GetMiniport().ContextPages(), 2u);
    // Slot 8 of the second page holds it.
    ContextPage* page = ContextPageOf(si, 40);
    EXPECT_EQ(page->SlotTemplate[8], kTemplateOpenGL);
    EXPECT_GT(page->SlotSize[8], 0);
    ARVN_SwitchContext(0, 40);
    EXPECT_EQ(si->CurrentContext, 40u);
}

TEST_F(Contexts, NoMoreContextMemoryMeansMinusOne)
{
    // No pages may be added, so creation runs until the first page is full and then returns -1.
    m.Board().GetMiniport().LimitContextPages(0);
    int32_t id = 0;
    int created = 0;
    while ((id = ARVN_CreateContext(0, 2)) >= 0)
        ++created;
    EXPECT_EQ(id, -1);
    EXPECT_GT(created, 0);
    EXPECT_EQ(m.Board().GetMiniport().ContextPages(), 1u);
}

TEST_F(Contexts, EndIndexSwitchesTheInterruptQueue)
{
    int32_t noQueue = ARVN_CreateContext(0, 2);
    int32_t queued = ARVN_CreateContext(0, 8);
    EXPECT_EQ(ContextPageOf(si, uint32_t(queued))->SlotEndIndex[queued % 32], 7);
    EXPECT_EQ(ContextPageOf(si, uint32_t(noQueue))->SlotEndIndex[noQueue % 32], 0);
    ARVN_SwitchContext(0, uint32_t(queued));
    EXPECT_EQ(si->QueueEnd, 7u);
    EXPECT_TRUE(si->DmaFlags & kDmaQueueMode);
    EXPECT_EQ(m.Bus().Read32(m.Registers() + InterruptEnable) & 9, 9u);
    EXPECT_EQ(m.Bus().Read32(m.Registers() + 0x808) & 9, 9u) << "the Delta's copy too";
    ARVN_SwitchContext(0, uint32_t(noQueue));
    EXPECT_FALSE(si->DmaFlags & kDmaQueueMode);
}

TEST_F(Contexts, ChangeContextToNoneSavesAndUnloads)
{
    // Unloading the DirectDraw context saves it. Its list is a 16-bit count followed by 16-bit
    // register offsets, and tag = (offset - 0x8000) / 8, so offset 0x8040 is tag 8.
    Program(3);
    ChangeContext(dd, si, kNoContext);
    EXPECT_EQ(si->CurrentContext, kNoContext);
    uint32_t list = ContextRegisterList(si, kDirectDrawContext);
    uint32_t save = ContextSaveArea(si, kDirectDrawContext);
    for (uint32_t i = 0; i < m.Bus().Read16(list); ++i) {
        uint32_t offset = m.Bus().Read16(list + 2 + 2 * i);
        uint32_t tag = (offset - 0x8000) / 8;
        EXPECT_EQ(m.Bus().Read32(save + 4 * i), 3 * 0x1000 + tag) << TagName(tag);
    }
}

TEST_F(Contexts, DoIOCTLFailsWhenTheDeviceCannotBeOpened)
{
    uint32_t in = m.Board().Display().ContextValue(), out = 0, returned = 0;
    EXPECT_EQ(DoIOCTL(kCodeDriverDataAddress, &in, 4, &out, 4, &returned), 1u);
    EXPECT_EQ(returned, 4u);
    // Refusing the device open makes the IOCTL return 0. The fault is reset afterwards so later
    // tests are not affected.
    win32::FaultsOf(kMiniportDevice).refuseOpen = true;
    EXPECT_EQ(DoIOCTL(kCodeDriverDataAddress, &in, 4, &out, 4, &returned), 0u);
    win32::FaultsOf(kMiniportDevice).refuseOpen = false;
}

} // namespace
