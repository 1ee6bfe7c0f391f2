/*
 * Parses an archive backwards, as ZIP intends: the record at the end gives the entry count and the
 * central directory's offset, and each directory entry leads to a local header and its content.
 * The little-endian readers do no bounds checks, so callers check the length first.
 */
#include "ArchiveSupport.h"

#include <QFile>
#include <QProcess>

QByteArray le16(int v) {
    QByteArray b;
    b.append(static_cast<char>(v & 0xFF));
    b.append(static_cast<char>((v >> 8) & 0xFF));
    return b;
}

int u16(const QByteArray& b, int at) {
    // The unsigned casts keep bytes from 0x80 up from sign-extending into the upper bits.
    return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}

quint32 u32(const QByteArray& b, int at) {
    return static_cast<quint32>(u16(b, at)) | (static_cast<quint32>(u16(b, at + 2)) << 16);
}

std::optional<std::vector<StoredEntry>> storedEntries(const QByteArray& zip) {
    const int size = static_cast<int>(zip.size());
    // The end record is expected in the last 22 bytes, so an archive with a trailing comment gives
    // nullopt.
    if (size < 22 || zip.mid(size - 22, 4) != QByteArray("PK\x05\x06", 4)) return std::nullopt;
    const int count = u16(zip, size - 12);
    int at = static_cast<int>(u32(zip, size - 6));
    std::vector<StoredEntry> entries;
    for (int i = 0; i < count; ++i) {
        if (at + 46 > size || zip.mid(at, 4) != QByteArray("PK\x01\x02", 4)) return std::nullopt;
        StoredEntry e;
        const int nameLength = u16(zip, at + 28);
        e.method = u16(zip, at + 10);
        e.crc = u32(zip, at + 16);
        e.size = u32(zip, at + 24);
        e.localOffset = u32(zip, at + 42);
        e.name = QString::fromUtf8(zip.mid(at + 46, nameLength));
        const int local = static_cast<int>(e.localOffset);
        if (local + 30 > size || zip.mid(local, 4) != QByteArray("PK\x03\x04", 4)) return std::nullopt;
        // The shared block starts at 4 in the local header but at 6 in the central one, which has
        // an extra version field.
        e.headersAgree = zip.mid(local + 4, 26) == zip.mid(at + 6, 26) &&
                         zip.mid(local + 30, nameLength) == zip.mid(at + 46, nameLength);
        e.content = zip.mid(local + 30 + nameLength, static_cast<int>(e.size));
        entries.push_back(std::move(e));
        // Steps over the fixed part and the name only, which presumes entries without extra fields
        // or comments.
        at += 46 + nameLength;
    }
    return entries;
}

QByteArray entryContent(const QByteArray& zip, const QString& name) {
    if (const auto entries = storedEntries(zip)) {
        for (const StoredEntry& e : *entries)
            if (e.name == name) return e.content;
    }
    return {};
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

std::pair<int, QString> run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    // A program that cannot start or runs beyond 60 seconds gives -1 and no output; a crash gives
    // -1 with its output.
    if (!p.waitForFinished(60000)) return {-1, QString()};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput())};
}
