#pragma once

#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

// The calling thread's CPU time as a clock: what a call costs the thread
// itself, however busy the rest of the machine is.
struct ThreadCpuClock
{
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ThreadCpuClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return time_point (duration ((rep) t.tv_sec * 1000000000 + t.tv_nsec));
    }
};

// Times each call separately and reports mean, 99th percentile and maximum in
// microseconds beside Google Benchmark's own figures, plus the share of real
// time the work takes (real-time factor) when the audio duration is known.
// The clock is real time, or ThreadCpuClock for the calling thread's CPU time.
template <typename Clock>
class BasicBlockTimer
{
public:
    explicit BasicBlockTimer (size_t expectedCalls) { times.reserve (expectedCalls); }

    template <typename Fn>
    void time (Fn&& fn)
    {
        const auto start = Clock::now();
        fn();
        const auto end = Clock::now();
        times.push_back (std::chrono::duration<double, std::micro> (end - start).count());
    }

    /** Every timed call together, in microseconds. */
    double totalMicroseconds() const
    {
        double sum = 0.0;
        for (double t : times)
            sum += t;
        return sum;
    }

    void report (benchmark::State& state, double audioMicrosecondsPerCall) 
    {
        if (times.empty())
            return;
        std::sort (times.begin(), times.end());
        const double mean = totalMicroseconds() / (double) times.size();
        state.counters["mean_us"] = mean;
        state.counters["p99_us"] = times[std::min (times.size() - 1, (size_t) ((double) times.size() * 0.99))];
        state.counters["max_us"] = times.back();
        if (audioMicrosecondsPerCall > 0.0)
            state.counters["rt_factor"] = mean / audioMicrosecondsPerCall;
    }

private:
    std::vector<double> times;
};

using BlockTimer = BasicBlockTimer<std::chrono::steady_clock>;
