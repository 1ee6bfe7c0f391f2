#pragma once
// Pemblo's folder in the user's cache folder: $XDG_CACHE_HOME/pemblo, or ~/.cache/pemblo when
// the variable is unset or not an absolute path. Only the path: callers make it as they need.

#include <QString>

namespace pemblo {

QString pembloCacheFolder();

}  // namespace pemblo
