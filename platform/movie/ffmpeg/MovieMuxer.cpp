/*
 * Writes a fragmented MP4 through libavformat, then turns it into an ordinary one by copying its
 * packets, without decoding them. The calls go in a fixed order: create, addStream for the tracks,
 * open, write, writeTrailer, close, and then makeOrdinary on the closed file. The rewrite goes to
 * a part file beside the movie, which a rename then puts in its place. Rewriting needs no muxer
 * object, so recovery uses it too.
 */
#include "platform/movie/ffmpeg/MovieMuxer.h"

#include "platform/movie/MovieWriter.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cerrno>
#include <cstdio>
#include <vector>

namespace pemblo {

namespace {

// delay_moov holds the movie header back until the first fragment, when the muxer has seen the
// tracks' first packets; default_base_moof counts data offsets from each fragment's own header.
constexpr const char* stagingFlags = "+frag_keyframe+delay_moov+default_base_moof";
// In microseconds: a fragment is closed after about one second even when no key frame has come.
constexpr const char* fragmentMicros = "1000000";

// "file:" keeps a name with a colon from being read as another protocol.
QByteArray fileUrl(const QString& path) { return QByteArrayLiteral("file:") + path.toUtf8(); }

struct InputCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct OutputCloser {
    void operator()(AVFormatContext* f) const {
        // Freeing a context does not close its file. After the explicit close in rewrite, pb is
        // null and this step is skipped.
        if (f->pb) avio_closep(&f->pb);
        avformat_free_context(f);
    }
};

}  // namespace

Expected<std::unique_ptr<MovieMuxer>> MovieMuxer::create(const QString& path) {
    std::unique_ptr<MovieMuxer> muxer(new MovieMuxer);
    muxer->path_ = path;
    const QByteArray name = path.toUtf8();
    const int rc = avformat_alloc_output_context2(&muxer->format_, nullptr, "mp4", name.constData());
    if (rc < 0 || !muxer->format_)
        return Error(MovieWriter::errorDomain(), MovieWriter::cannotOpen,
                     movieText("无法创建 MP4 文件写入器：%1").arg(averrorText(rc)));
    return muxer;
}

MovieMuxer::~MovieMuxer() {
    close();
    if (format_) avformat_free_context(format_);
}

AVStream* MovieMuxer::addStream() { return avformat_new_stream(format_, nullptr); }

bool MovieMuxer::wantsGlobalHeader() const { return format_->oformat->flags & AVFMT_GLOBALHEADER; }

MovieFault MovieMuxer::open() {
    int rc = avio_open(&format_->pb, fileUrl(path_).constData(), AVIO_FLAG_WRITE);
    if (rc < 0) return {MovieWriter::cannotOpen, movieText("无法创建 %1").arg(path_), rc};
    fileOpen_ = true;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", stagingFlags, 0);
    av_dict_set(&options, "frag_duration", fragmentMicros, 0);
    // Each fragment goes to the file as soon as it is complete, not when a buffer fills.
    format_->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    rc = avformat_write_header(format_, &options);
    av_dict_free(&options);
    if (rc >= 0) {
        // The header may still sit in the I/O buffer. Flushing brings a write error out now, and
        // it shows in pb->error rather than in a return value.
        avio_flush(format_->pb);
        rc = format_->pb->error;
    }
    return rc < 0 ? MovieFault::writing(rc) : MovieFault{};
}

int MovieMuxer::write(AVPacket* packet, AVRational timeBase, AVStream* stream) {
    // open() has to come first, since writing the header lets the muxer replace the stream's time
    // base. With 1/30 in and 1/15360 out, pts 45 becomes 23040.
    av_packet_rescale_ts(packet, timeBase, stream->time_base);
    packet->stream_index = stream->index;
    return av_interleaved_write_frame(format_, packet);
}

int MovieMuxer::writeTrailer() { return av_write_trailer(format_); }

int MovieMuxer::close() {
    if (!fileOpen_) return 0;
    // Cleared before closing, so the destructor does not close a second time, even after a failed
    // close.
    fileOpen_ = false;
    return avio_closep(&format_->pb);
}

QString MovieMuxer::partName(const QString& path) { return path + QStringLiteral(".part"); }

MovieFault MovieMuxer::makeOrdinary(const QString& path, bool faststart) {
    const QString part = partName(path);
    const Rewritten r = rewrite(path, part, faststart);
    if (r.rc < 0 || std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
        // errno is read before remove(), which may change it.
        const int rc = r.rc < 0 ? r.rc : AVERROR(errno);
        QFile::remove(part);
        if (r.rc < 0 && !r.writing) return {MovieWriter::encoderFailed, {}, rc};
        return MovieFault::writing(rc);
    }
    return {};
}

MovieMuxer::Rewritten MovieMuxer::rewrite(const QString& source, const QString& target, bool faststart) {
    Rewritten r;
    AVFormatContext* opened = nullptr;
    r.rc = avformat_open_input(&opened, fileUrl(source).constData(), nullptr, nullptr);
    if (r.rc < 0) return r;
    std::unique_ptr<AVFormatContext, InputCloser> in(opened);
    avformat_find_stream_info(in.get(), nullptr);  // a cut file may leave some of it unknown

    AVFormatContext* made = nullptr;
    const QByteArray to = fileUrl(target);
    r.rc = avformat_alloc_output_context2(&made, nullptr, "mp4", to.constData());
    if (r.rc < 0 || !made) return r.rc = r.rc < 0 ? r.rc : AVERROR(ENOMEM), r;
    std::unique_ptr<AVFormatContext, OutputCloser> out(made);
    // From input stream to output stream, -1 for one left out: data, video, audio gives -1, 0, 1.
    std::vector<int> map(in->nb_streams, -1);
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* s = in->streams[i];
        const auto type = s->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
        AVStream* o = avformat_new_stream(out.get(), nullptr);
        if (!o || (r.rc = avcodec_parameters_copy(o->codecpar, s->codecpar)) < 0)
            return r.rc = r.rc < 0 ? r.rc : AVERROR(ENOMEM), r;
        // Zero lets the muxer choose the tag for itself instead of being held to the source's.
        o->codecpar->codec_tag = 0;
        o->time_base = s->time_base;
        o->avg_frame_rate = s->avg_frame_rate;
        map[i] = o->index;
    }
    // From here on a failure counts as the target's. That decides the fault in makeOrdinary, and
    // whether recover goes on with the fragments.
    r.writing = true;
    if ((r.rc = avio_open(&out->pb, to.constData(), AVIO_FLAG_WRITE)) < 0) return r;
    AVDictionary* options = nullptr;
    if (faststart) av_dict_set(&options, "movflags", "+faststart", 0);
    r.rc = avformat_write_header(out.get(), &options);
    av_dict_free(&options);
    if (r.rc < 0) return r;
    PacketPtr packet(av_packet_alloc());
    if (!packet) return r.rc = AVERROR(ENOMEM), r;
    for (;;) {
        // The read error is not stored in rc, so a source that breaks off still yields a finished
        // target with the packets before the break.
        if (av_read_frame(in.get(), packet.get()) < 0) break;  // the end, or where it was cut
        const int index = packet->stream_index;
        if (packet->flags & AV_PKT_FLAG_CORRUPT) {
            av_packet_unref(packet.get());
            break;
        }
        if (index < 0 || static_cast<unsigned>(index) >= map.size() || map[static_cast<std::size_t>(index)] < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        AVStream* o = out->streams[map[static_cast<std::size_t>(index)]];
        if (o->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) ++r.videoPackets;
        av_packet_rescale_ts(packet.get(), in->streams[index]->time_base, o->time_base);
        packet->stream_index = o->index;
        // The byte position belonged to the source file; -1 means unknown.
        packet->pos = -1;
        if ((r.rc = av_interleaved_write_frame(out.get(), packet.get())) < 0) return r;
    }
    if ((r.rc = av_write_trailer(out.get())) < 0) return r;
    // Closed here rather than left to OutputCloser, which discards the result: the last bytes may
    // fail to reach the file at this point.
    r.rc = avio_closep(&out->pb);
    return r;
}

}  // namespace pemblo
