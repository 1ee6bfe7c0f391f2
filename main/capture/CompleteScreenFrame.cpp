/*
 * Tests that a status is present before reading it, so a sample without one is simply refused.
 */
#include "main/capture/CompleteScreenFrame.h"

namespace pemblo {

bool isCompleteScreenFrame(const StreamSample& sample) {
    return sample.valid && !sample.image.isNull() && sample.frameStatus.has_value() &&
           *sample.frameStatus == FrameStatus::complete;
}

}  // namespace pemblo
