#include "platform/core/FreeMemory.h"

#include <QByteArray>
#include <QFile>
#include <QFont>

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace pemblo {

// Qt's font cache is one per thread, made again on first use; a font that has loaded its
// engines from the one that goes loads them anew from the next.
void releaseFontEngines() { QFont::cleanup(); }

void returnFreeMemory() { ::malloc_trim(0); }

void releaseFontPages() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return;
    static constexpr std::array<const char*, 6> fontFiles{".ttf", ".ttc", ".otf", ".otc", ".pfb", ".pcf"};
    // Fields: range, permissions, offset, device, inode, path.
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6) continue;
        const QByteArray path = fields[5].toLower();
        const bool font =
            std::any_of(fontFiles.begin(), fontFiles.end(), [&](const char* suffix) { return path.endsWith(suffix); });
        // Only read-only private mappings of the file itself: nothing there differs from it.
        if (!font || fields[1] != "r--p") continue;
        const QList<QByteArray> range = fields[0].split('-');
        bool ok = false, okEnd = false;
        const std::uintptr_t start = range.value(0).toULongLong(&ok, 16);
        const std::uintptr_t end = range.value(1).toULongLong(&okEnd, 16);
        if (!ok || !okEnd || end <= start) continue;
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
    }
}

}  // namespace pemblo
