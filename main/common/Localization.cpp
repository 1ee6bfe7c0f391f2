#include "main/common/Localization.h"

#include "platform/core/StringTable.h"

namespace pemblo {

QString L(const QString& text) { return StringTable::lookup(text); }

}  // namespace pemblo
