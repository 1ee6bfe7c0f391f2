/*
 * Forwards create and recover to a plug-in that is loaded on first use. Both go through plugin(),
 * which returns either the plug-in's function table or the error to hand back.
 */
#include "platform/movie/MovieWriter.h"

#include "platform/core/PluginLibrary.h"
#include "platform/core/StringTable.h"
#include "platform/movie/MovieWriterPlugin.h"

#include <mutex>

namespace pemblo {

namespace {

// The plug-in, opened by the first writer or recovery; an error when it cannot be had.
Expected<const MovieWriterPlugin*> plugin() {
    static std::once_flag once;
    static const MovieWriterPlugin* loaded = nullptr;
    static QString reason;
    // Loading is tried once per process, even when it fails: later calls get the same error. After
    // this, loaded and reason are only read, so threads can share them.
    std::call_once(once, [] {
        using Entry = const MovieWriterPlugin* (*)();
        const auto entry = reinterpret_cast<Entry>(
            PluginLibrary::entry(QStringLiteral("pemblo-movie"), "pemblo_movie_writer_plugin", &reason));
        const MovieWriterPlugin* p = entry ? entry() : nullptr;
        // The version is tested before the function pointers, since another version's table may be
        // laid out differently.
        if (p && p->version == MovieWriterPlugin::currentVersion && p->useText && p->create && p->recover) {
            p->useText(&StringTable::lookup);
            loaded = p;
        } else if (p) {
            reason = QStringLiteral("version %1").arg(p->version);
        }
    });
    if (!loaded)
        return Error(MovieWriter::errorDomain(), MovieWriter::encoderFailed,
                     StringTable::lookup(QStringLiteral("无法载入影片编码器（%1）。")).arg(reason));
    return loaded;
}

}  // namespace

Expected<std::unique_ptr<MovieWriter>> MovieWriter::create(const QString& path) {
    auto p = plugin();
    if (!p) return p.error();
    return p.value()->create(path);
}

Expected<std::int64_t> MovieWriter::recover(const QString& path) {
    auto p = plugin();
    if (!p) return p.error();
    return p.value()->recover(path);
}

}  // namespace pemblo
