// BGRA to BT.709 yuv420p at 1920x1080 through swscale, by scaler flags and slice threads: the
// recording writer's conversion (platform/movie/MovieWriter.cpp) uses the fastest of these
// that keeps the chroma filtered.
//
//   build/test/bench/ColourConversionBench

#include <QImage>
#include <QPainter>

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

void Convert1080p(benchmark::State& state) {
    const int flags = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    QImage frame(1920, 1080, QImage::Format_RGB32);
    QPainter p(&frame);
    for (int y = 0; y < 1080; y += 30)
        p.fillRect(0, y, 1920, 30, QColor::fromHsv(y % 360, 180, 220));
    p.end();
    SwsContext* sws = sws_alloc_context();
    for (const auto& [name, value] : std::initializer_list<std::pair<const char*, std::int64_t>>{
             {"srcw", 1920}, {"srch", 1080}, {"src_format", AV_PIX_FMT_BGRA}, {"dstw", 1920}, {"dsth", 1080},
             {"dst_format", AV_PIX_FMT_YUV420P}, {"sws_flags", flags}, {"threads", threads}})
        av_opt_set_int(sws, name, value, 0);
    if (sws_init_context(sws, nullptr, nullptr) < 0) state.SkipWithError("swscale refused");
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    AVFrame* yuv = av_frame_alloc();
    yuv->format = AV_PIX_FMT_YUV420P;
    yuv->width = 1920;
    yuv->height = 1080;
    av_frame_get_buffer(yuv, 0);
    AVFrame* bgra = av_frame_alloc();
    bgra->format = AV_PIX_FMT_BGRA;
    bgra->width = 1920;
    bgra->height = 1080;
    av_frame_get_buffer(bgra, 0);
    for (int y = 0; y < 1080; ++y)
        std::memcpy(bgra->data[0] + y * bgra->linesize[0], frame.constScanLine(y), 1920 * 4);
    for (auto _ : state) {
        if (sws_scale_frame(sws, yuv, bgra) < 0) state.SkipWithError("conversion failed");
    }
    state.SetItemsProcessed(state.iterations());
    av_frame_free(&bgra);
    av_frame_free(&yuv);
    sws_freeContext(sws);
}
BENCHMARK(Convert1080p)
    ->ArgsProduct({{SWS_BILINEAR, SWS_FAST_BILINEAR, SWS_POINT, SWS_AREA}, {1, 2, 4, 8}})
    ->ArgNames({"flags", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()  // every slice thread's work
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
