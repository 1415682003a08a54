/*
 * Tests the simulated program layer: per-process library globals, command-line splitting, starting
 * programs, the process record, scheduling at waits and by pre-emption, time bounds and the
 * virtual clock. The in-memory counter library and bumper program are registered and installed as
 * files in SetUp, so tests can start them by name. Each test starts programs through the fixture's
 * Start, drives them with RunUntilAllEnded or RunFor, then checks exit codes and lines of
 * ProcessRecord or RecordWith. The expected records assume the clock reads 0 when a test begins,
 * and that started programs do not run until a run call.
 */
#include "platform/win32/process.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/win32/image.h"
#include "platform/win32/tests/program_fixture.h"

namespace win32 {
namespace {

using testing::ProgramTest;

// A library whose globals are per process, and a program that bumps them.
struct CounterGlobals {
    // Incremented by every Bump; it is also the exit code a bumper returns.
    int value;
    // Counts bumps seen by this copy, so the host can tell its copy took exactly its own one bump.
    int bumps;
};
// Starts at 100; every program that loads the library sees its own copy from this start value, as
// EachProcessHasItsOwnGlobals checks (3 bumps give 103, 5 give 105).
CounterGlobals counter{100, 0};

void Bump()
{
    ++counter.value;
    ++counter.bumps;
}
int Value() { return counter.value; }
// Turns any function pointer into FARPROC for the export table; callers must cast it back to the
// exact signature, as BumperMain does.
template <typename F> FARPROC Proc(F f) { return reinterpret_cast<FARPROC>(f); }
const ModuleExport kCounterExports[] = {{"Bump", Proc(&Bump)}, {"Value", Proc(&Value)}};
// The last entry hands the image the counter's storage as per-process data, which is what keeps
// each program's bumps apart from the host's and from each other's.
const ModuleImage kCounter = {"COUNTER.DLL", nullptr, nullptr, kCounterExports, {}, nullptr, {}, ProcessDataOf(counter)};

// Loads the counter, bumps it as often as its command line says, one bump between sleeps, and
// ends with the value it sees.
int BumperMain(HINSTANCE, HINSTANCE, char* commandLine, int)
{
    // The library is resolved by name, so the installed COUNTER.DLL file from SetUp is what it
    // finds.
    const HMODULE module = LoadLibrary("COUNTER.DLL");
    auto bump = reinterpret_cast<void (*)()>(GetProcAddress(module, "Bump"));
    auto value = reinterpret_cast<int (*)()>(GetProcAddress(module, "Value"));
    // commandLine holds only the arguments, so "BUMPER 3" gives n = 3 and three bumps.
    for (int i = 0, n = std::atoi(commandLine); i < n; ++i) {
        bump();
        // The sleep is a wait, so the two bumpers take turns; the test then shows their bumps
        // still land in separate copies.
        Sleep(3);
    }
    RecordProcessEvent("value " + std::to_string(value()));
    // The value is the exit code, read back through GetExitCodeProcess (100 + 3 = 103 for "BUMPER
    // 3").
    return value();
}
const ModuleImage kBumper = {"BUMPER.EXE", nullptr, nullptr, {}, {}, &BumperMain};

class ProgramsTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Both images must be registered and installed before any test loads COUNTER.DLL or starts
        // BUMPER.
        RegisterModuleImage(kCounter, ImageReach::FromFile);
        RegisterModuleImage(kBumper, ImageReach::FromFile);
        ASSERT_TRUE(InstallImageFile(kCounter, "C:\\WINDOWS\\SYSTEM\\COUNTER.DLL"));
        ASSERT_TRUE(InstallImageFile(kBumper, "C:\\WINDOWS\\BUMPER.EXE"));
    }
    // Gives STILL_ACTIVE while the program runs; if the query fails the expectation fails and 0
    // comes back.
    static DWORD ExitCodeOf(const PROCESS_INFORMATION& info)
    {
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
        return code;
    }
};

