#include "main/shell/SingleInstance.h"
#include "main/shell/Studio.h"
#include "platform/desktop/Workspace.h"
#include "tests/QtPrinters.h"
#include "tests/TempHome.h"
#include "tests/shell/ShellSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>

using namespace pemblo;
using pemblo::test::waitUntil;

namespace {

// Runs a later start's hand-over on its own thread while this one serves the running
// instance.
bool handOverFrom(const QString& name) {
    auto later = std::async(std::launch::async, [name] { return SingleInstance(name).handOver(2000); });
    waitUntil([&] { return later.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 5000);
    return later.get();
}

// A socket file whose server is gone, as a crash leaves it.
void leaveStaleSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.toLocal8Bit().constData(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
}

}  // namespace

TEST(SingleInstance, LaterStartsHandOverToTheRunningOne) {
    QTemporaryDir dir;
    const QString name = dir.filePath("instance.socket");
    EXPECT_FALSE(SingleInstance(name).handOver(200)) << "nothing runs yet";

    leaveStaleSocket(name);
    ASSERT_TRUE(QFile::exists(name));
    EXPECT_FALSE(SingleInstance(name).handOver(200)) << "a stale socket is nobody";

    int reopened = 0;
    SingleInstance running(name);
    ASSERT_TRUE(running.listen([&] { ++reopened; }));
    EXPECT_TRUE(handOverFrom(name));
    EXPECT_EQ(reopened, 1);
    EXPECT_TRUE(handOverFrom(name));
    EXPECT_EQ(reopened, 2);

    // Anything but the request is turned away.
    QLocalSocket stranger;
    stranger.connectToServer(name);
    ASSERT_TRUE(stranger.waitForConnected(1000));
    stranger.write("show me\n");
    stranger.flush();
    waitUntil([&] { return stranger.state() == QLocalSocket::UnconnectedState; }, 2000);
    EXPECT_EQ(reopened, 2);
}

TEST(SingleInstance, TheLockDecidesTheOneInstanceAndALiveSocketIsNeverTakenOver) {
    QTemporaryDir dir;
    using Claim = SingleInstance::Claim;

    // The first claim is the instance; a later one hands over to it.
    const QString name = dir.filePath("a.socket");
    int reopened = 0;
    SingleInstance first(name);
    first.setReopen([&] { ++reopened; });
    ASSERT_EQ(first.claim(1000), Claim::primary);
    auto later = std::async(std::launch::async, [name] { return SingleInstance(name).claim(3000); });
    waitUntil([&] { return later.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 5000);
    EXPECT_EQ(later.get(), Claim::handedOver);
    EXPECT_EQ(reopened, 1);

    // An owner that holds the lock but does not listen yet (still starting, or hung) is
    // not taken over: no second server comes up.
    const QString slow = dir.filePath("b.socket");
    {
        SingleInstance holder(slow);
        ASSERT_TRUE(holder.lock());
        EXPECT_EQ(SingleInstance(slow).claim(300), Claim::ownerNotAnswering);
        EXPECT_FALSE(QFile::exists(slow));
    }
    // Its lock goes with it.
    EXPECT_EQ(SingleInstance(slow).claim(300), Claim::primary);

    // A socket file whose server is gone is replaced...
    const QString stale = dir.filePath("c.socket");
    leaveStaleSocket(stale);
    SingleInstance heir(stale);
    EXPECT_EQ(heir.claim(500), Claim::primary);
    EXPECT_TRUE(handOverFrom(stale));

    // ...but one a server still answers on is left alone.
    const QString live = dir.filePath("d.socket");
    QLocalServer other;
    ASSERT_TRUE(other.listen(live));
    EXPECT_FALSE(SingleInstance(live).listen({}));
    QLocalSocket probe;
    probe.connectToServer(live);
    EXPECT_TRUE(probe.waitForConnected(500));
    EXPECT_TRUE(waitUntil([&] { return other.hasPendingConnections(); }, 2000));
}

TEST(SingleInstance, RuntimeFolderIsPrivateEvenWithoutTheVariable) {
    QTemporaryDir tmp;
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTmp = qgetenv("TMPDIR");
    struct Restore {
        QByteArray runtime, tmp;
        ~Restore() {
            qputenv("XDG_RUNTIME_DIR", runtime);
            if (tmp.isEmpty())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", tmp);
        }
    } restore{savedRuntime, savedTmp};
    qputenv("TMPDIR", tmp.path().toLocal8Bit());
    const QString own = tmp.filePath(QStringLiteral("pemblo-%1").arg(::geteuid()));
    auto mode = [](const QString& path) {
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        return st.st_mode & 07777;
    };

    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(SingleInstance::runtimeFolder(), own);
    EXPECT_EQ(mode(own), 0700u);
    EXPECT_EQ(SingleInstance::defaultName(), own + "/pemblo.socket");
    // A folder of ours that others may enter is closed to them.
    ::chmod(QFile::encodeName(own).constData(), 0755);
    EXPECT_EQ(SingleInstance::runtimeFolder(), own);
    EXPECT_EQ(mode(own), 0700u);
    // A folder of another user or a link put in its place (by anyone) is refused: a private
    // folder in our cache folder serves instead, and a link or another's folder there too is
    // refused, and then there is no name at all.
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    struct RestoreCache {
        QByteArray cache;
        ~RestoreCache() {
            if (cache.isEmpty())
                qunsetenv("XDG_CACHE_HOME");
            else
                qputenv("XDG_CACHE_HOME", cache);
        }
    } restoreCache{savedCache};
    qputenv("XDG_CACHE_HOME", tmp.filePath("cache").toLocal8Bit());
    const QString cached = tmp.filePath("cache/pemblo");
    if (::geteuid() == 0) {  // only root can give a folder away
        ASSERT_EQ(::chown(QFile::encodeName(own).constData(), 4321, 4321), 0);
        EXPECT_EQ(SingleInstance::runtimeFolder(), cached);
        EXPECT_EQ(mode(cached), 0700u);
    }
    QDir(own).removeRecursively();
    ASSERT_TRUE(QFile::link(tmp.path(), own));
    EXPECT_EQ(SingleInstance::runtimeFolder(), cached);
    QDir(cached).removeRecursively();
    ASSERT_TRUE(QFile::link(tmp.path(), cached));
    EXPECT_EQ(SingleInstance::runtimeFolder(), QString());
    EXPECT_EQ(SingleInstance::defaultName(), QString());
    EXPECT_EQ(SingleInstance(SingleInstance::defaultName()).claim(100), SingleInstance::Claim::unavailable);
    QFile::remove(cached);
    QFile::remove(own);

    // The variable's folder is used when it is ours and private, else our own one.
    const QString runtime = tmp.filePath("runtime");
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    EXPECT_EQ(SingleInstance::runtimeFolder(), runtime);
    ::chmod(QFile::encodeName(runtime).constData(), 0777);
    EXPECT_EQ(SingleInstance::runtimeFolder(), own);
}

TEST(Workspace, RevealFallsBackToOpeningTheFolder) {
    auto* bus = QDBusConnection::sessionBus().interface();
    if (bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")).value())
        GTEST_SKIP() << "a file manager answers on this session bus";
    pemblo::test::UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    EXPECT_TRUE(Workspace::activateFileViewerSelecting({QUrl::fromLocalFile("/tmp/some folder/shot.png")}));
    EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl::fromLocalFile("/tmp/some folder")});
    EXPECT_FALSE(Workspace::activateFileViewerSelecting({}));
    EXPECT_FALSE(Workspace::open(QUrl()));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

TEST(Studio, RevealOutputsOpensTheImageFolderOrSaysWhy) {
    pemblo::test::TempHome home;
    pemblo::test::UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    Studio studio;
    studio.revealOutputs();
    EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(home.desktop())});

    // The works folder as image folder, and it cannot be made.
    QFile(home.path() + "/blocker").open(QIODevice::WriteOnly);
    qputenv("XDG_DATA_HOME", (home.path() + "/blocker").toUtf8());
    QSettings().setValue(QStringLiteral("imageSaveDirectory"), QStringLiteral("library"));
    QStringList seen;
    pemblo::test::answerNextMessageBox(seen);
    studio.revealOutputs();
    EXPECT_EQ(catcher.opened.size(), 1);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_TRUE(seen[0].contains(QStringLiteral("作品"))) << seen[0].toStdString();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}
