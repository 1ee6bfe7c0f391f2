/*
 * Feeds 4:2:0 pictures to x264 and hands each coded frame to a callback as an FFmpeg packet.
 * Opening splits x264's header output in two: the parameter sets for the container, the SEI note
 * for the first packet. encode and flush both end in deliver, which reuses one packet owned by the
 * object. Frame threads hold pictures back, so encode may deliver nothing or an earlier frame, and
 * flush has to follow the last encode.
 */
#include "platform/movie/ffmpeg/H264Encoder.h"

#include "platform/movie/ffmpeg/MovieSupport.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/error.h>
}

#include <x264.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pemblo {

std::unique_ptr<H264Encoder> H264Encoder::open(const Settings& s, QString& error) {
    x264_param_t p;
    if (x264_param_default_preset(&p, s.preset.c_str(), nullptr) < 0) {
        error = movieText("没有这个编码速度设置：%1").arg(QString::fromStdString(s.preset));
        return nullptr;
    }
    p.i_log_level = X264_LOG_NONE;
    p.i_threads = s.threads;
    p.b_sliced_threads = 0;
    p.i_width = s.width;
    p.i_height = s.height;
    p.i_csp = X264_CSP_I420;
    p.i_fps_num = static_cast<std::uint32_t>(s.frameRate);
    p.i_fps_den = 1;
    // With a time base of one frame, a picture's pts is simply its index: at 30 fps, pts 45 is 1.5
    // s.
    p.i_timebase_num = 1;
    p.i_timebase_den = static_cast<std::uint32_t>(s.frameRate);
    p.b_vfr_input = 0;  // one frame per slot
    p.i_keyint_max = s.keyFrameInterval;
    p.i_bframe = 0;
    p.b_open_gop = 0;
    p.rc.i_rc_method = X264_RC_ABR;
    // x264 counts in kilobits: 2,500,000 bits per second becomes 2500, and a remainder below 1000
    // is dropped.
    p.rc.i_bitrate = static_cast<int>(s.bitRate / 1000);
    // Without B-frames the look-ahead serves only the macroblock tree: off, a frame costs less
    // and at a recording's bit rates the picture is the same.
    p.rc.i_lookahead = 0;
    p.rc.b_mb_tree = 0;
    p.vui.b_fullrange = 0;
    p.vui.i_colorprim = 1;  // BT.709
    p.vui.i_transfer = 1;
    p.vui.i_colmatrix = 1;
    p.b_repeat_headers = 0;  // the parameter sets go in the container's header
    p.b_annexb = 1;
    // Without this x264 ignores the map passed with a picture. The update flag stays off so that
    // it does not write its results back into the map.
    p.analyse.b_mb_info = 1;
    p.analyse.b_mb_info_update = 0;

    std::unique_ptr<H264Encoder> e(new H264Encoder);
    e->encoder_ = x264_encoder_open(&p);
    if (!e->encoder_) {
        error = movieText("编码设置无效");
        return nullptr;
    }
    e->packet_ = av_packet_alloc();
    if (!e->packet_) {
        error = movieText("内存不足。");
        return nullptr;
    }
    // Rounded up, since a partly covered macroblock still needs its byte: 1920x1080 gives 120 x
    // 68, a map of 8160 bytes.
    e->mbWidth_ = (s.width + 15) / 16;
    e->mbHeight_ = (s.height + 15) / 16;
    x264_nal_t* nals = nullptr;
    int count = 0;
    if (x264_encoder_headers(e->encoder_, &nals, &count) < 0) {
        error = movieText("编码器没有给出参数集");
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        auto& to = nals[i].i_type == NAL_SEI ? e->sei_ : e->headers_;
        to.insert(to.end(), nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
    }
    return e;
}

H264Encoder::~H264Encoder() {
    if (encoder_) x264_encoder_close(encoder_);
    av_packet_free(&packet_);
}

// The map's values are x264's own flags, and x264 frees it with free().
static_assert(X264_MBINFO_CONSTANT == 1);

void H264Encoder::MapDeleter::operator()(std::uint8_t* map) const { std::free(map); }

H264Encoder::MacroblockMap H264Encoder::newMap() const {
    // calloc, because free() releases the map on both paths: in MapDeleter, or in x264 once encode
    // has handed it over.
    return MacroblockMap(static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(macroblockCount()), 1)));
}

int H264Encoder::encode(const Picture& picture, std::int64_t index, MacroblockMap unchanged, const Output& output) {
    x264_picture_t in;
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_I420;
    in.img.i_plane = 3;
    for (int i = 0; i < 3; ++i) {
        // x264 copies the picture before it returns, so the caller may overwrite the planes for
        // the next frame; the cast just fits its non-const field.
        in.img.plane[i] = const_cast<std::uint8_t*>(picture.planes[i]);
        in.img.i_stride[i] = picture.strides[i];
    }
    in.i_pts = index;
    if (unchanged) {
        // x264 frees the map once the frame's last slice is coded; it may outlive this call.
        in.prop.mb_info = unchanged.release();
        in.prop.mb_info_free = [](void* m) { std::free(m); };
    }
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t out;
    const int bytes = x264_encoder_encode(encoder_, &nals, &count, &in, &out);
    if (bytes < 0) return AVERROR_EXTERNAL;
    // Zero bytes is no error: the frame threads took the picture but have no finished frame yet.
    return bytes > 0 ? deliver(bytes, nals, &out, output) : 0;
}

int H264Encoder::flush(const Output& output) {
    // The null picture asks for frames still held. A round that yields zero bytes is simply
    // followed by another.
    while (x264_encoder_delayed_frames(encoder_) > 0) {
        x264_nal_t* nals = nullptr;
        int count = 0;
        x264_picture_t out;
        const int bytes = x264_encoder_encode(encoder_, &nals, &count, nullptr, &out);
        if (bytes < 0) return AVERROR_EXTERNAL;
        if (bytes > 0) {
            const int rc = deliver(bytes, nals, &out, output);
            if (rc < 0) return rc;
        }
    }
    return 0;
}

int H264Encoder::deliver(int bytes, const void* nalsData, const void* outData, const Output& output) {
    const auto* nals = static_cast<const x264_nal_t*>(nalsData);
    const auto* out = static_cast<const x264_picture_t*>(outData);
    const int extra = static_cast<int>(sei_.size());
    int rc = av_new_packet(packet_, bytes + extra);
    if (rc < 0) return rc;
    if (extra > 0) std::memcpy(packet_->data, sei_.data(), sei_.size());
    // Emptied once it is in a packet, so later packets have an extra of 0 and begin with the frame
    // itself.
    sei_.clear();
    // x264 lays a frame's NAL units out one after another.
    std::memcpy(packet_->data + extra, nals[0].p_payload, static_cast<std::size_t>(bytes));
    packet_->pts = out->i_pts;
    packet_->dts = out->i_dts;
    if (out->b_keyframe) packet_->flags |= AV_PKT_FLAG_KEY;
    rc = output(packet_) ? 0 : AVERROR_EXTERNAL;
    // Drops whatever the callback left in the packet; a callback that keeps the data must move or
    // reference it before returning.
    av_packet_unref(packet_);
    return rc;
}

}  // namespace pemblo
