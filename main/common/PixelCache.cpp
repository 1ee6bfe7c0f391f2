#include "main/common/PixelCache.h"

#include "platform/core/WorkPool.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <dirent.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace pemblo {

namespace {

constexpr std::array<char, 8> magic = {'P', 'E', 'M', 'B', 'L', 'O', 'P', 'X'};
constexpr std::uint32_t formatVersion = 1;
constexpr std::uint32_t largestSide = 16384;
constexpr std::uint32_t largestExtra = 64 * 1024;
const char* const suffix = ".px";

struct Header {
    std::array<char, 8> magic;
    std::uint32_t version;
    std::uint32_t format;
    std::uint32_t width;
    std::uint32_t height;
    double devicePixelRatio;
    std::uint32_t extraBytes;
    std::uint32_t reserved;
    std::uint64_t checksum;
    std::array<unsigned char, 32> key;
};
static_assert(sizeof(Header) == 80);

bool keptFormat(QImage::Format format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

// A position-dependent sum of 64-bit words (bytes past the last whole word count too): it
// runs at memory speed and tells a damaged or shifted entry from the one written.
std::uint64_t checksum(const unsigned char* bytes, std::size_t size, std::uint64_t seed = 0) {
    std::uint64_t a[4] = {seed + 1, seed + 2, seed + 3, seed + 4};
    std::uint64_t b[4] = {};
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        for (int lane = 0; lane < 4; ++lane) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i + static_cast<std::size_t>(lane) * 8, 8);
            a[lane] += word;
            b[lane] += a[lane];
        }
    }
    std::uint64_t tail = size;
    for (; i < size; ++i) tail = tail * 131 + bytes[i];
    std::uint64_t sum = tail;
    for (int lane = 0; lane < 4; ++lane) sum = (sum ^ a[lane]) * 0x9E3779B97F4A7C15ULL + b[lane];
    return sum;
}

std::uint64_t checksumOf(const QImage& image, const QByteArray& extra) {
    const auto* pixels = image.constBits();
    const std::uint64_t first = checksum(pixels, static_cast<std::size_t>(image.sizeInBytes()));
    return checksum(reinterpret_cast<const unsigned char*>(extra.constData()), static_cast<std::size_t>(extra.size()),
                    first);
}

// The build id of the executable and of Qt's painting library, and Qt's version: what the
// pixels of a drawing depend on besides its own inputs. Empty without the executable's id,
// and then nothing is kept.
int noteBuildId(dl_phdr_info* info, std::size_t, void* data) {
    auto* identity = static_cast<QByteArray*>(data);
    const QByteArray name(info->dlpi_name ? info->dlpi_name : "");
    const bool main = name.isEmpty();
    if (!main && !name.contains("libQt6Gui.so")) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE) continue;
        const auto* at = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
        const unsigned char* end = at + ph.p_memsz;
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            ElfW(Nhdr) note;
            std::memcpy(&note, at, sizeof note);
            const unsigned char* nameAt = at + sizeof note;
            const unsigned char* desc = nameAt + ((note.n_namesz + 3) & ~3U);
            const unsigned char* next = desc + ((note.n_descsz + 3) & ~3U);
            if (next > end) break;
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(nameAt, "GNU", 4) == 0) {
                identity->append(main ? "exe:" : "gui:");
                identity->append(
                    QByteArray(reinterpret_cast<const char*>(desc), static_cast<int>(note.n_descsz)).toHex());
                identity->append(';');
                if (main) identity->append("has-exe;");
            }
            at = next;
        }
    }
    return 0;
}

const QByteArray& codeIdentity() {
    static const QByteArray identity = [] {
        QByteArray found;
        dl_iterate_phdr(noteBuildId, &found);
        if (!found.contains("has-exe;")) return QByteArray();
        return found + "qt:" + qVersion();
    }();
    return identity;
}

QByteArray keyHash(const QByteArray& key) {
    return QCryptographicHash::hash(codeIdentity() + '\n' + key, QCryptographicHash::Sha256);
}

QByteArray nameOf(const QByteArray& hash) { return hash.toHex() + suffix; }

// Opens `path` as a folder only this user can enter (never through a link at its end); a
// folder of ours others may enter is closed to them first. -1 otherwise.
int openPrivateFolder(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, std::vector<iovec> parts) {
    std::size_t first = 0;
    while (first < parts.size()) {
        const ssize_t wrote = ::writev(fd, parts.data() + first, static_cast<int>(parts.size() - first));
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        auto left = static_cast<std::size_t>(wrote);
        while (first < parts.size() && left >= parts[first].iov_len) left -= parts[first++].iov_len;
        if (first < parts.size()) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
            parts[first].iov_len -= left;
        }
    }
    return true;
}

