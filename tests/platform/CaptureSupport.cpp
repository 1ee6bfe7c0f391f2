/*
 * Gives capture tests something to capture and ways to check the result. The window and background
 * fixtures each hold their own X connection and end a change with a focus query, whose reply shows
 * that the server has handled all earlier requests, so a test may grab pixels once the call
 * returns. On the stream side, samples arriving from a queue are kept under a mutex while the test
 * thread polls for them, and completion callbacks are turned into blocking calls.
 */
#include "CaptureSupport.h"

#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <future>

namespace pemblo::test {

namespace {

std::uint32_t pixelFor(QColor color) {
    // TrueColor depth 24: 0x00RRGGBB.
    return (static_cast<std::uint32_t>(color.red()) << 16) | (static_cast<std::uint32_t>(color.green()) << 8) |
           static_cast<std::uint32_t>(color.blue());
}

}  // namespace

ForeignWindow::ForeignWindow(const QRect& r, QColor color) {
    c_ = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    // XCB reads the values in ascending order of their mask bits, so the back pixel comes first.
    // The 1 keeps a window manager from moving or decorating the window.
    const std::uint32_t values[] = {pixelFor(color), 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, static_cast<std::int16_t>(r.x()),
                      static_cast<std::int16_t>(r.y()), static_cast<std::uint16_t>(r.width()),
                      static_cast<std::uint16_t>(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c_, window_);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

ForeignWindow::~ForeignWindow() {
    xcb_destroy_window(c_, window_);
    // Requests sit in a buffer until something flushes them; this round trip gets the destroy
    // handled before the connection closes, so the window is off the screen when the destructor
    // returns.
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    xcb_disconnect(c_);
}

void ForeignWindow::setColor(QColor color) {
    const std::uint32_t pixel = pixelFor(color);
    xcb_change_window_attributes(c_, window_, XCB_CW_BACK_PIXEL, &pixel);
    // A new back pixel affects later painting only, so the window is cleared to show it. Width and
    // height 0 mean up to the window's edge.
    xcb_clear_area(c_, 0, window_, 0, 0, 0, 0);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

void ForeignWindow::raise() {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

RootBackground::RootBackground(bool publish) {
    c_ = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    // A 7x5 tile of three colours, so a misaligned copy shows.
    pixmap_ = xcb_generate_id(c_);
    xcb_create_pixmap(c_, screen->root_depth, pixmap_, screen->root, 7, 5);
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    xcb_create_gc(c_, gc, pixmap_, 0, nullptr);
    const std::uint32_t colors[] = {0x204060, 0xd0a030, 0x70c0f0};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            // Row 0 runs 0 1 2 0 1 2 0. As 7 is no multiple of 3, even a shift by three pixels
            // shows: x = 4 has index 1, but x = 7, the next tile's first column, has 0.
            const std::uint32_t pixel = colors[(x + 2 * y) % 3];
            xcb_change_gc(c_, gc, XCB_GC_FOREGROUND, &pixel);
            const xcb_point_t p{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
            xcb_poly_point(c_, XCB_COORD_MODE_ORIGIN, pixmap_, gc, 1, &p);
        }
    xcb_free_gc(c_, gc);
    if (publish) {
        // A wallpaper setter's full-size pixmap.
        const xcb_pixmap_t full = xcb_generate_id(c_);
        xcb_create_pixmap(c_, screen->root_depth, full, screen->root, screen->width_in_pixels,
                          screen->height_in_pixels);
        const xcb_gcontext_t tile = xcb_generate_id(c_);
        // Again in mask bit order. Pixel (x, y) takes tile pixel (x % 7, y % 5), the same picture
        // the server paints from the small tile.
        const std::uint32_t values[] = {XCB_FILL_STYLE_TILED, pixmap_};
        xcb_create_gc(c_, tile, full, XCB_GC_FILL_STYLE | XCB_GC_TILE, values);
        const xcb_rectangle_t all{0, 0, screen->width_in_pixels, screen->height_in_pixels};
        xcb_poly_fill_rectangle(c_, full, tile, 1, &all);
        xcb_free_gc(c_, tile);
        // The tile has served its purpose, as the server works in request order. From here the
        // destructor has to free the full-size pixmap instead.
        xcb_free_pixmap(c_, pixmap_);
        pixmap_ = full;
        auto cookie = xcb_intern_atom(c_, 0, 13, "_XROOTPMAP_ID");
        if (auto* reply = xcb_intern_atom_reply(c_, cookie, nullptr)) {
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, screen->root, reply->atom, XCB_ATOM_PIXMAP, 32, 1, &pixmap_);
            free(reply);
        }
    }
    xcb_change_window_attributes(c_, screen->root, XCB_CW_BACK_PIXMAP, &pixmap_);
    xcb_clear_area(c_, 0, screen->root, 0, 0, 0, 0);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

// Withdraws the property and the background before freeing the pixmap, so the property does not
// name a freed one. Deleting an absent property does nothing.
RootBackground::~RootBackground() {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    auto cookie = xcb_intern_atom(c_, 0, 13, "_XROOTPMAP_ID");
    if (auto* reply = xcb_intern_atom_reply(c_, cookie, nullptr)) {
        xcb_delete_property(c_, screen->root, reply->atom);
        free(reply);
    }
    const std::uint32_t black = screen->black_pixel;
    xcb_change_window_attributes(c_, screen->root, XCB_CW_BACK_PIXEL, &black);
    xcb_clear_area(c_, 0, screen->root, 0, 0, 0, 0);
    xcb_free_pixmap(c_, pixmap_);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    xcb_disconnect(c_);
}

// The rectangle must lie wholly on the screen, as the server refuses a GetImage that reaches
// beyond it.
QImage rootGrab(const QRect& r) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_get_image_reply_t* reply =
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<std::int16_t>(r.x()),
                                          static_cast<std::int16_t>(r.y()), static_cast<std::uint16_t>(r.width()),
                                          static_cast<std::uint16_t>(r.height()), ~0u),
                            nullptr);
    QImage image(r.size(), QImage::Format_RGB32);
    if (reply) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply));
        for (int y = 0; y < r.height(); ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
            // Rows are packed at four bytes a pixel: with width 64, pixel (0, 1) is word 64. Depth
            // 24 gives the top byte no meaning, so it is set to opaque for comparisons.
            for (int x = 0; x < r.width(); ++x) line[x] = src[y * r.width() + x] | 0xFF000000u;
        }
        free(reply);
    }
    xcb_disconnect(c);
    return image;
}

