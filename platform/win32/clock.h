// The one platform clock. Tests run it as a virtual clock they advance by hand (the scheduler
// moves it over time in which every program waits); the demo runs it in real time. The
// board's scan-out and every time-based answer read it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

#include "platform/win32/scheduler.h"

namespace win32 {

class Clock {
public:
    enum class Mode { Virtual, Real };

    uint64_t NowMicros() const
    {
        if (mode_ == Mode::Virtual)
            return virtualMicros_;
        auto elapsed = std::chrono::steady_clock::now() - realStart_;
        return baseMicros_ +
               static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
    }
    uint32_t NowMillis() const { return static_cast<uint32_t>(NowMicros() / 1000); }

    // Virtual mode: time moves only when told to, and whoever keeps time-driven state (the
    // board's scan-out) is told at once.
    void Advance(uint64_t micros)
    {
        virtualMicros_ += micros;
        for (auto& [id, listener] : listeners_)
            listener();
    }
    void AdvanceMillis(uint64_t millis) { Advance(millis * 1000); }

    void SetMode(Mode mode)
    {
        uint64_t now = NowMicros();
        mode_ = mode;
        virtualMicros_ = now;
        baseMicros_ = now;
        realStart_ = std::chrono::steady_clock::now();
    }
    Mode GetMode() const { return mode_; }
    void Reset(uint64_t micros = 0)
    {
        virtualMicros_ = micros;
        baseMicros_ = micros;
        realStart_ = std::chrono::steady_clock::now();
        tickStepMillis_ = 0;
    }

    int AddListener(std::function<void()> listener)
    {
        listeners_[nextListener_] = std::move(listener);
        return nextListener_++;
    }
    void RemoveListener(int id) { listeners_.erase(id); }

    // Virtual mode: every tick-count read moves the clock on by this much afterwards, so a
    // program that polls the tick count in a loop gets on. 0 leaves time alone.
    void SetTickStep(uint32_t millis) { tickStepMillis_ = millis; }
    uint32_t ReadTick()
    {
        const uint32_t now = NowMillis();
        if (mode_ == Mode::Virtual && tickStepMillis_)
            AdvanceMillis(tickStepMillis_);
        return now;
    }

private:
    std::map<int, std::function<void()>> listeners_;
    int nextListener_ = 1;
    Mode mode_ = Mode::Virtual;
    uint64_t virtualMicros_ = 0;
    uint64_t baseMicros_ = 0;
    uint32_t tickStepMillis_ = 0;
    std::chrono::steady_clock::time_point realStart_ = std::chrono::steady_clock::now();
};

inline Clock& TheClock()
{
    static Clock clock;
    return clock;
}

inline uint32_t GetTickCount()
{
    PlatformCall();
    return TheClock().ReadTick();
}

inline uint32_t timeGetTime()
{
    PlatformCall();
    return TheClock().ReadTick();
}

// The running program waits ms on the clock; Sleep(0) lets every other ready program run first.
inline void Sleep(uint32_t ms)
{
    PlatformCall();
    WaitUntil(nullptr, uint64_t(TheClock().NowMillis()) + ms);
}

} // namespace win32
