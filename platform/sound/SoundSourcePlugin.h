#pragma once
// What the sound plug-in (libpemblo-sound.so, over PulseAudio) gives the application: one
// table of entry points, returned by the exported function below.

#include "platform/sound/SoundSource.h"

namespace pemblo {

struct SoundSourcePlugin {
    static constexpr int currentVersion = 1;
    int version = currentVersion;
    SoundSource& (*desktop)() = nullptr;  // the desktop's sound output
};

}  // namespace pemblo

extern "C" const pemblo::SoundSourcePlugin* pemblo_sound_source_plugin();
