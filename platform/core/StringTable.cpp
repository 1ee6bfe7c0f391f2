/*
 * Answers lookups from one process-wide hash, filled from the bundled JSON by the first lookup
 * that finds it unloaded; a single mutex guards both loading and replacement.
 */
#include "platform/core/StringTable.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

namespace pemblo {

namespace {

std::mutex tableMutex;
bool loaded = false;
QHash<QString, QString> table;

}  // namespace

std::optional<QHash<QString, QString>> StringTable::bundled() {
    QFile file(QStringLiteral(":/strings/Localizable.json"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) return std::nullopt;
    QHash<QString, QString> result;
    const QJsonObject object = document.object();
    // Entries whose value is not a string are skipped, so lookup() returns the key for them.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.value().isString()) result.insert(it.key(), it.value().toString());
    return result;
}

QString StringTable::lookup(const QString& key) {
    std::lock_guard lock(tableMutex);
    if (!loaded) {
        // A missing or malformed resource counts as an empty table, and loaded still becomes true,
        // so the resource is not read again on every lookup.
        table = bundled().value_or(QHash<QString, QString>());
        loaded = true;
    }
    const auto it = table.constFind(key);
    return it == table.constEnd() ? key : it.value();
}

void StringTable::replaceForTesting(std::optional<QHash<QString, QString>> replacement) {
    std::lock_guard lock(tableMutex);
    if (replacement) {
        table = std::move(*replacement);
        loaded = true;
    } else {
        // The reload itself is left to the next lookup().
        loaded = false;
        table.clear();
    }
}

}  // namespace pemblo
