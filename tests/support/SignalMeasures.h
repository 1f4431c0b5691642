#pragma once

// Measurements of rendered sound (pitch, level, steps, silence), shared by the
// unit tests and the host test. Plain standard C++, free of test assertions.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace KelmoraTest
{

/** Frequency from the positive-going zero crossings, located by linear
    interpolation, over samples [begin, end). 0 when fewer than two crossings. */
inline double estimateFrequency (const std::vector<float>& x, size_t begin, size_t end, double sampleRate)
{
    end = std::min (end, x.size());
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = std::max<size_t> (begin, 1); i < end; ++i)
    {
        const float a = x[i - 1], b = x[i];
        if (a < 0.0f && b >= 0.0f)
        {
            const double t = (double) (i - 1) + (double) (-a / (b - a));
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2 || last <= first)
        return 0.0;
    return (double) (crossings - 1) * sampleRate / (last - first);
}

/** Largest |x[i] - x[i - 1]| for i in [begin + 1, end). */
inline float largestStep (const std::vector<float>& x, size_t begin, size_t end)
{
    end = std::min (end, x.size());
    float largest = 0.0f;
    for (size_t i = begin + 1; i < end; ++i)
        largest = std::max (largest, std::abs (x[i] - x[i - 1]));
    return largest;
}

/** Largest |x[i]| for i in [begin, end). */
inline float peak (const std::vector<float>& x, size_t begin, size_t end)
{
    end = std::min (end, x.size());
    float largest = 0.0f;
    for (size_t i = begin; i < end; ++i)
        largest = std::max (largest, std::abs (x[i]));
    return largest;
}

/** Index of the first sample in [begin, end) whose magnitude differs from 0, or end. */
inline size_t firstNonZero (const std::vector<float>& x, size_t begin, size_t end)
{
    end = std::min (end, x.size());
    for (size_t i = begin; i < end; ++i)
        if (x[i] != 0.0f)
            return i;
    return end;
}

/** True when every sample in [begin, end) is exactly 0. */
inline bool allZero (const std::vector<float>& x, size_t begin, size_t end)
{
    return firstNonZero (x, begin, end) == std::min (end, x.size());
}

} // namespace KelmoraTest
