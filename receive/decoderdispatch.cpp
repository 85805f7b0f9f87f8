/*
 * Picks a decoder for each frame from busy flags that only setBusy changes; pick itself marks
 * nothing.
 */
#include "decoderdispatch.h"

namespace tessary {

int DecoderDispatch::pick(bool headerReceived)
{
    if (!headerReceived)
        return decoderBusy[0] ? -1 : 0;
    // The cursor moves on past busy decoders too: with 0 to 4 busy and the cursor at 0, this frame
    // is dropped, but the next one starts at 5.
    for (int probe = 0; probe < maxProbes; ++probe) {
        const int decoder = nextDecoder;
        nextDecoder = (nextDecoder + 1) % decoderCount;
        if (!decoderBusy[static_cast<size_t>(decoder)])
            return decoder;
    }
    return -1;
}

void DecoderDispatch::setBusy(int decoder, bool busy)
{
    if (decoder >= 0 && decoder < decoderCount)
        decoderBusy[static_cast<size_t>(decoder)] = busy;
}

bool DecoderDispatch::isBusy(int decoder) const
{
    return decoder >= 0 && decoder < decoderCount && decoderBusy[static_cast<size_t>(decoder)];
}

void DecoderDispatch::setCursor(int decoder)
{
    if (decoder >= 0 && decoder < decoderCount)
        nextDecoder = decoder;
}

} // namespace tessary