bool readAll(int fd, void* into, std::size_t size, off_t offset) {
    auto* at = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t got = ::pread(fd, at, size, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        size -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

// A mapped entry, unmapped with the last image that shows its pixels.
struct Mapping {
    void* at;
    std::size_t length;
    static void release(void* info) {
        auto* m = static_cast<Mapping*>(info);
        ::munmap(m->at, m->length);
        delete m;
    }
};

struct Entry {
    QByteArray hash;
    QImage image;
    QByteArray extra;
};

struct State {
    std::mutex lock;
    std::condition_variable written;
    QString folder;
    qint64 capacity = PixelCache::standardCapacity;
    int folderFd = -1;
    std::vector<Entry> pending;
    bool handOverAsked = false;
    int batchesWriting = 0;
    std::atomic<std::uint64_t> serial{0};

    // With the lock held: the folder, opened (and with `make`, made) when it is not yet.
    int folderHeld(bool make) {
        if (folderFd >= 0 || folder.isEmpty()) return folderFd;
        folderFd = openPrivateFolder(folder);
        if (folderFd < 0 && make) {
            QDir().mkpath(QFileInfo(folder).absolutePath());
            ::mkdir(QFile::encodeName(folder).constData(), 0700);
            folderFd = openPrivateFolder(folder);
        }
        return folderFd;
    }
};

State& state() {
    static State s;
    return s;
}

void writeEntry(int dir, const Entry& entry, std::uint64_t serial) {
    const QImage& image = entry.image;
    Header header{};
    header.magic = magic;
    header.version = formatVersion;
    header.format = static_cast<std::uint32_t>(image.format());
    header.width = static_cast<std::uint32_t>(image.width());
    header.height = static_cast<std::uint32_t>(image.height());
    header.devicePixelRatio = image.devicePixelRatio();
    header.extraBytes = static_cast<std::uint32_t>(entry.extra.size());
    header.checksum = checksumOf(image, entry.extra);
    std::memcpy(header.key.data(), entry.hash.constData(), header.key.size());
    const QByteArray temporary =
        QByteArray(".tmp-") + QByteArray::number(::getpid()) + '-' + QByteArray::number(serial);
    const int fd = ::openat(dir, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::vector<iovec> parts{{&header, sizeof header},
                             {const_cast<uchar*>(image.constBits()), static_cast<std::size_t>(image.sizeInBytes())}};
    if (!entry.extra.isEmpty())
        parts.push_back({const_cast<char*>(entry.extra.constData()), static_cast<std::size_t>(entry.extra.size())});
    const bool whole = writeAll(fd, std::move(parts));
    if (::close(fd) != 0 || !whole || ::renameat(dir, temporary.constData(), dir, nameOf(entry.hash).constData()) != 0)
        ::unlinkat(dir, temporary.constData(), 0);
}

// Removes the entries written longest ago until the folder holds at most `capacity` bytes, and
// temporary files a process that ended left behind.
void trim(int dir, qint64 capacity) {
    const int listed = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (listed < 0) return;
    DIR* folder = ::fdopendir(listed);
    if (!folder) {
        ::close(listed);
        return;
    }
    ::rewinddir(folder);
    struct Kept {
        QByteArray name;
        qint64 size;
        struct timespec written;
    };
    std::vector<Kept> kept;
    qint64 total = 0;
    const struct timespec now = [] {
        struct timespec t {};
        ::clock_gettime(CLOCK_REALTIME, &t);
        return t;
    }();
    while (const dirent* d = ::readdir(folder)) {
        const QByteArray name(d->d_name);
        const bool entry = name.endsWith(suffix);
        const bool temporary = name.startsWith(".tmp-");
        if (!entry && !temporary) continue;
        struct stat st {};
        if (::fstatat(dir, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (temporary) {
            // Old enough that no write of a running process is still under way.
            if (now.tv_sec - st.st_mtim.tv_sec > 3600) ::unlinkat(dir, d->d_name, 0);
            continue;
        }
        kept.push_back({name, static_cast<qint64>(st.st_size), st.st_mtim});
        total += static_cast<qint64>(st.st_size);
    }
    ::closedir(folder);
    if (total <= capacity) return;
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        return std::pair(a.written.tv_sec, a.written.tv_nsec) < std::pair(b.written.tv_sec, b.written.tv_nsec);
    });
    for (const Kept& k : kept) {
        if (total <= capacity) break;
        if (::unlinkat(dir, k.name.constData(), 0) == 0) total -= k.size;
    }
}

// Hands what keep() gathered to the work pool.
void writePending() {
    std::vector<Entry> batch;
    {
        State& s = state();
        const std::lock_guard guard(s.lock);
        s.handOverAsked = false;
        if (s.pending.empty()) return;
        batch = std::exchange(s.pending, {});
        ++s.batchesWriting;
    }
    workPool()->start([batch = std::move(batch)] {
        State& s = state();
        int dir = -1;
        qint64 capacity = 0;
        {
            // The folder's own descriptor, so that reads on the main thread never wait
            // behind the disk.
            const std::lock_guard guard(s.lock);
            if (const int held = s.folderHeld(true); held >= 0) dir = ::fcntl(held, F_DUPFD_CLOEXEC, 0);
            capacity = s.capacity;
        }
        if (dir >= 0) {
            for (const Entry& entry : batch) writeEntry(dir, entry, s.serial++);
            trim(dir, capacity);
            ::close(dir);
        }
        const std::lock_guard guard(s.lock);
        --s.batchesWriting;
        s.written.notify_all();
    });
}

}  // namespace

void PixelCache::use(const QString& folder, qint64 capacity) {
    waitForWrites();
    State& s = state();
    const std::lock_guard guard(s.lock);
    if (s.folderFd >= 0) ::close(s.folderFd);
    s.folderFd = -1;
    s.folder = folder;
    s.capacity = capacity;
}

bool PixelCache::inUse() {
    State& s = state();
    const std::lock_guard guard(s.lock);
    return !s.folder.isEmpty() && !codeIdentity().isEmpty();
}

QString PixelCache::fileOf(const QByteArray& key) {
    State& s = state();
    const std::lock_guard guard(s.lock);
    return s.folder.isEmpty() ? QString() : QDir(s.folder).filePath(QString::fromLatin1(nameOf(keyHash(key))));
}

QImage PixelCache::read(const QByteArray& key, QByteArray* extra) {
    if (!inUse()) return {};
    const QByteArray hash = keyHash(key);
    int fd = -1;
    {
        State& s = state();
        const std::lock_guard guard(s.lock);
        const int dir = s.folderHeld(false);
        if (dir < 0) return {};
        fd = ::openat(dir, nameOf(hash).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return {};
    QImage image;
    QByteArray kept;
    [&] {
        struct stat st {};
        Header header{};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return;
        if (!readAll(fd, &header, sizeof header, 0)) return;
        if (header.magic != magic || header.version != formatVersion ||
            std::memcmp(header.key.data(), hash.constData(), header.key.size()) != 0)
            return;
        const auto format = static_cast<QImage::Format>(header.format);
        if (!keptFormat(format) || header.width < 1 || header.height < 1 || header.width > largestSide ||
            header.height > largestSide || header.extraBytes > largestExtra ||
            !std::isfinite(header.devicePixelRatio) || header.devicePixelRatio < 0.25 || header.devicePixelRatio > 16)
            return;
        const auto pixelBytes = static_cast<qint64>(header.width) * header.height * 4;
        const auto length = static_cast<std::size_t>(sizeof header + pixelBytes + header.extraBytes);
        if (st.st_size != static_cast<off_t>(length)) return;
        // The file's own pages, mapped and populated in one call, are the picture's pixels: no
        // fresh memory is zeroed and filled with a copy of them. Entries are only ever
        // replaced by renaming a whole new file over them, never written in place. Populated
        // read-only, then made writable: a write (the caller's, or Qt's as it sets the pixel
        // ratio) copies just the page it touches, and the file never changes.
        void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (mapped == MAP_FAILED) return;
        auto* mapping = new Mapping{mapped, length};
        if (::mprotect(mapped, length, PROT_READ | PROT_WRITE) != 0) {
            Mapping::release(mapping);
            return;
        }
        auto* pixelsAt = static_cast<uchar*>(mapped) + sizeof header;
        QImage pixels(pixelsAt, static_cast<int>(header.width), static_cast<int>(header.height),
                      static_cast<qsizetype>(header.width) * 4, format, &Mapping::release, mapping);
        if (pixels.isNull()) {
            Mapping::release(mapping);
            return;
        }
        kept =
            QByteArray(reinterpret_cast<const char*>(pixelsAt + pixelBytes), static_cast<qsizetype>(header.extraBytes));
        if (checksumOf(pixels, kept) != header.checksum) return;
        pixels.setDevicePixelRatio(header.devicePixelRatio);
        image = std::move(pixels);
    }();
    ::close(fd);
    if (extra) *extra = image.isNull() ? QByteArray() : kept;
    return image;
}

void PixelCache::keep(const QByteArray& key, const QImage& image, const QByteArray& extra) {
    if (image.isNull() || !keptFormat(image.format()) || image.width() > static_cast<int>(largestSide) ||
        image.height() > static_cast<int>(largestSide) || extra.size() > static_cast<qsizetype>(largestExtra) ||
        !inUse())
        return;
    // Rows one after another, as they are read back.
    QImage whole = image.bytesPerLine() == image.width() * 4 ? image : image.copy();
    State& s = state();
    bool handOver = false;
    bool now = false;
    {
        const std::lock_guard guard(s.lock);
        s.pending.push_back({keyHash(key), std::move(whole), extra});
        const QCoreApplication* app = QCoreApplication::instance();
        now = !app || QThread::currentThread() != app->thread();
        handOver = !now && !s.handOverAsked;
        if (handOver) s.handOverAsked = true;
    }
    if (now)
        writePending();
    else if (handOver)
        QMetaObject::invokeMethod(QCoreApplication::instance(), &writePending, Qt::QueuedConnection);
}

void PixelCache::waitForWrites() {
    writePending();
    State& s = state();
    std::unique_lock guard(s.lock);
    s.written.wait(guard, [&] { return s.batchesWriting == 0; });
}

}  // namespace pemblo
