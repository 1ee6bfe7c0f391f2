#pragma once

#include "platform/capture/StreamSample.h"

namespace pemblo {

// A stream sample is used only when it is valid, carries an image and its frame status says
// complete (a sample without attachments is not).
bool isCompleteScreenFrame(const StreamSample& sample);

}  // namespace pemblo
