/*
 * Feeds each read to the frame stream and hands its complete frames to the caller in order. It
 * reports a burst of dropped bytes only once, until a frame is recognised again.
 */
#include "receiver/core/panel_stream.h"

Read_Taken Panel_Stream::Take_In_Read(size_t n, const Take_In& take_in) {
    frames_.Received(n);
    bool dropped = false;
    bool recognised = false;
    for (std::span<uint8_t> frame = frames_.Next_Frame(); !frame.empty();
         frame = frames_.Next_Frame()) {
        switch (take_in(frame)) {
        case Frame_Taken::Unrecognised:
            dropped = true;
            break;
        case Frame_Taken::Recognised:
            recognised = true;
            break;
        case Frame_Taken::Stop:
            return Read_Taken::Stopped;
        }
    }
    dropped = frames_.Take_Dropped() > 0 || dropped;
    if (recognised) {
        in_burst_ = false;
        return Read_Taken::Done;
    }
    // A drop inside a burst that is already reported changes nothing, so the short countdown is
    // not armed again.
    if (!dropped || in_burst_) return Read_Taken::Done;
    in_burst_ = true;
    return Read_Taken::Burst_Begins;
}
