#pragma once
// A home of its own for one test: HOME and the XDG data and config directories point into a
// temporary folder (with a Desktop), and the application's preference keys start out absent.
// Everything is restored afterwards.

#include <QByteArray>
#include <QDir>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <utility>
#include <vector>

namespace pemblo::test {

class TempHome {
public:
    TempHome() {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            saved_.emplace_back(
                name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
        }
        QDir(dir_.path()).mkpath(QStringLiteral("Desktop"));
        qputenv("HOME", dir_.path().toUtf8());
        qputenv("XDG_DATA_HOME", (dir_.path() + QStringLiteral("/.local/share")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir_.path() + QStringLiteral("/.config")).toUtf8());
        // QSettings takes the user's folder once per process: point it here, and back after.
        useConfigFolder(dir_.path() + QStringLiteral("/.config"));
        clearPreferences();
    }
    ~TempHome() {
        clearPreferences();
        for (const auto& [name, value] : saved_) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
        useConfigFolder(qEnvironmentVariableIsSet("XDG_CONFIG_HOME") ? qEnvironmentVariable("XDG_CONFIG_HOME")
                                                                     : QDir::homePath() + QStringLiteral("/.config"));
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return dir_.path(); }
    QString desktop() const { return dir_.path() + QStringLiteral("/Desktop"); }
    QString works() const { return dir_.path() + QStringLiteral("/.local/share/Pemblo/作品"); }

    static void clearPreferences() {
        QSettings settings;
        for (const char* key :
             {"systemAudio", "screenshotExportPreset", "videoQuality", "imageSaveDirectory", "recentSavedImagePaths"})
            settings.remove(QString::fromLatin1(key));
    }

private:
    static void useConfigFolder(const QString& folder) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    }

    QTemporaryDir dir_;
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

}  // namespace pemblo::test
