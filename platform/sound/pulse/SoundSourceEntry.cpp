// The entry point of the sound plug-in.

#include "platform/sound/SoundSourcePlugin.h"
#include "platform/sound/pulse/PulseMonitor.h"

namespace pemblo {
namespace {

class PulseSource final : public SoundSource {
public:
    Expected<std::unique_ptr<SoundRecording>> start(int sampleRate, int channels, Sink sink, Options options) override {
        auto monitor = PulseMonitor::start(sampleRate, channels, std::move(sink), std::move(options));
        if (!monitor) return monitor.error();
        // The unique_ptr moves into one of the base class, so the caller owns the monitor without
        // knowing PulseMonitor.
        return std::unique_ptr<SoundRecording>(std::move(monitor.value()));
    }
};

SoundSource& desktop() {
    // Built at the first call and kept from then on, so each call hands out the same object.
    static PulseSource source;
    return source;
}

}  // namespace
}  // namespace pemblo

extern "C" const pemblo::SoundSourcePlugin* pemblo_sound_source_plugin() {
    // Static because the caller gets a bare pointer to it.
    static const pemblo::SoundSourcePlugin plugin{pemblo::SoundSourcePlugin::currentVersion, &pemblo::desktop};
    return &plugin;
}
