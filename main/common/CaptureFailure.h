#pragma once
// The application's common error.

#include "platform/core/Error.h"

#include <QString>

#include <optional>

namespace pemblo {

class CaptureFailure {
public:
    enum class Kind { encoder, permission, unavailable, empty, tooLarge };

    // `message` is already localised by whoever raises it.
    static CaptureFailure encoder(QString message) { return CaptureFailure(Kind::encoder, std::move(message)); }
    static CaptureFailure permission() { return CaptureFailure(Kind::permission); }
    static CaptureFailure unavailable() { return CaptureFailure(Kind::unavailable); }
    static CaptureFailure empty() { return CaptureFailure(Kind::empty); }
    static CaptureFailure tooLarge() { return CaptureFailure(Kind::tooLarge); }

    Kind kind() const { return kind_; }
    // The encoder's payload; empty for the other cases.
    const QString& message() const { return message_; }
    // Never empty: the payload for `encoder`, the fixed localised text otherwise.
    QString errorDescription() const;

    Error toError() const;
    operator Error() const { return toError(); }
    // The failure an Error was made from, absent for any other error.
    static std::optional<CaptureFailure> from(const Error& error);
    static const QString& domain();

    friend bool operator==(const CaptureFailure& a, const CaptureFailure& b) {
        return a.kind_ == b.kind_ && a.message_ == b.message_;
    }

private:
    explicit CaptureFailure(Kind kind, QString message = {}) : kind_(kind), message_(std::move(message)) {}
    Kind kind_;
    QString message_;
};

}  // namespace pemblo
