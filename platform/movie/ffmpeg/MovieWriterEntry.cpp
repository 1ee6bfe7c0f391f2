// The entry point of the movie-writer plug-in.

#include "platform/movie/MovieWriterPlugin.h"
#include "platform/movie/ffmpeg/FfmpegMovieWriter.h"
#include "platform/movie/ffmpeg/MovieRecovery.h"
#include "platform/movie/ffmpeg/MovieSupport.h"

// C linkage gives the symbol an unmangled name to look up. The table is static, so the returned
// pointer stays valid after the call.
extern "C" const pemblo::MovieWriterPlugin* pemblo_movie_writer_plugin() {
    static const pemblo::MovieWriterPlugin plugin{pemblo::MovieWriterPlugin::currentVersion, &pemblo::useMovieText,
                                                  &pemblo::FfmpegMovieWriter::create, &pemblo::MovieRecovery::recover};
    return &plugin;
}
