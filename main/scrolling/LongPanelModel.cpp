/*
 * Holds the panel's state and emits changed() on each assignment, even of an equal value, so
 * listeners can simply re-read the whole model.
 */
#include "main/scrolling/LongPanelModel.h"

#include "main/common/Localization.h"

namespace pemblo {

LongPanelModel::LongPanelModel(QObject* parent)
    : QObject(parent), pixels_(L("等待画面")), hint_(L("缓慢滚动，选区内前后画面需要重叠")) {}

void LongPanelModel::setPreview(std::optional<QImage> preview) {
    preview_ = std::move(preview);
    Q_EMIT changed();
}

void LongPanelModel::setPixels(const QString& pixels) {
    pixels_ = pixels;
    Q_EMIT changed();
    // Emitted after changed(), so a directly connected view has already taken in the new text when
    // it reacts to this.
    Q_EMIT pixelsChanged();
}

void LongPanelModel::setHint(const QString& hint) {
    hint_ = hint;
    Q_EMIT changed();
}

void LongPanelModel::setReady(bool ready) {
    ready_ = ready;
    Q_EMIT changed();
}

void LongPanelModel::setRecovery(bool recovery) {
    recovery_ = recovery;
    Q_EMIT changed();
}

void LongPanelModel::setCopying(bool copying) {
    copying_ = copying;
    Q_EMIT changed();
}

void LongPanelModel::setCopied(bool copied) {
    copied_ = copied;
    Q_EMIT changed();
}

}  // namespace pemblo
