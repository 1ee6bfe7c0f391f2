#include "main/SingleInstance.h"
#include "main/Studio.h"
#include "platform/desktop/Workspace.h"
#include "tests/QtPrinters.h"
#include "tests/TempHome.h"
#include "tests/shell/ShellSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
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
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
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