// Size and format are settled first because the loop indexes both images by a's size. Pixels are
// read as 32-bit words, so the format must be a 32-bit one. A red pixel against a green one gives
// "(3, 0): ffff0000 vs ff00ff00".
std::string firstDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return "sizes differ";
    if (a.format() != b.format()) return "formats differ";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const auto pa = reinterpret_cast<const std::uint32_t*>(a.constScanLine(y))[x];
            const auto pb = reinterpret_cast<const std::uint32_t*>(b.constScanLine(y))[x];
            if (pa != pb)
                return QStringLiteral("(%1, %2): %3 vs %4")
                    .arg(x)
                    .arg(y)
                    .arg(pa, 8, 16, QLatin1Char('0'))
                    .arg(pb, 8, 16, QLatin1Char('0'))
                    .toStdString();
        }
    return {};
}

int countColor(const QImage& image, QColor color) {
    // QColor::rgb() is always opaque, so translucent pixels of the same colour are not counted.
    const QRgb want = color.rgb();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == want) ++n;
    return n;
}

void warpPointer(QPoint p) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_warp_pointer(c, XCB_NONE, screen->root, 0, 0, 0, 0, static_cast<std::int16_t>(p.x()),
                     static_cast<std::int16_t>(p.y()));
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

void settle(int millis) { QTest::qWait(millis); }

void CollectingOutput::stream(ScreenStream&, const StreamSample& sample, StreamOutputType type) {
    // Runs before the lock is taken, so the callback may call the accessors; this sample is not in
    // their lists yet.
    if (onSample) onSample(sample);
    {
        std::lock_guard lock(mutex_);
        (type == StreamOutputType::screen ? screen_ : audio_).push_back(sample);
    }
    changed_.notify_all();
}

void CollectingOutput::streamDidStopWithError(ScreenStream&, const Error& error) {
    {
        std::lock_guard lock(mutex_);
        error_ = error;
    }
    changed_.notify_all();
}

std::vector<StreamSample> CollectingOutput::screenSamples() const {
    std::lock_guard lock(mutex_);
    return screen_;
}

std::vector<StreamSample> CollectingOutput::audioSamples() const {
    std::lock_guard lock(mutex_);
    return audio_;
}

std::optional<Error> CollectingOutput::stopError() const {
    std::lock_guard lock(mutex_);
    return error_;
}

// The predicate runs without the lock because the accessors take the same non-recursive mutex. A
// notification may thus fall between check and wait; the 20 ms limit makes the loop look again.
// Even with 0 ms the predicate runs once.
bool CollectingOutput::waitFor(const std::function<bool()>& predicate, int millis) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
}

namespace {
std::optional<Error> await(const std::function<void(Completion)>& call) {
    // Shared with the callback, which may still fire after the timeout has ended this function. It
    // may fire once only: a second set_value throws.
    auto promise = std::make_shared<std::promise<std::optional<Error>>>();
    auto future = promise->get_future();
    call([promise](std::optional<Error> e) { promise->set_value(std::move(e)); });
    // This blocks the thread without running its event loop, so the completion has to come from
    // another thread or from within the call itself.
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return Error::platform(QStringLiteral("timed out"));
    return future.get();
}
}  // namespace

std::optional<Error> startAndWait(ScreenStream& stream) {
    return await([&](Completion c) { stream.startCapture(std::move(c)); });
}

std::optional<Error> stopAndWait(ScreenStream& stream) {
    return await([&](Completion c) { stream.stopCapture(std::move(c)); });
}

}  // namespace pemblo::test
