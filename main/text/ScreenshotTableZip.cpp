/*
 * Builds a ZIP archive in memory from named entries, storing them uncompressed. A first pass
 * encodes the names and adds up the expected size. The second appends a local header, name and
 * content per entry to the archive while collecting the matching directory records, which then
 * follow together with the closing record. Entries keep the order they were given in, and anything
 * too large for the plain 16-bit and 32-bit ZIP fields ends in archiveTooLarge.
 */
#include "main/text/ScreenshotTable.h"

#include "platform/core/Crc32.h"

#include <cstdint>

namespace pemblo::ScreenshotTable {

namespace {

constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
constexpr std::uint64_t kMax16 = 0xFFFFu;

// Writes the low byte first, as ZIP demands, and silently drops higher bits, so callers check the
// range beforehand. 0x0021 becomes the bytes 21 00.
void put16(QByteArray& out, std::uint64_t v) {
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>((v >> 8) & 0xFF));
}

void put32(QByteArray& out, std::uint64_t v) {
    put16(out, v & 0xFFFF);
    put16(out, (v >> 16) & 0xFFFF);
}

}  // namespace

Expected<QByteArray, WorkbookError> zipPackage(const std::vector<ZipEntry>& entries) {
    if (entries.size() > kMax16) return WorkbookError::archiveTooLarge();

    std::vector<QByteArray> names;
    names.reserve(entries.size());
    // 22 bytes for the closing record, then 30 for each local header and 46 for each directory
    // record, with the name stored in both. The sum only sizes the buffer.
    std::uint64_t total = 22;
    for (const ZipEntry& e : entries) {
        names.push_back(e.name.toUtf8());
        if (static_cast<std::uint64_t>(names.back().size()) > kMax16) return WorkbookError::archiveTooLarge();
        total += 30 + 46 + 2 * static_cast<std::uint64_t>(names.back().size()) +
                 static_cast<std::uint64_t>(e.content.size());
    }

    QByteArray archive;
    QByteArray directory;
    archive.reserve(static_cast<qsizetype>(std::min<std::uint64_t>(total, kMax32)));
    for (size_t i = 0; i < entries.size(); ++i) {
        const QByteArray& name = names[i];
        const QByteArray& content = entries[i].content;
        // Taken before this entry's header is appended, because the directory must point at the
        // header's signature.
        const auto offset = static_cast<std::uint64_t>(archive.size());
        const auto length = static_cast<std::uint64_t>(content.size());
        if (offset > kMax32 || length > kMax32) return WorkbookError::archiveTooLarge();
        const std::uint32_t crc = crc32(content);

        // Version needed through extra-field length: the same in both headers.
        QByteArray shared;
        shared.reserve(26);
        put16(shared, 20);      // version needed to extract
        put16(shared, 0);       // flags
        put16(shared, 0);       // stored
        put16(shared, 0);       // time 00:00:00
        // Day 1, plus month 1 shifted left by 5, plus year 0 counted from 1980: 1 + 32 = 33. With
        // a constant stamp, equal entries give identical archives.
        put16(shared, 0x0021);  // date 1980-01-01
        put32(shared, crc);
        // Compressed and uncompressed size, which are equal for stored data.
        put32(shared, length);
        put32(shared, length);
        put16(shared, static_cast<std::uint64_t>(name.size()));
        put16(shared, 0);  // extra field length

        put32(archive, 0x04034b50);
        archive.append(shared);
        archive.append(name);
        archive.append(content);

        put32(directory, 0x02014b50);
        put16(directory, 20);  // version made by (MS-DOS attributes)
        directory.append(shared);
        put16(directory, 0);  // comment length
        put16(directory, 0);  // disk number start
        put16(directory, 0);  // internal attributes
        put32(directory, 0);  // external attributes
        put32(directory, offset);
        directory.append(name);
    }

    const auto directoryOffset = static_cast<std::uint64_t>(archive.size());
    if (directoryOffset > kMax32 || static_cast<std::uint64_t>(directory.size()) > kMax32)
        return WorkbookError::archiveTooLarge();
    archive.append(directory);
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    // Entries on this disk, then entries in total: the same number, as the archive is a single
    // piece.
    put16(archive, entries.size());
    put16(archive, entries.size());
    put32(archive, static_cast<std::uint64_t>(directory.size()));
    put32(archive, directoryOffset);
    put16(archive, 0);
    return archive;
}

}  // namespace pemblo::ScreenshotTable
