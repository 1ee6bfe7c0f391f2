#include "platform/windows/BackingStoreMemory.h"

#include "platform/core/WorkPool.h"

#include <QBackingStore>
#include <QImage>
#include <QWidget>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace pemblo {

namespace {

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14
#endif

}  // namespace

void BackingStoreMemory::prepare(QWidget& window) {
    QBackingStore* store = window.backingStore();
    if (!store) return;
    store->resize(window.size());
    QPaintDevice* device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image) return;
    const auto* image = static_cast<const QImage*>(device);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(image->constBits()) & ~(page - 1);
    const auto end =
        reinterpret_cast<std::uintptr_t>(image->constBits()) + static_cast<std::uintptr_t>(image->sizeInBytes());
    if (end <= begin) return;
    // Populating writes nothing: the pages are only made present, as a first write would. If
    // the window is gone by then and its memory unmapped, the call fails and nothing happens.
    workPool()->start(
        [begin, end] { (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE); });
}

}  // namespace pemblo
