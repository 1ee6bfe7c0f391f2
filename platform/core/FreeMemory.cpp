#include "platform/core/FreeMemory.h"

#include <QByteArray>
#include <QFile>
#include <QFont>

#include <elf.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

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

namespace {

// Lets go of the whole pages of [start, end) when they lie inside one of the object's
// segments that are never written: there they are the file's own contents.
void releaseReadOnly(const dl_phdr_info& object, std::uintptr_t start, std::uintptr_t end) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    for (int i = 0; i < object.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = object.dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W)) continue;
        const std::uintptr_t from = object.dlpi_addr + segment.p_vaddr;
        if (start < from || end > from + segment.p_filesz) continue;
        const std::uintptr_t first = (start + page - 1) & ~(page - 1);
        const std::uintptr_t last = end & ~(page - 1);
        if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
        return;
    }
}

// Lets go of the pages of the object's segments that are never written, apart from a page one
// of its other segments shares (the partial pages at a segment's ends are mapped with it).
void releaseUnwrittenSegments(const dl_phdr_info& object) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto down = [&](std::uintptr_t a) { return a & ~(page - 1); };
    const auto up = [&](std::uintptr_t a) { return (a + page - 1) & ~(page - 1); };
    for (int i = 0; i < object.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = object.dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) || segment.p_memsz == 0) continue;
        std::uintptr_t first = down(object.dlpi_addr + segment.p_vaddr);
        std::uintptr_t last = up(object.dlpi_addr + segment.p_vaddr + segment.p_memsz);
        for (int j = 0; j < object.dlpi_phnum; ++j) {
            const ElfW(Phdr)& other = object.dlpi_phdr[j];
            if (j == i || other.p_type != PT_LOAD || other.p_memsz == 0) continue;
            const std::uintptr_t from = down(object.dlpi_addr + other.p_vaddr);
            const std::uintptr_t to = up(object.dlpi_addr + other.p_vaddr + other.p_memsz);
            if (from < first + page && to > first) first += page;
            if (from < last && to > last - page) last -= page;
        }
        if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    }
}

// The object's dynamic section, or null.
const ElfW(Dyn) * dynamicOf(const dl_phdr_info& object) {
    for (int i = 0; i < object.dlpi_phnum; ++i)
        if (object.dlpi_phdr[i].p_type == PT_DYNAMIC)
            return reinterpret_cast<const ElfW(Dyn)*>(object.dlpi_addr + object.dlpi_phdr[i].p_vaddr);
    return nullptr;
}

// Whether the loader wrote into the object's code (text relocations): then its unwritten
// segments are no longer the file's contents.
bool writesItsText(const dl_phdr_info& object) {
    for (const ElfW(Dyn)* d = dynamicOf(object); d && d->d_tag != DT_NULL; ++d)
        if (d->d_tag == DT_TEXTREL || (d->d_tag == DT_FLAGS && (d->d_un.d_val & DF_TEXTREL))) return true;
    return false;
}

}  // namespace

void releaseLibraryCode(std::initializer_list<std::string_view> names) {
    ::dl_iterate_phdr(
        [](dl_phdr_info* object, size_t, void* data) -> int {
            std::string_view file = object->dlpi_name ? object->dlpi_name : "";
            if (const std::size_t slash = file.rfind('/'); slash != std::string_view::npos)
                file.remove_prefix(slash + 1);
            const auto& wanted = *static_cast<const std::initializer_list<std::string_view>*>(data);
            const bool named = std::any_of(wanted.begin(), wanted.end(), [&](std::string_view name) {
                return !name.empty() && file.starts_with(name);
            });
            if (named && !writesItsText(*object)) releaseUnwrittenSegments(*object);
            return 0;
        },
        const_cast<std::initializer_list<std::string_view>*>(&names));
}

void releaseLoaderTables() {
    ::dl_iterate_phdr(
        [](dl_phdr_info* object, size_t, void*) -> int {
            const ElfW(Dyn)* dynamic = dynamicOf(*object);
            if (!dynamic || writesItsText(*object)) return 0;
            std::uintptr_t rela = 0, relaSize = 0, calls = 0, callsSize = 0;
            bool boundAtLoad = false;
            for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
                switch (d->d_tag) {
                    case DT_RELA: rela = d->d_un.d_ptr; break;
                    case DT_RELASZ: relaSize = d->d_un.d_val; break;
                    case DT_JMPREL: calls = d->d_un.d_ptr; break;
                    case DT_PLTRELSZ: callsSize = d->d_un.d_val; break;
                    case DT_BIND_NOW: boundAtLoad = true; break;
                    case DT_FLAGS: boundAtLoad = boundAtLoad || (d->d_un.d_val & DF_BIND_NOW); break;
                    case DT_FLAGS_1: boundAtLoad = boundAtLoad || (d->d_un.d_val & DF_1_NOW); break;
                    default: break;
                }
            }
            // The loader has made the addresses absolute where the dynamic section is writable.
            const auto absolute = [&](std::uintptr_t address) {
                return address < object->dlpi_addr ? address + object->dlpi_addr : address;
            };
            if (rela && relaSize) releaseReadOnly(*object, absolute(rela), absolute(rela) + relaSize);
            if (boundAtLoad && calls && callsSize)
                releaseReadOnly(*object, absolute(calls), absolute(calls) + callsSize);
            return 0;
        },
        nullptr);
}

void returnMemoryAtRest(bool textShows) {
    if (!textShows) releaseFontEngines();
    returnFreeMemory();
    if (!textShows) releaseFontPages();
    releaseLoaderTables();
    // Libraries whose code runs only as they are loaded, OpenMP's set-up (brought in by Qt's
    // hashing library; text recognition, which uses it, reads it again), or only when a message
    // comes on the session bus (a file shown in the file manager, a tray's menu), never for a
    // hot key or a capture.
    releaseLibraryCode({"libgomp.so", "libb2.so", "libQt6DBus.so", "libdbus-1.so"});
}

}  // namespace pemblo
