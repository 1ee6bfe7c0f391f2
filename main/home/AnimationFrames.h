#pragma once
// The frames of an animated picture file and how long each shows, decoded once and kept in
// the pixel cache: a later playback reads them instead of decoding the file again. The frames
// are the ones a QMovie of the file hands out, in the same format.

#include <QImage>
#include <QString>

#include <memory>
#include <vector>

namespace pemblo {

class AnimationFrames {
public:
    std::vector<QImage> frames;
    std::vector<int> delays;  // milliseconds, one per frame
    int loopCount = -1;       // rounds after the first, -1 without end (as QImageReader says)

    // Every frame of `file`, decoded; null when it cannot be read whole.
    static std::shared_ptr<const AnimationFrames> decode(const QString& file);
    // The frames kept for `file`; null when none are kept (or the cache is off).
    static std::shared_ptr<const AnimationFrames> kept(const QString& file);
    // Decodes `file` on the work pool and keeps its frames, unless they are kept already.
    static void keepLater(const QString& file);

private:
    QImage strip_;  // the frames one under the other, which `frames` share when read
};

}  // namespace pemblo
