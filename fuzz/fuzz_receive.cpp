// libFuzzer target over payload reading and block collection.
#include "receive_ops.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static tessary::PayloadFilter filter;
    tessary::fuzz::replay(data, size, &filter);
    return 0;
}
