// The cursor tool's tables and its flight, called from the test on the virtual clock: the
// direction index by the 2:5 rules, the speeds, and every position of a flight and its length.
// On the test's own thread the clock moves only when the flight sleeps, so the times are exact.
// Expected values are worked out here from the numbers written down, never from the tool's code.
#include "tools/cursor/qlprik.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "control/settings.h"
#include "platform/win32/clock.h"
#include "platform/win32/desktop.h"
#include "platform/win32/process.h"
#include "platform/win32/registry.h"
#include "platform/win32/tests/program_fixture.h"
#include "tools/cursor/tests/prik_testing.h"

namespace {

using namespace win32;

TEST(PrikTables, DirectionIndexByTheTwoToFiveRules)
{
    struct Case {
        int dx, dy, index;
        const char* name;
    } const cases[] = {
        {0, -100, 0, "straight up"},
        {100, -100, 1, "up-right diagonal"},
        {100, 0, 2, "straight right"},
        {100, 100, 3, "down-right diagonal"},
        {0, 100, 4, "straight down"},
        {-100, 100, 5, "down-left diagonal"},
        {-100, 0, 6, "straight left"},
        {-100, -100, 7, "up-left diagonal"},
        // Mainly horizontal when 5m < 2l: (5, 1) is, (5, 2) is on the boundary and is not.
        {5, 1, 2, "right, just mainly horizontal"},
        {5, 2, 3, "right-down, 5m = 2l is diagonal"},
        {-5, 1, 6, "left-down, just mainly horizontal"},
        {-5, 2, 5, "left-down, on the boundary"},
        {5, -1, 2, "right-up, just mainly horizontal"},
        {5, -2, 1, "right-up, on the boundary"},
        {-5, -1, 6, "left-up, just mainly horizontal"},
        {-5, -2, 7, "left-up, on the boundary"},
        // Mainly vertical unless 5l >= 2m: (2, 5) is on the boundary and is diagonal, (2, 6) not.
        {2, 5, 3, "down-right, 5l = 2m is diagonal"},
        {2, 6, 4, "down-right, just mainly vertical"},
        {-2, 5, 5, "down-left, on the boundary"},
        {-2, 6, 4, "down-left, just mainly vertical"},
        {2, -5, 1, "up-right, on the boundary"},
        {2, -6, 0, "up-right, just mainly vertical"},
        {-2, -5, 7, "up-left, on the boundary"},
        {-2, -6, 0, "up-left, just mainly vertical"},
        {1250, -500, 1, "a long flight up and right"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrikDirectionIndex(c.dx, c.dy), c.index) << c.name << " (" << c.dx << ", " << c.dy << ")";
}

TEST(PrikTables, SpeedByScrollIndex)
{
    struct Case {
        int scroll;
        DWORD speed;
    } const cases[] = {{0, 2500}, {1, 1500}, {2, 800}, {3, 2500}, {7, 2500}, {-1, 2500}};
    for (const Case& c : cases)
        EXPECT_EQ(PrikSpeed(c.scroll), c.speed) << "scroll " << c.scroll;
}

// Each direction cursor points its way: the tip (the hot spot) is drawn, and the rest of the
// arrow lies behind it, against the direction of travel.
TEST(PrikTables, EachDirectionCursorPointsItsWay)
{
    const POINT ways[QLPRIK_CURSOR_COUNT] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
    const auto resources = PrikCursorResources();
    ASSERT_EQ(resources.size(), size_t(QLPRIK_CURSOR_COUNT));
    for (int i = 0; i < QLPRIK_CURSOR_COUNT; ++i) {
        SCOPED_TRACE("cursor " + std::to_string(resources[size_t(i)].id));
        EXPECT_EQ(resources[size_t(i)].id, QLPRIK_FIRST_CURSOR + i);
        EXPECT_EQ(resources[size_t(i)].type, RT_CURSOR);
        const auto cursor = prik_testing::DecodeCursor(resources[size_t(i)].bytes);
        ASSERT_GT(cursor.shown.size(), 100u);
        long sumX = 0, sumY = 0, white = 0;
        bool tip = false;
        for (const auto& p : cursor.shown) {
            sumX += p.dx;
            sumY += p.dy;
            white += p.white;
            tip = tip || (p.dx == 0 && p.dy == 0 && !p.white);
        }
        EXPECT_TRUE(tip) << "the hot spot is the black tip";
        EXPECT_GT(white, 0) << "a white body";
        const double mx = double(sumX) / double(cursor.shown.size()), my = double(sumY) / double(cursor.shown.size());
        // Behind the tip by at least 5 pixels along the way, and no more than 3 aside of it.
        const double length = std::hypot(double(ways[i].x), double(ways[i].y));
        const double along = -(mx * ways[i].x + my * ways[i].y) / length;
        const double aside = (mx * ways[i].y - my * ways[i].x) / length;
        EXPECT_GT(along, 5.0) << mx << "," << my;
        EXPECT_LT(std::abs(aside), 3.0) << mx << "," << my;
    }
}

class PrikFlightTest : public win32::testing::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        SetScreenSize(1600, 1200);
        for (HCURSOR& c : cursors_)
            c = LoadCursor(0, IDC_WAIT);
        SetUserArrow(nullptr);
    }
    void TearDown() override
    {
        SetUserArrow(nullptr);
        SetScreenSize(640, 480);
        ProgramTest::TearDown();
    }

