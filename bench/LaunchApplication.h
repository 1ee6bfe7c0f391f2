#pragma once
// Starts the pemblo executable of this build (or another program) as its own process, with a
// home and a runtime folder of its own inside `home` (so no earlier instance takes over), for
// the whole-program timings; its cache folder is `cache` when given (kept from run to run, as
// a user's is), else one in `home`. Returns the process id, 0 when it cannot be started.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace pemblo::bench {

inline pid_t launchProgram(const QTemporaryDir& home, const QByteArray& binary, std::vector<QByteArray> args = {},
                           const QString& cache = QString()) {
    QDir(home.path()).mkpath("Desktop");
    QDir(home.path()).mkpath("runtime");
    QFile::setPermissions(home.filePath("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    std::vector<QByteArray> env;
    for (char** e = environ; *e; ++e) {
        const QByteArray kv(*e);
        if (kv.startsWith("HOME=") || kv.startsWith("XDG_")) continue;
        env.push_back(kv);
    }
    env.push_back("HOME=" + home.path().toLocal8Bit());
    env.push_back("XDG_RUNTIME_DIR=" + home.filePath("runtime").toLocal8Bit());
    if (!cache.isEmpty()) env.push_back("XDG_CACHE_HOME=" + cache.toLocal8Bit());
    std::vector<char*> envp;
    envp.reserve(env.size());
    for (QByteArray& kv : env) envp.push_back(kv.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), binary);
    std::vector<char*> argv;
    argv.reserve(args.size());
    for (QByteArray& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (const int error = posix_spawnp(&pid, binary.constData(), nullptr, nullptr, argv.data(), envp.data())) {
        std::fprintf(stderr, "could not start %s: %s\n", binary.constData(), std::strerror(error));
        return 0;
    }
    return pid;
}

inline pid_t launchApplication(const QTemporaryDir& home, const QString& cache = QString()) {
    return launchProgram(home, PEMBLO_BINARY_DIR "/main/pemblo", {}, cache);
}

}  // namespace pemblo::bench
