// libFuzzer target over the receiving side's rules: decoded texts, headers and blocks from any reader, the
// user's buttons and answers, and saves, all into the real ReceiveState.
#include "receive_ops.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static tessary::fuzz::Readers readers;
    const tessary::fuzz::Outcome outcome = tessary::fuzz::replay(data, size, &readers);
    // A broken promise stops the run at once, so the fuzzer keeps the input.
    if (!outcome.broken.isEmpty()) {
        std::fprintf(stderr, "broken promise: %s\n", qPrintable(outcome.broken));
        std::abort();
    }
    return 0;
}