    static void SetUserArrow(const char* file)
    {
        HKEY key{};
        ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Control Panel\\Cursors", &key), ERROR_SUCCESS);
        if (file)
            RegSetValueEx(key, "Arrow", 0, REG_SZ, reinterpret_cast<const BYTE*>(file), DWORD(std::strlen(file) + 1));
        else
            RegDeleteValue(key, "Arrow");
        RegCloseKey(key);
    }

    struct Put {
        uint32_t ms;
        int x, y;
        bool operator==(const Put&) const = default;
    };
    // The pointer's moves from line `from` of the record on, times relative to `since`.
    static std::vector<Put> Path(size_t from, uint32_t since)
    {
        std::vector<Put> path;
        for (const std::string& line : prik_testing::RecordSince(from, " pointer ")) {
            unsigned ms = 0;
            int x = 0, y = 0;
            if (std::sscanf(line.c_str(), "%u ms #0 pointer %d,%d", &ms, &x, &y) == 3)
                path.push_back({ms - since, x, y});
        }
        return path;
    }

    HCURSOR cursors_[QLPRIK_CURSOR_COUNT] = {};
};

TEST_F(PrikFlightTest, ALongFlightAtTheFastSpeedLastsItsTimeAndRoundsTowardTheStart)
{
    struct Case {
        const char* name;
        POINT from, to;
        DWORD speed;
        uint32_t ms; // max(|dx|, |dy|) * 1000 / speed
    } const cases[] = {
        {"1250 pixels right at the fast speed", {100, 600}, {1350, 600}, 2500, 500},
        {"left and up, 301 rows: rows round toward the start", {1400, 1000}, {150, 699}, 2500, 500},
        {"down-right at the slow speed", {10, 10}, {410, 310}, 800, 500},
        {"a short hop at the middle speed", {700, 700}, {697, 760}, 1500, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetCursorPos(c.from.x, c.from.y);
        const size_t from = ProcessRecord().size();
        const uint32_t start = TheClock().NowMillis();
        const POINT end = PrikFly(c.to, c.speed, cursors_);
        EXPECT_EQ(end, c.to);
        EXPECT_EQ(TheClock().NowMillis() - start, c.ms) << "the flight's length";
        const int dx = c.to.x - c.from.x, dy = c.to.y - c.from.y;
        const int l = dx < 0 ? -dx : dx, m = dy < 0 ? -dy : dy;
        std::vector<Put> expected;
        POINT last = c.from;
        for (uint32_t e = 0; e < c.ms; e += QLPRIK_FLIGHT_STEP_MS) {
            // floor(|d| * e / T) away from the start, never past it.
            const POINT p{c.from.x + (dx < 0 ? -1 : 1) * int(uint64_t(l) * e / c.ms),
                          c.from.y + (dy < 0 ? -1 : 1) * int(uint64_t(m) * e / c.ms)};
            if (p != last)
                expected.push_back({e, p.x, p.y});
            last = p;
        }
        EXPECT_EQ(Path(from, start), expected);
    }
}

TEST_F(PrikFlightTest, DirectionCursorOnlyWithoutAUserArrowAndTheStandardArrowAfter)
{
    struct Case {
        const char* userArrow;
        std::vector<std::string> systemArrows;
    } const cases[] = {
        {nullptr, {"system arrow wait", "system arrow arrow"}},
        {"", {"system arrow wait", "system arrow arrow"}},
        {"C:\\WINDOWS\\CURSORS\\HAND.CUR", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userArrow ? c.userArrow : "no Arrow value");
        SetUserArrow(c.userArrow);
        SetCursorPos(0, 0);
        const size_t from = ProcessRecord().size();
        PrikFly({300, 40}, 2500, cursors_);
        std::vector<std::string> seen;
        for (const std::string& line : prik_testing::RecordSince(from, "system arrow"))
            seen.push_back(line.substr(line.find("system")));
        EXPECT_EQ(seen, c.systemArrows);
        EXPECT_EQ(SystemArrowName(), "arrow");
    }
}

TEST_F(PrikFlightTest, APointerMovedByTheUserEndsTheFlightWhereItIs)
{
    // Half way the user takes the mouse: 11 pixels off what the flight put ends it, 10 do not.
    struct Case {
        int offX, offY;
        bool ends;
    } const cases[] = {{11, 0, true}, {0, -11, true}, {10, 10, false}, {-10, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offX) + "," + std::to_string(c.offY));
        SetCursorPos(100, 100);
        const uint32_t start = TheClock().NowMillis();
        const int listener = TheClock().AddListener([&, moved = false]() mutable {
            if (!moved && TheClock().NowMillis() - start == 200) {
                moved = true;
                POINT p{};
                GetCursorPos(&p);
                SetCursorPos(p.x + c.offX, p.y + c.offY);
            }
        });
        const POINT end = PrikFly({1100, 100}, 2500, cursors_);
        TheClock().RemoveListener(listener);
        // At 200 ms the flight had put the pointer at 100 + 1000 * 190 / 400.
        const POINT moved{575 + c.offX, 100 + c.offY};
        EXPECT_EQ(end, c.ends ? moved : (POINT{1100, 100}));
        EXPECT_EQ(TheClock().NowMillis() - start, c.ends ? 200u : 400u);
        EXPECT_EQ(SystemArrowName(), "arrow");
    }
}

} // namespace
