// BGRA to BT.709 yuv420p at 1920x1080: through swscale, by scaler flags and slice threads (the
// recording writer's path for pictures of another size), and through the writer's own
// converter of changed blocks with all, a tenth or none of the picture changed each time.
//
//   build/test/bench/ColourConversionBench

#include <QImage>
#include <QPainter>

#include "platform/movie/ChangedBlockConverter.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

// Both frames are allocated and filled before the loop, so the timed part is sws_scale_frame
// alone, reading the same source every time.
void Convert1080p(benchmark::State& state) {
    const int flags = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    QImage frame(1920, 1080, QImage::Format_RGB32);
    QPainter p(&frame);
    // Bands 30 pixels high step the hue by 30 degrees: 36 bands in all, with the hues repeating
    // after 12, since y = 360 gives hue 0 again.
    for (int y = 0; y < 1080; y += 30) p.fillRect(0, y, 1920, 30, QColor::fromHsv(y % 360, 180, 220));
    p.end();
    // The context is allocated bare and configured through options, because the thread count is
    // one of them and has to be set before sws_init_context.
    SwsContext* sws = sws_alloc_context();
    for (const auto& [name, value] :
         std::initializer_list<std::pair<const char*, std::int64_t>>{{"srcw", 1920},
                                                                     {"srch", 1080},
                                                                     {"src_format", AV_PIX_FMT_BGRA},
                                                                     {"dstw", 1920},
                                                                     {"dsth", 1080},
                                                                     {"dst_format", AV_PIX_FMT_YUV420P},
                                                                     {"sws_flags", flags},
                                                                     {"threads", threads}})
        av_opt_set_int(sws, name, value, 0);
    if (sws_init_context(sws, nullptr, nullptr) < 0) state.SkipWithError("swscale refused");
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // The source range is 1 (full, as screen RGB is) and the destination range 0 (limited, usual
    // for video). Brightness stays 0; contrast and saturation are 16.16 fixed point, so 1 << 16
    // means 1.0.
    sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    AVFrame* yuv = av_frame_alloc();
    yuv->format = AV_PIX_FMT_YUV420P;
    yuv->width = 1920;
    yuv->height = 1080;
    // Format, width and height must be set before this call, which derives the plane sizes from
    // them; alignment 0 lets the library choose one.
    av_frame_get_buffer(yuv, 0);
    AVFrame* bgra = av_frame_alloc();
    bgra->format = AV_PIX_FMT_BGRA;
    bgra->width = 1920;
    bgra->height = 1080;
    av_frame_get_buffer(bgra, 0);
    // Copied row by row because linesize may be padded beyond the 1920 * 4 = 7680 bytes of a row.
    // Format_RGB32 lies in little-endian memory as B, G, R, 0xFF, which is BGRA.
    for (int y = 0; y < 1080; ++y) std::memcpy(bgra->data[0] + y * bgra->linesize[0], frame.constScanLine(y), 1920 * 4);
    for (auto _ : state) {
        if (sws_scale_frame(sws, yuv, bgra) < 0) state.SkipWithError("conversion failed");
    }
    // One item is one converted frame, so the reported items per second read as frames per second.
    state.SetItemsProcessed(state.iterations());
    av_frame_free(&bgra);
    av_frame_free(&yuv);
    sws_freeContext(sws);
}
// Four scaler flags times four thread counts give 16 runs. Real time decides the iteration count,
// as the slices run on other threads.
BENCHMARK(Convert1080p)
    ->ArgsProduct({{SWS_BILINEAR, SWS_FAST_BILINEAR, SWS_POINT, SWS_AREA}, {1, 2, 4, 8}})
    ->ArgNames({"flags", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()  // every slice thread's work
    ->UseRealTime();

void ConvertChangedBlocks1080p(benchmark::State& state) {
    const int percent = static_cast<int>(state.range(0));
    // Two pictures differing in `percent` of their rows of blocks, converted in turn.
    QImage pictures[2] = {QImage(1920, 1080, QImage::Format_RGB32), QImage(1920, 1080, QImage::Format_RGB32)};
    for (int k = 0; k < 2; ++k) {
        QPainter p(&pictures[k]);
        for (int y = 0; y < 1080; y += 30) p.fillRect(0, y, 1920, 30, QColor::fromHsv(y % 360, 180, 220));
        // At 10 percent this is 108 rows, at 100 all 1080, and at 0 the two pictures stay
        // identical.
        const int changedRows = 1080 * percent / 100;
        if (k == 1 && changedRows > 0) p.fillRect(0, 0, 1920, changedRows, QColor::fromHsv(200, 100, 100));
    }
    AVFrame* yuv = av_frame_alloc();
    yuv->format = AV_PIX_FMT_YUV420P;
    yuv->width = 1920;
    yuv->height = 1080;
    av_frame_get_buffer(yuv, 0);
    pemblo::ChangedBlockConverter converter(1920, 1080);
    pemblo::ChangedBlockConverter::Planes planes;
    // The planes only point into the buffers of yuv, so the frame has to outlive every convert
    // call.
    for (int i = 0; i < 3; ++i) {
        planes.data[i] = yuv->data[i];
        planes.strides[i] = yuv->linesize[i];
    }
    // One byte per block, sized from the converter's own grid.
    std::vector<std::uint8_t> unchanged(static_cast<std::size_t>(converter.blockColumns() * converter.blockRows()));
    // An untimed first conversion of picture 0, so that the first timed one, of picture 1, already
    // follows a different picture.
    converter.convert(pictures[0].constBits(), static_cast<int>(pictures[0].bytesPerLine()), planes, unchanged.data());
    int turn = 1;
    for (auto _ : state) {
        const QImage& picture = pictures[turn];
        converter.convert(picture.constBits(), static_cast<int>(picture.bytesPerLine()), planes, unchanged.data());
        // Flips 1, 0, 1 and so on, so each conversion follows one of the other picture and the
        // changed share is the same every time.
        turn ^= 1;
    }
    state.SetItemsProcessed(state.iterations());
    av_frame_free(&yuv);
}
BENCHMARK(ConvertChangedBlocks1080p)
    ->ArgName("changed_percent")
    ->Arg(100)
    ->Arg(10)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
