#pragma once
// A stretch of sound as it is recorded and encoded: interleaved 32-bit float PCM.

#include <cstdint>
#include <vector>

namespace pemblo {

struct AudioBuffer {
    int sampleRate = 48000;
    int channels = 2;
    std::vector<float> samples;
    std::int64_t frameCount() const { return channels > 0 ? static_cast<std::int64_t>(samples.size()) / channels : 0; }
};

}  // namespace pemblo
