/*
 * Answers each question from a test override if one is set, and otherwise from the desktop's
 * setting or a fixed default. The desktop's setting comes from running an external tool, at most
 * once per process, and readAhead() does that on a worker thread.
 */
#include "platform/core/Accessibility.h"

#include "platform/core/WorkPool.h"

#include <QProcess>
#include <QStandardPaths>

#include <atomic>
#include <mutex>

namespace pemblo {

namespace {

// -1 means no override, 0 forces the setting off and 1 forces it on.
std::atomic<int> motionOverride{-1};
std::atomic<int> transparencyOverride{-1};

// GNOME's setting, read once; desktops without it leave animations on.
bool desktopAnimationsDisabled() {
    static std::once_flag once;
    static bool disabled = false;
    // A caller arriving during the read waits for it to end. A failed read is final too and leaves
    // false.
    std::call_once(once, [] {
        const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
        if (gsettings.isEmpty()) return;
        QProcess p;
        p.start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                            QStringLiteral("enable-animations")});
        // Waits at most one second for the tool.
        if (!p.waitForFinished(1000) || p.exitCode() != 0) return;
        disabled = p.readAllStandardOutput().trimmed() == "false";
    });
    return disabled;
}

}  // namespace

bool Accessibility::reduceMotion() {
    const int o = motionOverride.load();
    if (o >= 0) return o == 1;
    return desktopAnimationsDisabled();
}

void Accessibility::readAhead() {
    workPool()->start([] { desktopAnimationsDisabled(); });
}

bool Accessibility::reduceTransparency() {
    const int o = transparencyOverride.load();
    if (o >= 0) return o == 1;
    return false;  // X11 desktops have no such setting
}

void Accessibility::overrideReduceMotion(std::optional<bool> value) { motionOverride = value ? (*value ? 1 : 0) : -1; }

void Accessibility::overrideReduceTransparency(std::optional<bool> value) {
    transparencyOverride = value ? (*value ? 1 : 0) : -1;
}

}  // namespace pemblo
