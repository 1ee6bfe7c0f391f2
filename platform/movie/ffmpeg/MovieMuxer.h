#pragma once
// The MP4 container of a movie being written. While writing it is fragmented (a fragment at
// every key frame and at least every second, each on the disk as soon as it is complete), so
// a crash leaves a playable file; finishing rewrites the fragments as an ordinary MP4, its
// index in front when asked for. The tracks add their streams and hand over their packets.

#include "platform/core/Expected.h"
#include "platform/movie/ffmpeg/MovieSupport.h"

#include <QString>

#include <cstdint>
#include <memory>

struct AVFormatContext;
struct AVStream;
struct AVPacket;
struct AVRational;

namespace pemblo {

class MovieMuxer {
public:
    // A container for the file at `path`, not created yet.
    static Expected<std::unique_ptr<MovieMuxer>> create(const QString& path);
    ~MovieMuxer();
    MovieMuxer(const MovieMuxer&) = delete;
    MovieMuxer& operator=(const MovieMuxer&) = delete;

    // A new track; null when there is no memory for it. Before open().
    AVStream* addStream();
    // Whether encoders must put their headers in the stream's parameters.
    bool wantsGlobalHeader() const;

    // Creates the file and writes its header through to the disk, so that a full disk shows
    // at once. A fault cannotOpen, cannotWrite or diskFull.
    MovieFault open();
    // Writes `packet` (time stamps in `timeBase`) into `stream`, interleaved with the others.
    int write(AVPacket* packet, AVRational timeBase, AVStream* stream);
    // Writes what is still buffered and the last fragment.
    int writeTrailer();
    // Closes the file; nothing when it is not open.
    int close();

    // Makes the closed fragmented file at `path` an ordinary MP4 in place; until the rename the
    // fragmented file stays whole.
    static MovieFault makeOrdinary(const QString& path, bool faststart);

    struct Rewritten {
        int rc = 0;
        bool writing = false;  // the error came from writing the target
        std::int64_t videoPackets = 0;
    };
    // Copies the tracks of the MP4 at `source` into a new ordinary MP4 at `target` (index in
    // front with `faststart`). A source cut short ends at its last whole packet.
    static Rewritten rewrite(const QString& source, const QString& target, bool faststart);
    // Where a rewrite of `path` is made before it replaces the file.
    static QString partName(const QString& path);

private:
    MovieMuxer() = default;

    QString path_;
    AVFormatContext* format_ = nullptr;
    bool fileOpen_ = false;
};

}  // namespace pemblo
