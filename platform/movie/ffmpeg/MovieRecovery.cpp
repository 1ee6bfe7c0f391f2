/*
 * Repairs a movie that was cut short, in steps that work on the file at one path: find the last
 * complete top-level box, cut the file there, rewrite the fragments as an ordinary MP4 through
 * MovieMuxer, and measure what was kept. No state is shared between calls. Cutting comes before
 * the rewrite, so that no broken fragment is read; measuring comes last, on whichever form the
 * file ended up in.
 */
#include "platform/movie/ffmpeg/MovieRecovery.h"

#include "platform/movie/MovieWriter.h"
#include "platform/movie/ffmpeg/MovieMuxer.h"
#include "platform/movie/ffmpeg/MovieSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace pemblo {

namespace {

struct InputCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

// The end of the last whole video frame in the movie at `path`, in nanoseconds; 0 without one.
std::int64_t videoEnd(const QString& path) {
    AVFormatContext* opened = nullptr;
    const QByteArray url = QByteArrayLiteral("file:") + path.toUtf8();
    if (avformat_open_input(&opened, url.constData(), nullptr, nullptr) < 0) return 0;
    std::unique_ptr<AVFormatContext, InputCloser> in(opened);
    const int video = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) return 0;
    const AVRational base = in->streams[video]->time_base;
    PacketPtr packet(av_packet_alloc());
    if (!packet) return 0;
    // Holds the largest end seen, not the latest. A frame with pts 90 and duration 1 at 1/30 s
    // ends at 91/30 s, which is 3,033,333,333 ns.
    std::int64_t end = 0;
    while (av_read_frame(in.get(), packet.get()) >= 0) {
        const bool whole = !(packet->flags & AV_PKT_FLAG_CORRUPT);
        if (whole && packet->stream_index == video && packet->pts != AV_NOPTS_VALUE)
            end = std::max(end, av_rescale_q(packet->pts + std::max<std::int64_t>(packet->duration, 0), base,
                                             AVRational{1, 1'000'000'000}));
        av_packet_unref(packet.get());
        if (!whole) break;
    }
    return end;
}

Error cannotWrite(const QString& path, int averror) {
    return Error(MovieWriter::errorDomain(), MovieWriter::cannotWrite,
                 movieText("无法写入 %1").arg(path) + QStringLiteral("：") + averrorText(averror));
}

}  // namespace

// Steps from box to box by their lengths, without reading the contents. With ftyp 32, moov 1000,
// moof 200 and mdat 5000 bytes the result is 6232; if the mdat is cut short, it is 1032.
std::int64_t MovieRecovery::completeLength(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const std::int64_t size = file.size();
    std::int64_t at = 0;
    std::int64_t complete = 0;
    bool sawMovieHeader = false;
    while (at + 8 <= size) {
        uchar head[16];
        if (!file.seek(at) || file.read(reinterpret_cast<char*>(head), 8) != 8) break;
        std::int64_t length = qFromBigEndian<quint32>(head);
        const QByteArray type(reinterpret_cast<const char*>(head + 4), 4);
        // A length of 1 means that the real one follows the type, as 64 bits.
        if (length == 1) {
            if (file.read(reinterpret_cast<char*>(head + 8), 8) != 8) break;
            length = static_cast<std::int64_t>(qFromBigEndian<quint64>(head + 8));
        } else if (length == 0) {
            length = size - at;  // to the end of the file
        }
        // A length counts its own header, so less than 8 is damage; stopping also keeps the loop
        // from standing still or going back.
        if (length < 8 || at + length > size) break;
        at += length;
        if (type == "moov") sawMovieHeader = true;
        // A fragment's header is whole only together with the data after it.
        if (type != "moof") complete = at;
    }
    return sawMovieHeader ? complete : 0;
}

Expected<std::int64_t> MovieRecovery::recover(const QString& path) {
    const auto nothing = [&path] {
        return Error(MovieWriter::errorDomain(), MovieWriter::encoderFailed,
                     movieText("%1 中没有可以恢复的画面。").arg(path));
    };
    const std::int64_t complete = completeLength(path);
    if (complete == 0) return nothing();
    if (complete < QFileInfo(path).size() && !QFile::resize(path, complete)) return cannotWrite(path, AVERROR(errno));

    const QString part = MovieMuxer::partName(path);
    const MovieMuxer::Rewritten r = MovieMuxer::rewrite(path, part, true);
    // Three ways on: an unreadable source ends here; a failed write, or a rewrite without video,
    // leaves the cut fragments to be measured below; a good rewrite replaces them.
    if (r.rc < 0 || r.videoPackets == 0) {
        QFile::remove(part);
        if (r.rc < 0 && !r.writing) return nothing();
        // No room (or no right) to write the rewrite: the fragments play as they are.
    } else if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
        const int rc = AVERROR(errno);
        QFile::remove(part);
        return cannotWrite(path, rc);
    }
    const std::int64_t kept = videoEnd(path);
    if (kept == 0) return nothing();
    return kept;
}

}  // namespace pemblo
