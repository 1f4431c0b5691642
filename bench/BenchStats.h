#pragma once

#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <vector>

// Times each call separately and reports mean, 99th percentile and maximum in
// microseconds beside Google Benchmark's own figures, plus the share of real
// time the work takes (real-time factor) when the audio duration is known.
class BlockTimer
{
public:
    explicit BlockTimer (size_t expectedCalls) { times.reserve (expectedCalls); }

    template <typename Fn>
    void time (Fn&& fn)
    {
        const auto start = std::chrono::steady_clock::now();
        fn();
        const auto end = std::chrono::steady_clock::now();
        times.push_back (std::chrono::duration<double, std::micro> (end - start).count());
    }

    void report (benchmark::State& state, double audioMicrosecondsPerCall) 
    {
        if (times.empty())
            return;
        std::sort (times.begin(), times.end());
        double sum = 0.0;
        for (double t : times)
            sum += t;
        const double mean = sum / (double) times.size();
        state.counters["mean_us"] = mean;
        state.counters["p99_us"] = times[std::min (times.size() - 1, (size_t) ((double) times.size() * 0.99))];
        state.counters["max_us"] = times.back();
        if (audioMicrosecondsPerCall > 0.0)
            state.counters["rt_factor"] = mean / audioMicrosecondsPerCall;
    }

private:
    std::vector<double> times;
};
