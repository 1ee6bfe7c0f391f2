#pragma once
// Shared by the text window's tests: waiting while the event loop runs, and reading a
// workbook back with openpyxl.

#include <QString>

#include <functional>

// Runs the event loop until `done` holds or `ms` pass; returns whether it holds.
bool waitUntil(const std::function<bool()>& done, int ms = 10000);

// The cells of sheet "Table" as compact JSON rows ([["a", 1], ...]), read by openpyxl; an
// "error: ..." text when it cannot be read.
QString workbookCells(const QString& path);
