#include "platform/sound/SoundSource.h"

#include "platform/sound/PulseMonitor.h"

namespace pemblo {

namespace {

class PulseSource final : public SoundSource {
public:
    Expected<std::unique_ptr<SoundRecording>> start(int sampleRate, int channels, Sink sink, Options options) override {
        auto monitor = PulseMonitor::start(sampleRate, channels, std::move(sink), std::move(options));
        if (!monitor) return monitor.error();
        return std::unique_ptr<SoundRecording>(std::move(monitor.value()));
    }
};

}  // namespace

Error SoundSource::unavailableError() {
    return Error(QStringLiteral("SoundSource"), 1, QStringLiteral("No system sound can be recorded."));
}

SoundSource& SoundSource::desktop() {
    static PulseSource source;
    return source;
}

}  // namespace pemblo
