#pragma once
// What the movie-writer plug-in (libpemblo-movie.so, over FFmpeg and x264) gives the
// application: one table of entry points, returned by the exported function below. The
// application hands it the lookup of its string table, so the plug-in's messages read as the
// rest of the application's.

#include "platform/movie/MovieWriter.h"

#include <QString>

#include <memory>

namespace pemblo {

struct MovieWriterPlugin {
    static constexpr int currentVersion = 1;
    int version = currentVersion;
    void (*useText)(QString (*lookup)(const QString& key)) = nullptr;
    Expected<std::unique_ptr<MovieWriter>> (*create)(const QString& path) = nullptr;
    Expected<std::int64_t> (*recover)(const QString& path) = nullptr;
};

}  // namespace pemblo

extern "C" const pemblo::MovieWriterPlugin* pemblo_movie_writer_plugin();
