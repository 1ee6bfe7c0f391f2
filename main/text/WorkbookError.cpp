/*
 * Converts workbook failures to the general Error and back, with the kind's number as the code
 * under one domain.
 */
#include "main/text/WorkbookError.h"

#include "main/common/Localization.h"

namespace pemblo {

QString WorkbookError::errorDescription() const {
    switch (kind_) {
        case Kind::tableLimits:
            return L(
                "表格为空或超出了 Excel 工作表的限制（最多 1048576 行、16384 列，每个单元格最多 32767 "
                "个字符），无法导出。");
        case Kind::archiveTooLarge: return L("表格内容过大，无法写入 Excel 文件。");
    }
    return {};
}

const QString& WorkbookError::domain() {
    static const QString d = QStringLiteral("WorkbookError");
    return d;
}

Error WorkbookError::toError() const { return Error(domain(), static_cast<int>(kind_), errorDescription()); }

std::optional<WorkbookError> WorkbookError::from(const Error& error) {
    // Codes are unique only within a domain, so it is compared before the number is read as a
    // Kind.
    if (error.domain() != domain()) return std::nullopt;
    switch (static_cast<Kind>(error.code())) {
        case Kind::tableLimits: return tableLimits();
        case Kind::archiveTooLarge: return archiveTooLarge();
    }
    // A number that matches no kind, such as 2, ends here.
    return std::nullopt;
}

}  // namespace pemblo
