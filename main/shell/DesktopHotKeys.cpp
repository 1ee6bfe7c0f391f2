/*
 * Claims a fixed set of global keys and passes the id of each press to one stored action.
 * registerKeys installs the handler first, since keys are registered through it, and the
 * destructor releases them in reverse.
 */
#include "main/shell/DesktopHotKeys.h"

namespace pemblo {

QString DesktopHotKeys::label(std::uint32_t id) { return QString::fromUtf8("⌃⌥") + QString::number(id); }

QStringList DesktopHotKeys::allLabels() { return {QString::fromUtf8("⌃⌥1–4"), QString::fromUtf8("⌃⌥0")}; }

DesktopHotKeys::DesktopHotKeys(Action action) : action_(std::move(action)) {}

DesktopHotKeys::~DesktopHotKeys() {
    if (handler_)
        for (HotKeys::Registration reg : registrations_) handler_->unregisterKey(reg);
    handler_.reset();
}

QStringList DesktopHotKeys::registerKeys() {
    // The handler keeps a pointer to this object, which is why the class cannot be copied.
    handler_ = HotKeys::install([this](const HotKeyID& id) { return eventCallback(&id, this); });
    if (!handler_) return allLabels();
    QStringList failed;
    for (const Key& key : keys()) {
        // A refused key is reported by its label, and the remaining ones are still tried.
        if (auto reg = handler_->registerKey(key.keysym, modifiers, {signature, key.id}))
            registrations_.push_back(*reg);
        else
            failed << label(key.id);
    }
    return failed;
}

HotKeys::Answer DesktopHotKeys::eventCallback(const HotKeyID* event, DesktopHotKeys* userData) {
    if (!event || !userData) return HotKeys::Answer::notHandled;
    if (event->signature != signature) return HotKeys::Answer::notHandled;
    if (userData->action_) userData->action_(event->id);
    return HotKeys::Answer::handled;
}

}  // namespace pemblo
