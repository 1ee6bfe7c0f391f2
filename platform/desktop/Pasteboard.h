#pragma once
// The general pasteboard (the CLIPBOARD selection on X11). Main thread only.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <future>
#include <optional>

namespace pemblo {

class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Drops whatever the pasteboard holds.
    virtual void clear() = 0;
    // Offers `data` under the MIME type `type` as the pasteboard's only content. False when
    // the pasteboard did not take it: we do not own the selection afterwards, or it does not
    // hand the data back.
    virtual bool setData(const QString& type, const QByteArray& data) = 0;
    // An image that may still be in the making, as PNG bytes and as the image itself.
    struct Image {
        QByteArray png;
        QImage image;
    };
    // Absent when the image could not be made.
    using PendingImage = std::shared_future<std::optional<Image>>;
    // Offers the image as the pasteboard's only content: as "image/png" and, for Qt
    // clients, as the image itself. A client that asks before it is ready waits for it; one
    // that asks after it failed gets nothing. The content is the pasteboard's own, so it
    // outlives whoever offered it. False when the pasteboard did not take it. This default
    // waits for the image and offers the PNG through setData.
    virtual bool setPendingImage(PendingImage image);

    // What the pasteboard holds under `type`; empty when nothing.
    virtual QByteArray data(const QString& type) const = 0;

    // The desktop's pasteboard, or the stand-in installed by a test.
    static Pasteboard& general();
    // Tests: replaces the general pasteboard until called again with nullptr.
    static void replaceGeneralForTesting(Pasteboard* pasteboard);
};

}  // namespace pemblo
