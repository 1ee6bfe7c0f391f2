#include "platform/desktop/Pasteboard.h"

#include "platform/core/WorkPool.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace pemblo {

namespace {

// Clipboard content whose bytes are made on another thread: Qt asks for them only when a
// client pastes, and then waits for the image if it is not ready yet.
class PendingImageData final : public QMimeData {
public:
    explicit PendingImageData(Pasteboard::PendingImage image) : image_(std::move(image)) {}
    // Content replaced by the next copy is freed on a worker: giving back a long image's
    // pixels and PNG takes long enough to be felt on the main thread.
    ~PendingImageData() override {
        if (QThreadPool* pool = workPool()) pool->start([image = std::move(image_)]() mutable { image = {}; });
    }

    QStringList formats() const override {
        return {QStringLiteral("image/png"), QStringLiteral("application/x-qt-image")};
    }
    bool hasFormat(const QString& type) const override { return formats().contains(type); }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override {
        const std::optional<Pasteboard::Image>& made = image_.get();
        if (!made) return {};
        if (type == QLatin1String("image/png")) return made->png;
        if (type == QLatin1String("application/x-qt-image")) return made->image;
        return {};
    }

private:
    Pasteboard::PendingImage image_;
};

class SystemPasteboard final : public Pasteboard {
public:
    void clear() override {
        if (QClipboard* board = QGuiApplication::clipboard()) board->clear(QClipboard::Clipboard);
    }

    bool setData(const QString& type, const QByteArray& data) override {
        QClipboard* board = QGuiApplication::clipboard();
        if (!board) return false;
        auto* mime = new QMimeData;
        mime->setData(type, data);
        board->setMimeData(mime, QClipboard::Clipboard);
        // Where the platform has a clipboard owner (X11), we must own it now; and the data
        // handed back must be ours.
        if (board->supportsSelection() && !board->ownsClipboard()) return false;
        const QMimeData* held = board->mimeData(QClipboard::Clipboard);
        return held && held->hasFormat(type) && held->data(type) == data;
    }

    bool setPendingImage(PendingImage image) override {
        QClipboard* board = QGuiApplication::clipboard();
        if (!board || !image.valid()) return false;
        auto* mime = new PendingImageData(std::move(image));
        board->setMimeData(mime, QClipboard::Clipboard);
        if (board->supportsSelection() && !board->ownsClipboard()) return false;
        return board->mimeData(QClipboard::Clipboard) == mime;
    }

    QByteArray data(const QString& type) const override {
        const QClipboard* board = QGuiApplication::clipboard();
        const QMimeData* held = board ? board->mimeData(QClipboard::Clipboard) : nullptr;
        return held ? held->data(type) : QByteArray();
    }
};

Pasteboard* replacement = nullptr;

}  // namespace

// By value: the system pasteboard takes the image over.
bool Pasteboard::setPendingImage(PendingImage image) {  // NOLINT(performance-unnecessary-value-param)
    if (!image.valid()) return false;
    const std::optional<Image>& made = image.get();
    return made && setData(QStringLiteral("image/png"), made->png);
}

Pasteboard& Pasteboard::general() {
    static SystemPasteboard system;
    return replacement ? *replacement : system;
}

void Pasteboard::replaceGeneralForTesting(Pasteboard* pasteboard) { replacement = pasteboard; }

}  // namespace pemblo
