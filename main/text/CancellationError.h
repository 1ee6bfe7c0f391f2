#pragma once
// The error of work that stopped because it was cancelled; callers end quietly on it.

#include "platform/core/Error.h"

#include <QString>

namespace pemblo {

class CancellationError {
public:
    Error toError() const { return Error(domain(), 0, QString()); }
    operator Error() const { return toError(); }
    static bool is(const Error& error) { return error.domain() == domain(); }
    static QString domain() { return QStringLiteral("CancellationError"); }
};

}  // namespace pemblo
