/*
 * Resolves a symbol of a back end's library on demand. folder() settles the directory at its first
 * call, and entry() keeps one process-wide table of libraries by name under a mutex, so a library
 * is loaded at its first request and later requests only resolve symbols in it.
 */
#include "platform/core/PluginLibrary.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>

#include <memory>
#include <mutex>

namespace pemblo {

QString PluginLibrary::folder() {
    static const QString chosen = [] {
        const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        const QString build = QDir::cleanPath(QStringLiteral(PEMBLO_BUILD_DIR));
        // The added slash makes this a match on whole folder names: with the build folder
        // /a/build, a program in /a/build2 does not count.
        if (!program.isEmpty() && program.startsWith(build + QLatin1Char('/')))
            return QStringLiteral(PEMBLO_BUILD_PLUGIN_DIR);
        return QStringLiteral(PEMBLO_INSTALLED_PLUGIN_DIR);
    }();
    return chosen;
}

void* PluginLibrary::entry(const QString& name, const char* symbol, QString* error) {
    static std::mutex lock;
    static QHash<QString, std::shared_ptr<QLibrary>> opened;
    const std::lock_guard guard(lock);
    std::shared_ptr<QLibrary>& library = opened[name];
    if (!library) {
        library = std::make_shared<QLibrary>(folder() + QStringLiteral("/lib") + name + QStringLiteral(".so"));
        // Never closed: threads and objects of the back end may outlive any one caller.
        library->setLoadHints(QLibrary::PreventUnloadHint);
    }
    // A library that failed to load stays in the table unloaded, so the next call tries again.
    if (!library->isLoaded() && !library->load()) {
        if (error) *error = library->errorString();
        return nullptr;
    }
    void* address = reinterpret_cast<void*>(library->resolve(symbol));
    if (!address && error) *error = library->errorString();
    return address;
}

}  // namespace pemblo
