#include "main/common/CaptureFailure.h"

#include "main/common/Localization.h"

namespace pemblo {

QString CaptureFailure::errorDescription() const {
    switch (kind_) {
        case Kind::encoder: return message_;
        case Kind::permission:
            return L("请在系统设置的「隐私与安全性 → 屏幕录制」中允许Pemblo，然后退出并重新打开应用。");
        case Kind::unavailable: return L("选中的显示器已断开，请重新框选。");
        case Kind::empty: return L("没有收到可保存的画面，请重新采集。");
        case Kind::tooLarge: return L("已达到长图的像素上限，请先保存，再继续截取下一段。");
    }
    return message_;
}

const QString& CaptureFailure::domain() {
    static const QString d = QStringLiteral("CaptureFailure");
    return d;
}

Error CaptureFailure::toError() const { return Error(domain(), static_cast<int>(kind_), errorDescription()); }

std::optional<CaptureFailure> CaptureFailure::from(const Error& error) {
    if (error.domain() != domain()) return std::nullopt;
    switch (static_cast<Kind>(error.code())) {
        case Kind::encoder: return encoder(error.description());
        case Kind::permission: return permission();
        case Kind::unavailable: return unavailable();
        case Kind::empty: return empty();
        case Kind::tooLarge: return tooLarge();
    }
    return std::nullopt;
}

}  // namespace pemblo
