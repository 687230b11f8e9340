#pragma once
// The closing lines of a benchmark, one a figure, collected by scripts/bench.sh.

#include <cstdio>

// One closing line a figure, collected by scripts/bench.sh. The ratio is ours over the baseline;
// the target bounds it from above (<=: times, sizes) or from below (>=: throughputs). A negative
// figure is a failed measurement.
inline void PrintResult(const char* name, double ours, double base, const char* unit, const char* op, double target)
{
    const int oursDecimals = ours >= 100 ? 0 : ours >= 10 ? 1 : 2;
    const int baseDecimals = base >= 100 ? 0 : base >= 10 ? 1 : 2;
    const double ratio = base > 0 ? ours / base : 0.0;
    const bool met = base > 0 && ours >= 0 && (op[0] == '<' ? ratio <= target : ratio >= target);
    std::printf("RESULT %s ours=%.*f%s base=%.*f%s ratio=%.2f target=%s%g %s\n", name, oursDecimals, ours, unit,
                baseDecimals, base, unit, ratio, op, target, met ? "met" : "missed");
    std::fflush(stdout);
}
