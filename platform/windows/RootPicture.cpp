#include "platform/windows/RootPicture.h"

#include "platform/windows/X11Connection.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>

namespace pemblo {

namespace {

xcb_screen_t* defaultScreen(xcb_connection_t* c) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = x11::defaultScreenNumber(); i > 0 && it.rem; --i) xcb_screen_next(&it);
    return it.rem ? it.data : nullptr;
}

bool hasShm(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
    return ext && ext->present;
}

// The shared segment of the last grab, attached on both sides and kept for the next one while
// no picture uses it any more: the pages the server writes into are then already mapped,
// which is most of a grab's cost.
struct Segment {
    xcb_connection_t* connection = nullptr;
    xcb_shm_seg_t id = 0;
    void* address = nullptr;
    std::size_t size = 0;
    bool inUse = false;
    bool orphaned = false;  // replaced while in use: goes when its picture goes
};

void release(Segment* segment) {
    if (!segment) return;
    if (segment->connection) xcb_shm_detach(segment->connection, segment->id);
    shmdt(segment->address);
    delete segment;
}

Segment* attach(xcb_connection_t* c, std::size_t bytes) {
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return nullptr;
    void* address = shmat(id, nullptr, 0);
    // Removed now: the segment lives on until the last attachment goes.
    shmctl(id, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1)) return nullptr;
    auto* segment = new Segment;
    segment->address = address;
    segment->size = bytes;
    segment->id = xcb_generate_id(c);
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_shm_attach_checked(c, segment->id, static_cast<std::uint32_t>(id), 0));
    if (error) {
        std::free(error);
        release(segment);
        return nullptr;
    }
    segment->connection = c;
    return segment;
}

Segment* cached = nullptr;

void giveBack(void* info) {
    auto* segment = static_cast<Segment*>(info);
    segment->inUse = false;
    if (segment->orphaned) release(segment);
}

QImage grabShared(xcb_connection_t* c, xcb_screen_t* screen) {
    const int width = screen->width_in_pixels, height = screen->height_in_pixels;
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    Segment* segment = cached;
    if (segment && (segment->inUse || segment->size < bytes || segment->connection != c)) {
        // Still shown elsewhere or too small: a new one; the old one goes when it is free.
        if (segment->inUse)
            segment->orphaned = true;
        else
            release(segment);
        segment = nullptr;
    }
    if (!segment) segment = attach(c, bytes);
    cached = segment;
    if (!segment) return {};
    xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, screen->root, 0, 0, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                          0xFFFFFFFFu, XCB_IMAGE_FORMAT_Z_PIXMAP, segment->id, 0),
        nullptr);
    const bool ok = reply != nullptr;
    std::free(reply);
    if (!ok) return {};
    segment->inUse = true;
    return QImage(static_cast<uchar*>(segment->address), width, height, width * 4, QImage::Format_RGB32, giveBack,
                  segment);
}

QImage grabPlain(xcb_connection_t* c, xcb_screen_t* screen) {
    const int width = screen->width_in_pixels, height = screen->height_in_pixels;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0xFFFFFFFFu),
        nullptr);
    QImage image;
    if (reply && xcb_get_image_data_length(reply) >= width * height * 4) {
        image = QImage(width, height, QImage::Format_RGB32);
        std::memcpy(image.bits(), xcb_get_image_data(reply), static_cast<std::size_t>(width) * height * 4);
    }
    std::free(reply);
    return image;
}

}  // namespace

QImage RootPicture::grab() {
    xcb_connection_t* c = x11::qtConnection();
    if (!c) return {};
    xcb_screen_t* screen = defaultScreen(c);
    // 24 and 32 bits deep screens keep 32 bits a pixel, blue first: Qt's RGB32 on this machine.
    if (!screen || (screen->root_depth != 24 && screen->root_depth != 32)) return {};
    if (hasShm(c))
        if (QImage image = grabShared(c, screen); !image.isNull()) return image;
    return grabPlain(c, screen);
}

QImage RootPicture::part(const QImage& picture, const QRect& rect) {
    if (picture.isNull() || rect.isEmpty() || !picture.rect().contains(rect)) return {};
    const qsizetype line = picture.bytesPerLine();
    const uchar* start = picture.constBits() + rect.y() * line + rect.x() * 4;
    // The part keeps the whole picture (and so its pixels) alive.
    auto* keep = new QImage(picture);
    return QImage(
        start, rect.width(), rect.height(), line, picture.format(),
        [](void* info) { delete static_cast<QImage*>(info); }, keep);
}

}  // namespace pemblo
