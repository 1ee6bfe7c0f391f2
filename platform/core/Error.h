#pragma once
// The error value that crosses threads and layers: a domain naming the error type, a code
// for the case and the localised description shown to the user. Typed errors of the
// application (CaptureFailure, PembloError, ...) convert to and from it.

#include <QString>

namespace pemblo {

class Error {
public:
    Error() = default;
    Error(QString domain, int code, QString description)
        : domain_(std::move(domain)), code_(code), description_(std::move(description)) {}

    // A plain platform error: the service's own message, already readable by the user.
    static Error platform(QString description, int code = 0) {
        return Error(QStringLiteral("platform"), code, std::move(description));
    }

    const QString& domain() const { return domain_; }
    int code() const { return code_; }
    const QString& description() const { return description_; }
    bool is(const QString& domain, int code) const { return domain_ == domain && code_ == code; }

    friend bool operator==(const Error& a, const Error& b) {
        return a.domain_ == b.domain_ && a.code_ == b.code_ && a.description_ == b.description_;
    }

private:
    QString domain_;
    int code_ = 0;
    QString description_;
};

}  // namespace pemblo