TEST_F(ProgramsTest, EachProcessHasItsOwnGlobals)
{
    // The host loads its own copy and bumps it once, so its value becomes 101 before any program
    // starts.
    const HMODULE host = LoadLibrary("COUNTER.DLL");
    ASSERT_NE(host, 0u);
    reinterpret_cast<void (*)()>(GetProcAddress(host, "Bump"))();
    PROCESS_INFORMATION a{}, b{};
    ASSERT_EQ(Start("BUMPER 3", nullptr, &a), 0u);
    ASSERT_EQ(Start("BUMPER 5", nullptr, &b), 0u);
    // Start returns before the program has run at all; it runs only inside RunUntilAllEnded.
    EXPECT_EQ(ExitCodeOf(a), STILL_ACTIVE);
    EXPECT_EQ(RunUntilAllEnded(1000), RunEnd::AllEnded);
    EXPECT_EQ(ExitCodeOf(a), 103u) << "each program starts from the library's own start value";
    EXPECT_EQ(ExitCodeOf(b), 105u) << "the other program's bumps never reach it";
    // After both programs ran, the host's copy reads 101 again, untouched by their eight bumps.
    EXPECT_EQ(counter.value, 101) << "the host's copy is back in place";
    EXPECT_EQ(counter.bumps, 1);
    // Letting go of the host's last handle puts the value back to the library's start value, 100.
    FreeLibrary(host);
    EXPECT_EQ(counter.value, 100);
    CloseHandle(a.hProcess);
    CloseHandle(b.hProcess);
}

struct SplitCase {
    const char* line;
    const char* program;
    const char* arguments;
};

TEST(CommandLineTest, SplitsAsWindowsDoes)
{
    // Quotes are dropped from the program; ".EXE" is added only when the file name has no
    // extension, so a dot in a directory ("Dir.X") does not count and "prog.com" stays. Leading
    // blanks are skipped, blanks between program and arguments are dropped, trailing ones kept. An
    // open quote runs to the end, text right after a closing quote is the arguments, and an empty
    // line gives an empty program with no ".EXE" added.
    const SplitCase cases[] = {
        {"\"C:\\Program Files\\Tools\\tool.exe\" /a b", "C:\\Program Files\\Tools\\tool.exe", "/a b"},
        {"\"C:\\Program Files\\Tools\\tool\" x", "C:\\Program Files\\Tools\\tool.EXE", "x"},
        {"regedit /s C:\\x.reg", "regedit.EXE", "/s C:\\x.reg"},
        {"   CONTROL.EXE   DESK.CPL  ", "CONTROL.EXE", "DESK.CPL  "},
        {"C:\\Dir.X\\prog", "C:\\Dir.X\\prog.EXE", ""},
        {"prog.com", "prog.com", ""},
        {"\"C:\\unterminated path", "C:\\unterminated path.EXE", ""},
        {"\"C:\\A B\\p.exe\"x", "C:\\A B\\p.exe", "x"},
        {"", "", ""},
    };
    for (const SplitCase& c : cases) {
        const CommandLine got = SplitCommandLine(c.line);
        EXPECT_EQ(got.program, c.program) << c.line;
        EXPECT_EQ(got.arguments, c.arguments) << c.line;
    }
}

