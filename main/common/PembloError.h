#pragma once
// The message-only error: its description is its text, neither localised again nor altered.

#include "platform/core/Error.h"

#include <QString>

#include <optional>

namespace pemblo {

class PembloError {
public:
    static PembloError message(QString text) { return PembloError(std::move(text)); }

    const QString& text() const { return text_; }
    const QString& errorDescription() const { return text_; }

    Error toError() const { return Error(domain(), 0, text_); }
    operator Error() const { return toError(); }
    static std::optional<PembloError> from(const Error& error) {
        if (error.domain() != domain()) return std::nullopt;
        return message(error.description());
    }
    static QString domain() { return QStringLiteral("PembloError"); }

    friend bool operator==(const PembloError& a, const PembloError& b) { return a.text_ == b.text_; }

private:
    explicit PembloError(QString text) : text_(std::move(text)) {}
    QString text_;
};

}  // namespace pemblo
