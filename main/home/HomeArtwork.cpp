/*
 * Keeps one process-wide folder override behind a mutex, where an empty string stands for the
 * pictures built into the application.
 */
#include "main/home/HomeArtwork.h"

#include <mutex>

namespace pemblo {

namespace {
std::mutex rootLock;
QString overridden;
}  // namespace

QString HomeArtwork::root() {
    const std::lock_guard lock(rootLock);
    return overridden.isEmpty() ? QStringLiteral(":/images") : overridden;
}

void HomeArtwork::overrideRoot(const QString& folder) {
    const std::lock_guard lock(rootLock);
    overridden = folder;
}

}  // namespace pemblo
