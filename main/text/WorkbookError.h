#pragma once
// Why a workbook could not be produced: the table breaks a sheet limit, or the archive would
// outgrow its 32-bit sizes and offsets.

#include "platform/core/Error.h"

#include <QString>

#include <optional>

namespace pemblo {

class WorkbookError {
public:
    enum class Kind {
        tableLimits,  // no rows, too many rows, a row of too many cells or a too long cell
        archiveTooLarge,
    };

    static WorkbookError tableLimits() { return WorkbookError(Kind::tableLimits); }
    static WorkbookError archiveTooLarge() { return WorkbookError(Kind::archiveTooLarge); }

    Kind kind() const { return kind_; }
    QString errorDescription() const;

    Error toError() const;
    operator Error() const { return toError(); }
    static std::optional<WorkbookError> from(const Error& error);
    static const QString& domain();

    friend bool operator==(const WorkbookError&, const WorkbookError&) = default;

private:
    explicit WorkbookError(Kind kind) : kind_(kind) {}
    Kind kind_;
};

}  // namespace pemblo
