// Shared helpers of the fuzz targets: a check that stops the run (libFuzzer keeps the input), and
// a small deterministic splitter that turns a seed byte into burst sizes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);                        \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

// xorshift32: the same input always gives the same splits, so a crash replays.
class TFuzzSplitter
{
public:
    explicit TFuzzSplitter(uint32_t seed) : FState(seed * 2654435761u + 1u) {}
    uint32_t Next()
    {
        FState ^= FState << 13;
        FState ^= FState >> 17;
        FState ^= FState << 5;
        return FState;
    }
    // 1 .. max
    int Size(int max) { return int(Next() % uint32_t(max)) + 1; }

private:
    uint32_t FState;
};
