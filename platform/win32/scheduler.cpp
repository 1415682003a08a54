/*
 * Runs each program on its own thread but lets only one thread proceed at a time, passing control
 * through the shared `running` field under one mutex and condition variable. The host's Run loop
 * picks an eligible task. RunTurn hands that task control and blocks until the program gives it
 * back: through YieldToHost when PlatformCall pre-empts it or WaitUntil parks it, or when its
 * thread ends. Task fields are written only by the side that holds control, and every handoff goes
 * through the lock. When no task is eligible, Run moves the clock to the next wake-up of a waiting
 * task or a registered due source. StopAllPrograms unwinds each remaining program by setting its
 * stop flag and giving it one last turn.
 */
#include "platform/win32/scheduler.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32/clock.h"
#include "platform/win32/module.h"

namespace win32 {

namespace {

// Eligible turns a Waiting task back to Ready. Ended is set by the task's own thread as its last
// step, after which RunTurn joins it and Run erases it.
enum class State { Ready, Waiting, Ended };

struct Task {
    uint32_t process;
    std::function<DWORD()> body;
    std::function<void(DWORD, bool)> finish;
    std::thread thread;
    State state = State::Ready;
    std::function<bool()> ready;
    std::optional<uint64_t> wakeAt; // microseconds
    // Set by Eligible when the task wakes: true if ready() held, false if only its wake time
    // passed. WaitUntil returns it.
    bool wokeReady = false;
    // Platform calls since the task last yielded; reset at each pre-emption and each wait.
    uint32_t calls = 0;
    // Set only by StopAllPrograms; the thread throws ProgramExit at its next check.
    bool stop = false;
    // True while finish runs or a HoldControl lives. PlatformCall and WaitUntil then never yield,
    // so the thread keeps control.
    bool ending = false;
};

// The longest a program may keep control without a platform call before the host gives up.
constexpr auto kRunawayLimit = std::chrono::seconds(120);
// Virtual time charged for each pre-emption slice.
constexpr uint64_t kSliceMicros = 1000;
constexpr uint64_t kIdleBoundMicros = 10ull * 60 * 1000 * 1000;

struct Scheduler {
    std::mutex lock;
    std::condition_variable turn;
    std::vector<std::unique_ptr<Task>> tasks; // in start order
    uint32_t running = 0;                     // the process holding control; 0 for the host
    // Pick resumes with the first task whose process id is greater than this; 0 makes it start at
    // the front of the list.
    uint32_t lastRun = 0;
    // Set only while Run is active, so PlatformCall can yield once the clock passes it.
    std::optional<uint64_t> deadline;
    uint32_t preemptionCalls = kDefaultPreemptionCalls;
    std::map<int, std::function<std::optional<uint64_t>()>> dueSources;
    int nextDueSource = 1;
};

Scheduler& Sched()
{
    static Scheduler scheduler;
    return scheduler;
}

// Null on the host's thread, which is how PlatformCall and WaitUntil tell the host and a program
// apart.
thread_local Task* self = nullptr;

bool Virtual() { return TheClock().GetMode() == Clock::Mode::Virtual; }

// On a program's thread: control goes back to the host until the host hands it over again.
void YieldToHost(Task& task)
{
    Scheduler& s = Sched();
    std::unique_lock guard(s.lock);
    s.running = 0;
    s.turn.notify_all();
    // The predicate keeps this thread parked through spurious wake-ups and through turns given to
    // other programs.
    s.turn.wait(guard, [&] { return s.running == task.process; });
}

void ThrowIfStopped(const Task& task)
{
    if (task.stop)
        throw detail::ProgramExit{0, true};
}

// On the host's thread: one turn of a program, until it waits, is pre-empted or ends.
void RunTurn(Task& task)
{
    Scheduler& s = Sched();
    detail::MakeProcessCurrent(task.process);
    s.lastRun = task.process;
    {
        std::unique_lock guard(s.lock);
        s.running = task.process;
        s.turn.notify_all();
        // A program that neither waits nor reaches a pre-emption keeps `running` set, so the host
        // would otherwise block forever.
        if (!s.turn.wait_for(guard, kRunawayLimit, [&] { return s.running == 0; })) {
            std::fprintf(stderr, "scheduler: process %u kept control for two minutes without a platform call\n",
                         task.process);
            std::abort();
        }
    }
    // A joinable std::thread terminates the process when destroyed, so the thread is joined before
    // Run erases its Task.
    if (task.state == State::Ended)
        task.thread.join();
    detail::MakeProcessCurrent(0);
}

bool Eligible(Task& task, uint64_t now)
{
    if (task.state == State::Ready)
        return true;
    if (task.state != State::Waiting)
        return false;
    // Runs on the host while the task is parked, so ready() sees no program running. A Waiting
    // task with neither a predicate nor a wake time never becomes eligible here.
    const bool ready = task.ready && task.ready();
    if (!ready && !(task.wakeAt && *task.wakeAt <= now))
        return false;
    task.wokeReady = ready;
    task.state = State::Ready;
    return true;
}

// The next program to run: the first eligible one after the one that ran last, in start order.
Task* Pick(uint64_t now)
{
    auto& tasks = Sched().tasks;
    // With processes 3, 5 and 8 and lastRun 5, start is index 2 and the order tried is 8, 3, 5.
    // With lastRun 8 no task is greater, start equals the size and wraps to 0. Run calls this only
    // when tasks is not empty.
    const auto after = std::find_if(tasks.begin(), tasks.end(),
                                    [&](const auto& t) { return t->process > Sched().lastRun; });
    const size_t start = size_t(after - tasks.begin());
    for (size_t i = 0; i < tasks.size(); ++i)
        if (Task& t = *tasks[(start + i) % tasks.size()]; Eligible(t, now))
            return &t;
    return nullptr;
}

// The earliest wake-up still ahead of now; one already past that made nobody ready never
// holds the clock.
std::optional<uint64_t> NextDue(uint64_t now)
{
    std::optional<uint64_t> due;
    // Wake times are in microseconds and due sources give milliseconds, so a source reporting 25
    // counts as 25000.
    auto consider = [&](std::optional<uint64_t> at) {
        if (at && *at > now && (!due || *at < *due))
            due = at;
    };
    for (const auto& t : Sched().tasks)
        if (t->state == State::Waiting)
            consider(t->wakeAt);
    for (const auto& [id, source] : Sched().dueSources)
        if (const auto ms = source())
            consider(*ms * 1000);
    return due;
}

void MoveClockTo(uint64_t micros)
{
    Clock& clock = TheClock();
    const uint64_t now = clock.NowMicros();
    if (micros <= now)
        return;
    // A virtual clock jumps at once; a real one is waited out on the host's thread.
    if (Virtual())
        clock.Advance(micros - now);
    else
        std::this_thread::sleep_for(std::chrono::microseconds(micros - now));
}

RunEnd Run(uint64_t deadline, bool serveTime, const std::function<bool()>& done = nullptr)
{
    Scheduler& s = Sched();
    s.deadline = deadline;
    RunEnd end;
    for (;;) {
        // RunTurn has already joined these threads.
        std::erase_if(s.tasks, [](const auto& t) { return t->state == State::Ended; });
        if (done && done()) {
            end = RunEnd::Reached;
            break;
        }
        if (s.tasks.empty()) {
            s.lastRun = 0;
            end = RunEnd::AllEnded;
            break;
        }
        const uint64_t now = TheClock().NowMicros();
        if (now >= deadline) {
            end = RunEnd::TimeBound;
            break;
        }
        if (Task* next = Pick(now)) {
            RunTurn(*next);
            continue;
        }
        const auto due = NextDue(now);
        // Without serveTime, a wait for time alone ends the run as Idle and the clock stays put.
        // With it, a wake-up at or past the deadline moves the clock to the deadline and the run
        // ends as TimeBound.
        if (!serveTime || !due || *due >= deadline) {
            if (serveTime)
                MoveClockTo(deadline);
            end = serveTime ? RunEnd::TimeBound : RunEnd::Idle;
            break;
        }
        // After the jump, tasks whose wake time has been reached turn Ready in the next Pick.
        MoveClockTo(*due);
    }
    s.deadline.reset();
    return end;
}

} // namespace

// With the default of 64, calls 1 to 63 return at once and the 64th yields and resets the count.
// After the deadline, every call yields, so Run regains control.
void PlatformCall()
{
    Task* task = self;
    if (!task || task->ending)
        return;
    ThrowIfStopped(*task);
    Scheduler& s = Sched();
    const bool bound = s.deadline && TheClock().NowMicros() >= *s.deadline;
    if (++task->calls < s.preemptionCalls && !bound)
        return;
    task->calls = 0;
    // Past the bound no slice is charged, so yielding to let Run return adds no clock time.
    if (!bound && Virtual())
        TheClock().Advance(kSliceMicros);
    YieldToHost(*task);
    // StopAllPrograms may have set stop while this thread was parked.
    ThrowIfStopped(*task);
}

bool WaitUntil(const std::function<bool()>& ready, std::optional<uint64_t> wakeAtMillis)
{
    if (ready && ready())
        return true;
    Task* task = self;
    // With nobody to yield to, the host alone moves the clock to the wake time, and the answer is
    // ready() after that. A thread that is ending leaves the clock alone.
    if (!task || task->ending) {
        if (wakeAtMillis && !(task && task->ending))
            MoveClockTo(*wakeAtMillis * 1000);
        return ready && ready();
    }
    ThrowIfStopped(*task);
    task->ready = ready;
    task->wakeAt = wakeAtMillis ? std::optional<uint64_t>(*wakeAtMillis * 1000) : std::nullopt;
    task->state = State::Waiting;
    // A wait counts as giving up control, so the pre-emption count starts over.
    task->calls = 0;
    YieldToHost(*task);
    // The stored copy is dropped once the wait is over; Eligible only calls it for Waiting tasks.
    task->ready = nullptr;
    ThrowIfStopped(*task);
    return task->wokeReady;
}

int AddDueSource(std::function<std::optional<uint64_t>()> nextDueMillis)
{
    Scheduler& s = Sched();
    // Ids start at 1 and only grow, so a removed id is never handed out again.
    s.dueSources[s.nextDueSource] = std::move(nextDueMillis);
    return s.nextDueSource++;
}

void RemoveDueSource(int id) { Sched().dueSources.erase(id); }

// serveTime is false: a run in which every program waits for time ends as Idle without moving the
// clock.
RunEnd RunUntilIdle() { return Run(TheClock().NowMicros() + kIdleBoundMicros, false); }

RunEnd RunUntilIdle(uint32_t boundMs) { return Run(TheClock().NowMicros() + uint64_t(boundMs) * 1000, false); }

RunEnd RunUntil(const std::function<bool()>& done, uint32_t ms)
{
    return Run(TheClock().NowMicros() + uint64_t(ms) * 1000, true, done);
}

RunEnd RunFor(uint32_t ms)
{
    const uint64_t deadline = TheClock().NowMicros() + uint64_t(ms) * 1000;
    const RunEnd end = Run(deadline, true);
    // The clock ends at the deadline even when every program ended earlier; MoveClockTo does
    // nothing if time is already past it.
    MoveClockTo(deadline);
    return end;
}

RunEnd RunUntilAllEnded(uint32_t ms) { return Run(TheClock().NowMicros() + uint64_t(ms) * 1000, true); }

// A count of 0 is raised to 1, so every platform call pre-empts.
void SetPreemptionCalls(uint32_t calls) { Sched().preemptionCalls = std::max(calls, 1u); }

bool ProgramsRunning()
{
    return std::any_of(Sched().tasks.begin(), Sched().tasks.end(),
                       [](const auto& t) { return t->state != State::Ended; });
}

namespace detail {

void StartProgramThread(uint32_t process, std::function<DWORD()> body, std::function<void(DWORD, bool)> finish)
{
    Scheduler& s = Sched();
    auto task = std::make_unique<Task>();
    Task* t = task.get();
    t->process = process;
    t->body = std::move(body);
    t->finish = std::move(finish);
    // A fresh batch of programs starts its turns from the front.
    if (s.tasks.empty())
        s.lastRun = 0;
    s.tasks.push_back(std::move(task));
    // The raw pointer stays valid: the vector holds unique_ptrs, and the Task is destroyed only
    // after this thread has been joined.
    t->thread = std::thread([t] {
        self = t;
        Scheduler& s = Sched();
        {
            std::unique_lock guard(s.lock);
            // The thread stays parked until RunTurn first names its process.
            s.turn.wait(guard, [&] { return s.running == t->process; });
        }
        DWORD code = 0;
        // A program stopped before its first turn never runs its body and finishes as stopped with
        // code 0.
        bool stopped = t->stop;
        if (!stopped) {
            try {
                code = t->body();
            } catch (const ProgramExit& e) {
                code = e.code;
                stopped = e.stopped;
            }
        }
        // Set before finish so the platform calls finish makes do not yield.
        t->ending = true;
        t->finish(code, stopped);
        // Ended and the return of control are published under the lock as the thread's last step,
        // so RunTurn's join follows at once.
        std::lock_guard guard(s.lock);
        t->state = State::Ended;
        s.running = 0;
        s.turn.notify_all();
    });
}

bool OnProgramThread() { return self != nullptr && !self->ending; }

// held_ records whether the thread was already ending, so nested holders, and a holder inside
// finish, restore that value instead of clearing it.
HoldControl::HoldControl() : held_(self && self->ending)
{
    if (self)
        self->ending = true;
}

HoldControl::~HoldControl()
{
    if (self)
        self->ending = held_;
}

void StopAllPrograms()
{
    Scheduler& s = Sched();
    for (auto& t : s.tasks)
        if (t->state != State::Ended) {
            // Forcing Ready wakes waiting tasks too. Each parked thread resumes in YieldToHost,
            // throws ProgramExit from ThrowIfStopped and finishes as stopped, and RunTurn joins
            // it.
            t->stop = true;
            t->state = State::Ready;
            RunTurn(*t);
        }
    s.tasks.clear();
    s.lastRun = 0;
}

} // namespace detail

} // namespace win32