TEST_F(ProgramsTest, StartsFromCommandLines)
{
    // A test program in a directory whose name has a space, so unquoted lines split inside the
    // path.
    ASSERT_TRUE(InstallTestProgram("C:\\Program Files\\Tools\\REC.EXE"));
    WriteWindowsFile("C:\\WINDOWS\\TEXT.EXE", "plain text\r\n");
    // Cases: lower-case "testprog" still finds TESTPROG.EXE; the unquoted path splits at
    // "C:\Program" and is not found; "TEXT" gains ".EXE" and finds a file that is not an image; a
    // DLL is an image but not a program.
    struct Case {
        const char* line;
        DWORD error;
        const char* recorded;
    } const cases[] = {
        {"\"C:\\Program Files\\Tools\\REC.EXE\" note:one", 0, "started note:one"},
        {"\"C:\\Program Files\\Tools\\REC\" note:two", 0, "started note:two"},
        {"testprog note:three   exit:4", 0, "started note:three   exit:4"},
        {"C:\\Program Files\\Tools\\REC.EXE note:four", DWORD(ERROR_FILE_NOT_FOUND), "not started"},
        {"NOSUCH.EXE", DWORD(ERROR_FILE_NOT_FOUND), "not started \"NOSUCH.EXE\" parent #0: NOSUCH.EXE: the file"},
        {"TEXT", DWORD(ERROR_BAD_FORMAT), "C:\\WINDOWS\\TEXT.EXE: the file is not an image (error 11)"},
        {"C:\\WINDOWS\\SYSTEM\\COUNTER.DLL", DWORD(ERROR_BAD_EXE_FORMAT), "the image is not a program"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Start(c.line), c.error) << c.line;
        // Each case runs to its end before the next starts, so the record lines searched belong to
        // the case just run.
        EXPECT_EQ(RunUntilAllEnded(100), RunEnd::AllEnded);
        ASSERT_FALSE(RecordWith(c.recorded).empty()) << c.line;
    }
    // WinExec gives the error code itself on failure and a value above 31 on success.
    EXPECT_EQ(WinExec("NOSUCH.EXE", SW_HIDE), UINT(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(WinExec("TEXT", SW_HIDE), UINT(ERROR_BAD_FORMAT));
    EXPECT_GT(WinExec("TESTPROG exit:2", SW_HIDE), 31u);
    EXPECT_EQ(RunUntilAllEnded(100), RunEnd::AllEnded);
    // SW_HIDE through WinExec is recorded as show 0 with STARTF_USESHOWWINDOW (0x1) set.
    ASSERT_FALSE(RecordWith("show 0 inherit 0 startup 0x00000001").empty());
}

TEST_F(ProgramsTest, RecordHoldsStartFlagsParentAndEnd)
{
    std::string line = "TESTPROG exit:7";
    STARTUPINFO startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_FORCEOFFFEEDBACK;
    PROCESS_INFORMATION info{};
    // The fifth argument asks for handle inheritance, recorded as "inherit 1";
    // STARTF_FORCEOFFFEEDBACK is recorded as startup 0x00000080.
    ASSERT_TRUE(CreateProcess(nullptr, line.data(), nullptr, nullptr, 1, 0, nullptr, nullptr, &startup, &info));
    // Moving the clock before any run makes the program's first line appear at 25 ms while its
    // start stays at 0 ms.
    TheClock().AdvanceMillis(25);
    DWORD code = 0;
    // A zero-time wait finds the program still running, because nothing runs until the run call.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_TIMEOUT);
    EXPECT_EQ(RunUntilAllEnded(100), RunEnd::AllEnded);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(CloseHandle(info.hProcess));
    EXPECT_TRUE(CloseHandle(info.hThread));
    const std::vector<std::string> expected = {
        "       0 ms  #1 start \"TESTPROG exit:7\" image C:\\WINDOWS\\TESTPROG.EXE parent #0 show 1 inherit 1 "
        "startup 0x00000080",
        "      25 ms  #1 started exit:7",
        "      25 ms  #1 end exit 7",
    };
    EXPECT_EQ(ProcessRecord(), expected);
    // The same record is written to record.log under the state directory; only its first line is
    // compared.
    std::ifstream file(StateDir() / "record.log");
    std::string first;
    std::getline(file, first);
    EXPECT_EQ(first, expected[0]) << "the record is kept in the root";
}

// The record with every line's time and text, for runs compared whole.
std::vector<std::string> RunAndRecord(const std::vector<std::string>& lines, uint32_t ms)
{
    // Programs are numbered #1, #2, ... in the order of the lines, which the expected records rely
    // on.
    for (const std::string& line : lines)
        EXPECT_EQ(ProgramTest::Start(line), 0u) << line;
    // The run's outcome is not checked here; callers look at the record instead.
    RunUntilAllEnded(ms);
    return ProcessRecord();
}

TEST_F(ProgramsTest, ProgramsExchangeControlAtTheirWaits)
{
    // Trace: #1 runs from 0 ms until its 10 ms sleep, then #2 until its 5 ms sleep; with both
    // waiting the clock jumps to 5 for #2's end, then to 10 for #1.
    const auto record = RunAndRecord({"TESTPROG note:a1 sleep:10 note:a2", "TESTPROG note:b1 sleep:5 note:b2"}, 1000);
    const std::vector<std::string> expected = {
        "       0 ms  #1 start \"TESTPROG note:a1 sleep:10 note:a2\" image C:\\WINDOWS\\TESTPROG.EXE parent #0 show 1 "
        "inherit 0 startup 0x00000000",
        "       0 ms  #2 start \"TESTPROG note:b1 sleep:5 note:b2\" image C:\\WINDOWS\\TESTPROG.EXE parent #0 show 1 "
        "inherit 0 startup 0x00000000",
        "       0 ms  #1 started note:a1 sleep:10 note:a2",
        "       0 ms  #1 a1",
        "       0 ms  #2 started note:b1 sleep:5 note:b2",
        "       0 ms  #2 b1",
        "       5 ms  #2 b2",
        "       5 ms  #2 end exit 0",
        "      10 ms  #1 a2",
        "      10 ms  #1 end exit 0",
    };
    EXPECT_EQ(record, expected);
}

TEST_F(ProgramsTest, PollingProgramIsPreemptedSoAnotherReachesItsState)
{
    // The first program polls for an atom without ever waiting; only the second makes it.
    const auto record = RunAndRecord({"TESTPROG poll:ready note:saw-it", "TESTPROG atom:ready"}, 1000);
    // Both must have ended, which only happens if the poller was pre-empted and #2 got to set the
    // atom.
    EXPECT_FALSE(ProgramsRunning());
    EXPECT_EQ(RecordWith("end exit 0").size(), 2u);
    // Gives the index of the first record line holding the text, or the record's size when none
    // does.
    auto at = [&](const std::string& text) {
        return std::find_if(record.begin(), record.end(),
                            [&](const std::string& line) { return line.find(text) != std::string::npos; }) -
               record.begin();
    };
    ASSERT_LT(at("#1 saw-it"), long(record.size()));
    EXPECT_LT(at("#2 atom 0xC000 \"ready\""), at("#1 saw-it"));
}

TEST_F(ProgramsTest, TwoRunsOfTheSameInputsGiveTheSameRecord)
{
    // A poll, a tick-count wait, sleeps and an endless spin, so the run reaches its 200 ms bound
    // and exercises pre-emption as well as waits.
    const std::vector<std::string> lines = {"TESTPROG poll:go sleep:7 note:x", "TESTPROG ticks:20 atom:go sleep:3",
                                            "TESTPROG sleep:1 spin"};
    const auto first = RunAndRecord(lines, 200);
    // Programs and clock are both reset so the second run starts from the same state as the first.
    detail::ResetPrograms();
    TheClock().Reset(0);
    const auto second = RunAndRecord(lines, 200);
    EXPECT_EQ(first, second);
    // Guards against both runs being equal only because neither got anywhere.
    EXPECT_FALSE(RecordWith("#1 x").empty());
}

TEST_F(ProgramsTest, ProgramThatNeverEndsStopsAtTheBound)
{
    PROCESS_INFORMATION spinning{}, waiting{};
    ASSERT_EQ(Start("TESTPROG spin", nullptr, &spinning), 0u);
    ASSERT_EQ(Start("TESTPROG wait", nullptr, &waiting), 0u);
    // Neither program can end, so the run stops at the bound with the clock at exactly 500.
    EXPECT_EQ(RunUntilAllEnded(500), RunEnd::TimeBound);
    EXPECT_EQ(TheClock().NowMillis(), 500u);
    EXPECT_EQ(ExitCodeOf(spinning), STILL_ACTIVE);
    // A later run still cannot end them; the clock moves on another 20 ms.
    EXPECT_EQ(RunFor(20), RunEnd::TimeBound);
    // Stopping ends both with exit code 0 and one "end stopped" record line each.
    detail::StopAllPrograms();
    EXPECT_EQ(ExitCodeOf(spinning), 0u);
    EXPECT_EQ(ExitCodeOf(waiting), 0u);
    EXPECT_EQ(RecordWith("end stopped").size(), 2u);
}

TEST_F(ProgramsTest, BoundStopsAProgramInTheMiddleOfItsWork)
{
    PROCESS_INFORMATION info{};
    // ticks:300 keeps the program reading the tick count until it reaches 300, longer than the
    // first 100 ms run.
    ASSERT_EQ(Start("TESTPROG ticks:300 note:done", nullptr, &info), 0u);
    EXPECT_EQ(RunFor(100), RunEnd::TimeBound);
    EXPECT_EQ(TheClock().NowMillis(), 100u);
    EXPECT_TRUE(RecordWith("#1 done").empty());
    EXPECT_EQ(ExitCodeOf(info), STILL_ACTIVE);
    TheClock().AdvanceMillis(250); // the user looks away; the program's own wait is over
    // The clock now reads 350, past 300, so the next read ends the wait and the program finishes
    // well inside the 100 ms bound.
    EXPECT_EQ(RunFor(100), RunEnd::AllEnded);
    EXPECT_EQ(RecordWith("#1 done").size(), 1u);
}

TEST_F(ProgramsTest, SleepsWakeInTheOrderTheyFallDue)
{
    RunAndRecord({"TESTPROG sleep:30 note:thirty", "TESTPROG sleep:10 note:ten", "TESTPROG sleep:20 note:twenty",
                  "TESTPROG sleep:10 note:ten-again"},
                 1000);
    const auto notes = RecordWith("ms  #");
    std::vector<std::string> woke;
    // Start and "started" lines also contain the note text, so they are left out to keep only the
    // wake-ups.
    for (const std::string& line : notes)
        if (line.find("ten") != std::string::npos || line.find("twenty") != std::string::npos ||
            line.find("thirty") != std::string::npos)
            if (line.find("started") == std::string::npos && line.find("start ") == std::string::npos)
                woke.push_back(line);
    // Two sleeps due at 10 ms wake in the order their programs started: #2 before #4.
    const std::vector<std::string> expected = {"      10 ms  #2 ten", "      10 ms  #4 ten-again",
                                               "      20 ms  #3 twenty", "      30 ms  #1 thirty"};
    EXPECT_EQ(woke, expected);
}

TEST_F(ProgramsTest, ClockJumpsToTheNextDueEventWhenEveryProgramWaits)
{
    // With the only program sleeping, the clock jumps straight to 5000 instead of stepping through
    // the 60000 ms bound.
    RunAndRecord({"TESTPROG sleep:5000 note:woke"}, 60000);
    EXPECT_EQ(RecordWith("#1 woke"), std::vector<std::string>{"    5000 ms  #1 woke"});
    EXPECT_EQ(TheClock().NowMillis(), 5000u) << "no time past the last event";

    std::optional<uint64_t> timer = 7000;
    // The due source reports a time the clock may jump to while every program waits.
    const int source = AddDueSource([&] { return timer; });
    ASSERT_EQ(Start("TESTPROG wait"), 0u);
    // From 5000 the run ends at its 1000 ms bound, 6000, before the source's 7000.
    EXPECT_EQ(RunFor(1000), RunEnd::TimeBound);
    EXPECT_EQ(TheClock().NowMillis(), 6000u);
    // From 6000 a 5000 ms bound ends at 11000, passing the source's 7000 because "wait" never
    // ends.
    EXPECT_EQ(RunUntilAllEnded(5000), RunEnd::TimeBound);
    EXPECT_EQ(TheClock().NowMillis(), 11000u);
    RemoveDueSource(source);

    Sleep(250); // the host's own sleep moves the virtual clock
    EXPECT_EQ(TheClock().NowMillis(), 11250u);
}

TEST_F(ProgramsTest, TickCountPollingEndsWithTheStepSet)
{
    // With no pre-emption, only the per-read tick step moves time. Each read returns the clock and
    // then advances it by the step: the read that saw 1000 moved it to 1010, where the note is
    // stamped; timeGetTime then returns 1010 and moves it to 1020, which GetTickCount returns.
    SetPreemptionCalls(1000000); // no pre-emption: only the step moves time
    TheClock().SetTickStep(10);
    RunAndRecord({"TESTPROG ticks:1000 note:done"}, 5000);
    ASSERT_EQ(RecordWith("#1 done").size(), 1u);
    EXPECT_EQ(RecordWith("#1 done")[0], "    1010 ms  #1 done") << "the read that saw 1000 stepped on";
    EXPECT_EQ(timeGetTime(), 1010u);
    EXPECT_EQ(GetTickCount(), 1020u) << "every read steps on";
}

} // namespace
} // namespace win32
