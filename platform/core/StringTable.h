#pragma once
// The application's default string table: translations keyed by the Simplified Chinese
// text. Loaded once from the resource ":/strings/Localizable.json" (a flat JSON object).

#include <QHash>
#include <QString>

#include <optional>

namespace pemblo {

class StringTable {
public:
    // The entry for `key`, or `key` itself when the table has none. Any thread.
    static QString lookup(const QString& key);

    // The bundled table as it is read from the resource; absent when the resource is
    // missing or is not a JSON object.
    static std::optional<QHash<QString, QString>> bundled();

    // Replaces the table (tests); std::nullopt reloads the bundled one.
    static void replaceForTesting(std::optional<QHash<QString, QString>> table);
};

}  // namespace pemblo
