#pragma once
// One picture of the whole X screen as it shows now, read through shared memory in a single
// request on the application's own X connection. The pixels stay in the shared segment that the
// server wrote them to (no copy, no conversion), so parts of it can be handed to windows as
// they are. Main thread only.

#include <QImage>
#include <QRect>

namespace pemblo {

class RootPicture {
public:
    // The root window's pixels in 32-bit RGB, root coordinates; a null image without an X
    // display of 24 or 32 bits depth. Falls back to a plain image request without MIT-SHM.
    static QImage grab();
    // The part `rect` (root pixels) of `picture` sharing its pixels; null when it does not lie
    // inside.
    static QImage part(const QImage& picture, const QRect& rect);
};

}  // namespace pemblo
