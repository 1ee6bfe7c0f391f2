/*
 * Passes each start on to the desktop source of a plug-in, which is looked up on the first start
 * and remembered for the process.
 */
#include "platform/sound/SoundSource.h"

#include "platform/core/PluginLibrary.h"
#include "platform/sound/SoundSourcePlugin.h"

#include <mutex>

namespace pemblo {

namespace {

// The desktop's source of the plug-in, opened by the first recording with sound.
class DesktopSource final : public SoundSource {
public:
    Expected<std::unique_ptr<SoundRecording>> start(int sampleRate, int channels, Sink sink, Options options) override {
        SoundSource* source = loaded();
        if (!source) return unavailableError();
        return source->start(sampleRate, channels, std::move(sink), std::move(options));
    }

private:
    static SoundSource* loaded() {
        // Recordings may start on several threads; call_once lets one do the lookup while the
        // others wait. A failed lookup is remembered too, so later starts get unavailableError()
        // without another try.
        static std::once_flag once;
        static SoundSource* source = nullptr;
        std::call_once(once, [] {
            using Entry = const SoundSourcePlugin* (*)();
            const auto entry = reinterpret_cast<Entry>(
                PluginLibrary::entry(QStringLiteral("pemblo-sound"), "pemblo_sound_source_plugin"));
            const SoundSourcePlugin* plugin = entry ? entry() : nullptr;
            // The version is compared before `desktop` is read, since another version may lay out
            // the struct differently.
            if (plugin && plugin->version == SoundSourcePlugin::currentVersion && plugin->desktop)
                source = &plugin->desktop();
        });
        return source;
    }
};

}  // namespace

SoundSource& SoundSource::desktop() {
    static DesktopSource source;
    return source;
}

}  // namespace pemblo
