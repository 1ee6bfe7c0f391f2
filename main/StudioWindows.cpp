/*
 * Releases an editor window of the Studio when it closes, by erasing its owning pointer from the
 * list.
 */
#include "main/Studio.h"

#include <QImage>
#include <QScreen>
#include <QWidget>

namespace pemblo {

// MARK: editor windows

void Studio::edit(const QImage&, const QString&, QScreen*) {}

void Studio::openImage() {}

void Studio::windowWillClose(QWidget* window) {
    // Erasing deletes the widget, so the caller must not touch `window` afterwards; a window that
    // is not in the list changes nothing.
    std::erase_if(editorWindows_, [window](const std::unique_ptr<QWidget>& w) { return w.get() == window; });
}

// MARK: folder actions

void Studio::setImageFolder(const std::optional<QString>&) {}

void Studio::chooseImageFolder() {}

void Studio::revealRecentOutput() {}

// MARK: text windows

void Studio::reviewText(const QImage&, QScreen*, PrepareImage) {}

}  // namespace pemblo
