#include "platform/desktop/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace pemblo {

namespace {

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

    QByteArray data(const QString& type) const override {
        const QClipboard* board = QGuiApplication::clipboard();
        const QMimeData* held = board ? board->mimeData(QClipboard::Clipboard) : nullptr;
        return held ? held->data(type) : QByteArray();
    }
};

Pasteboard* replacement = nullptr;

}  // namespace

Pasteboard& Pasteboard::general() {
    static SystemPasteboard system;
    return replacement ? *replacement : system;
}

void Pasteboard::replaceGeneralForTesting(Pasteboard* pasteboard) { replacement = pasteboard; }

}  // namespace pemblo
