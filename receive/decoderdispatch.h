#pragma once

#include <QtGlobal>

#include <array>

namespace tessary {

/// Which decoder a camera frame goes to: decoder 0 alone until a header is known, then a rotation that
/// looks at up to maxProbes decoders and drops the frame when all of them are busy.
class DecoderDispatch
{
public:
    static constexpr int decoderCount = 10;
    static constexpr int maxProbes = 5;

    /// The 0-based decoder to hand the frame to, or -1 to drop it; moves the rotation cursor.
    int pick(bool headerReceived);

    void setBusy(int decoder, bool busy);
    bool isBusy(int decoder) const;
    int cursor() const { return nextDecoder; }
    void setCursor(int decoder);
    /// Back to the first decoder; the busy flags stay, as only the decoders know when they are done.
    void resetCursor() { nextDecoder = 0; }

private:
    int nextDecoder = 0;
    std::array<bool, decoderCount> decoderBusy {};
};

} // namespace tessary
