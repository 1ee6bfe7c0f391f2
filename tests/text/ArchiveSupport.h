#pragma once
// Reading back the stored ZIP archives the workbook export writes, and running the tools
// that check them.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

QByteArray le16(int v);
int u16(const QByteArray& b, int at);
quint32 u32(const QByteArray& b, int at);

struct StoredEntry {
    QString name;
    QByteArray content;
    quint32 crc = 0;
    quint32 size = 0;
    quint32 localOffset = 0;
    int method = -1;
    bool headersAgree = false;  // local and central header carry the same 26-byte block
};

// The entries listed by the central directory, their contents read through their local
// headers; nullopt when the archive is malformed.
std::optional<std::vector<StoredEntry>> storedEntries(const QByteArray& zip);

// The content of the entry named `name`, empty when missing.
QByteArray entryContent(const QByteArray& zip, const QString& name);

bool writeFile(const QString& path, const QByteArray& bytes);

// Exit code and standard output (UTF-8) of a program run without a shell.
std::pair<int, QString> run(const QString& program, const QStringList& arguments);
