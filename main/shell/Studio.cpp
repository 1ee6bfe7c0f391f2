#include "main/shell/Studio.h"

#include "main/common/AfterFirstPaint.h"
#include "main/common/Localization.h"
#include "main/home/BrandIcon.h"
#include "main/home/HomeWindow.h"
#include "main/home/StoryIllustration.h"
#include "main/home/StudioHome.h"
#include "main/library/OutputLibrary.h"
#include "main/shell/DesktopHotKeys.h"
#include "main/shell/StatusMenu.h"
#include "main/style/Palette.h"
#include "platform/capture/ScreenCapture.h"
#include "platform/core/FreeMemory.h"
#include "platform/desktop/Workspace.h"
#include "platform/symbols/Symbols.h"
#include "platform/windows/BackingStoreMemory.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSessionManager>
#include <QSettings>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

namespace pemblo {

namespace {

QString initialImageSaveLocation() {
    if (auto folder = OutputLibrary::imageFolder()) return OutputLibrary::imageFolderName(*folder);
    return L("桌面");
}

// The edit menu: title, the slot it calls on the focused widget, the key with Ctrl.
struct EditCommand {
    const char* title;
    const char* slot;
    Qt::Key key;
};
constexpr EditCommand editCommands[] = {
    {"撤销输入", "undo", Qt::Key_Z}, {"剪切", "cut", Qt::Key_X},       {"复制", "copy", Qt::Key_C},
    {"粘贴", "paste", Qt::Key_V},    {"全选", "selectAll", Qt::Key_A},
};

// Sends an edit command to the focused widget of `window` (of the active window when null), or
// to the nearest of its parents, up to the window, that has a slot of that name.
void sendToFocus(QWidget* window, const char* slot) {
    QWidget* target = window ? window->focusWidget() : QApplication::focusWidget();
    if (!target) target = window;
    const QByteArray signature = QByteArray(slot) + "()";
    for (QWidget* w = target; w; w = w->parentWidget()) {
        if (w->metaObject()->indexOfMethod(signature) >= 0) {
            QMetaObject::invokeMethod(w, slot);
            return;
        }
        if (w->isWindow()) return;
    }
}

}  // namespace

Studio::Studio(QObject* parent)
    : QObject(parent),
      imageSaveLocation_(initialImageSaveLocation()),
      imageFolderNote_(OutputLibrary::imageFolderProblem()),
      activeID_(QUuid::createUuid()) {}

Studio::~Studio() = default;

// MARK: published state; every assignment of a preference stores it at once.

void Studio::setBusy(bool busy) {
    busy_ = busy;
    Q_EMIT busyChanged(busy_);
    // A capture has ended and let go of its buffers: the heap hands the freed pages back, and
    // the loader's tables of the back ends it may have loaded go.
    if (!busy_) QTimer::singleShot(0, this, [] { returnMemoryAtRest(true); });
}

void Studio::setOutputs(QList<OutputItem> outputs) {
    outputs_ = std::move(outputs);
    Q_EMIT outputsChanged();
}

void Studio::setSystemAudio(bool on) {
    systemAudio_ = on;
    QSettings().setValue(systemAudioKey(), on);
    Q_EMIT systemAudioChanged(on);
}

void Studio::setScreenshotExportPreset(ScreenshotExportPreset preset) {
    screenshotExportPreset_ = preset;
    QSettings().setValue(screenshotExportPresetKey(), preset.rawValue());
    Q_EMIT screenshotExportPresetChanged();
}

void Studio::setVideoQuality(VideoQuality quality) {
    videoQuality_ = quality;
    QSettings().setValue(videoQualityKey(), quality.rawValue());
    Q_EMIT videoQualityChanged();
}

void Studio::recordWork(const QString& path) {
    const std::optional<Error> failed = OutputLibrary::recordImage(path);
    if (!failed || storageWarning_) return;
    storageWarning_ = failed->description();
    Q_EMIT storageWarningChanged();
}

void Studio::setShortcutWarning(std::optional<QString> warning) {
    shortcutWarning_ = std::move(warning);
    Q_EMIT shortcutWarningChanged();
}

QWidget* Studio::home() const { return home_.get(); }

// MARK: launch, reopen, quit

void Studio::applicationDidFinishLaunching() {
    // The home window comes at the end: its artwork is decoded meanwhile.
    StoryIllustration::readAhead();
    // The application lives on in the tray when its windows are closed.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    {
        const QSettings settings;
        setSystemAudio(settings.value(systemAudioKey(), false).toBool());
        const QVariant shot = settings.value(screenshotExportPresetKey());
        if (shot.isValid() && shot.canConvert<QString>())
            if (auto preset = ScreenshotExportPreset::fromRawValue(shot.toString())) setScreenshotExportPreset(*preset);
        const QVariant video = settings.value(videoQualityKey());
        if (video.isValid() && video.canConvert<QString>())
            if (auto quality = VideoQuality::fromRawValue(video.toString())) setVideoQuality(*quality);
    }

    placeLeftOverRecordings();
    setOutputs(OutputLibrary::recent());

    tray_ = std::make_unique<QSystemTrayIcon>();
    // Panels are light or dark; the accent green reads on both.
    tray_->setIcon(BrandIcon::icon(18, palette::deskAccent));
    tray_->setToolTip(L("Pemblo"));
    trayMenu_ = std::make_unique<QMenu>();
    trayMenu_->setAccessibleName(L("Pemblo"));
    connect(trayMenu_.get(), &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(trayMenu_.get()); });
    tray_->setContextMenu(trayMenu_.get());
    // The open menu is the active window, and its items take no shortcuts: Ctrl+Q, shown
    // beside the quit item, is the menu's own.
    auto* quitKey = new QShortcut(QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Q)), trayMenu_.get());
    quitKey->setContext(Qt::WindowShortcut);
    connect(quitKey, &QShortcut::activated, this, &Studio::terminate);
    // A click opens the same menu as the context click.
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && trayMenu_ && !trayMenu_->isVisible())
            trayMenu_->popup(QCursor::pos());
    });
    tray_->show();

    installMainMenu();
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this, &Studio::commitDataRequest);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &Studio::finishRecordingNow);

    keys_ = std::make_unique<DesktopHotKeys>(hotKeyAction());
    const QStringList failed = keys_->registerKeys();
    if (!failed.isEmpty()) setShortcutWarning(composeShortcutWarning(failed));

    showHome();
    // The capture service gets ready for the first hot key once the start is over: after the
    // home window's first paint, so that it takes nothing from the start.
    if (home_ && home_->windowHandle())
        new AfterFirstPaint(home_->windowHandle(), [] { ScreenCapture::shared().prepareAhead(); });
    else
        ScreenCapture::shared().prepareAhead();
}

bool Studio::applicationShouldHandleReopen() {
    if (!busy_) showHome();
    return true;
}

Studio::TerminateReply Studio::applicationShouldTerminate() {
    if (busy_) {
        showBusyAlert();
        return TerminateReply::cancel;
    }
    return TerminateReply::now;
}

void Studio::terminate() {
    if (applicationShouldTerminate() == TerminateReply::now) QCoreApplication::quit();
}

void Studio::showBusyAlert() {
    QMessageBox alert;
    alert.setIcon(QMessageBox::Information);
    alert.setWindowTitle(L("Pemblo"));
    alert.setText(L("正在采集"));
    alert.setInformativeText(L("结束采集并保存后即可退出Pemblo。"));
    alert.addButton(L("继续"), QMessageBox::AcceptRole);
    alert.exec();
}

void Studio::commitDataRequest(QSessionManager& manager) {
    if (!busy_) return;
    if (manager.allowsInteraction()) {
        showBusyAlert();
        manager.release();
    }
    manager.cancel();
}

StudioHomeState Studio::homeState() const {
    StudioHomeState state;
    state.busy = busy_;
    state.systemAudio = systemAudio_;
    state.screenshotExportPreset = screenshotExportPreset_;
    state.videoQuality = videoQuality_;
    state.shortcutWarningText = shortcutWarningText();
    state.imageSaveLocation = imageSaveLocation_;
    state.imageFolderNote = imageFolderNote_;
    state.storageWarningText = storageWarning_.value_or(QString());
    state.outputs = outputs_;
    state.presentation = homePresentation_;
    return state;
}

StudioHomeActions Studio::homeActions() {
    StudioHomeActions actions;
    actions.begin = [this](CaptureMode mode) { begin(mode); };
    actions.openImage = [this] { openImage(); };
    actions.revealOutputs = [this] { revealOutputs(); };
    actions.revealRecentOutput = [this] { revealRecentOutput(); };
    actions.openOutput = [this](const QUrl& url) { openOutput(url); };
    actions.setImageFolder = [this](const std::optional<QString>& path) { setImageFolder(path); };
    actions.chooseImageFolder = [this] { chooseImageFolder(); };
    actions.setSystemAudio = [this](bool on) { setSystemAudio(on); };
    actions.setScreenshotExportPreset = [this](ScreenshotExportPreset preset) { setScreenshotExportPreset(preset); };
    actions.setVideoQuality = [this](VideoQuality quality) { setVideoQuality(quality); };
    return actions;
}

StudioHome* Studio::makeHomeView() {
    auto* view = new StudioHome(homeState(), homeActions());
    const auto publish = [this, view] { view->setState(homeState()); };
    connect(this, &Studio::busyChanged, view, publish);
    connect(this, &Studio::outputsChanged, view, publish);
    connect(this, &Studio::shortcutWarningChanged, view, publish);
    connect(this, &Studio::imageSaveLocationChanged, view, publish);
    connect(this, &Studio::storageWarningChanged, view, publish);
    connect(this, &Studio::homePresentationChanged, view, publish);
    connect(this, &Studio::systemAudioChanged, view, publish);
    connect(this, &Studio::screenshotExportPresetChanged, view, publish);
    connect(this, &Studio::videoQualityChanged, view, publish);
    return view;
}

void Studio::showHome() {
    if (!home_) {
        home_ = std::make_unique<HomeWindow>();
        attachMainMenu(home_.get());
        // With nothing left on the screen that shows text, the fonts' engines go too.
        connect(home_.get(), &HomeWindow::released, this, [this] {
            if (showsNothing()) releaseFontEngines();
        });
    }
    if (!home_->hasView()) {
        // The memory the window paints into is supplied while its view is being made.
        if (!home_->isVisible()) {
            home_->winId();
            BackingStoreMemory::prepare(*home_);
        }
        home_->setView(makeHomeView());
    }
    if (!home_->isVisible() || home_->isMinimized()) {
        ++homePresentation_;
        Q_EMIT homePresentationChanged(homePresentation_);
    }
    if (home_->isMinimized()) home_->setWindowState(home_->windowState() & ~Qt::WindowMinimized);
    home_->show();
    home_->raise();
    home_->activateWindow();
}

QAction* Studio::quitMenuItem(QObject* parent) {
    auto* item = new QAction(L("退出Pemblo"), parent);
    item->setShortcut(QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Q)));
    item->setIcon(Symbols::icon(QStringLiteral("power"), 16, QGuiApplication::palette().color(QPalette::WindowText)));
    item->setMenuRole(QAction::QuitRole);
    connect(item, &QAction::triggered, this, &Studio::terminate);
    return item;
}

void Studio::installMainMenu() {
    // Linux desktops have no global menu bar, so these menus only carry the items;
    // attachMainMenu gives each window its own copies whose shortcuts work there.
    applicationMenu_ = std::make_unique<QMenu>();
    applicationMenu_->addAction(quitMenuItem(applicationMenu_.get()));

    editMenu_ = std::make_unique<QMenu>(L("编辑"));
    for (const EditCommand& command : editCommands) {
        QAction* item = editMenu_->addAction(L(command.title));
        item->setShortcut(QKeySequence(QKeyCombination(Qt::ControlModifier, command.key)));
        const char* slot = command.slot;
        connect(item, &QAction::triggered, item, [slot] { sendToFocus(nullptr, slot); });
    }
}

void Studio::attachMainMenu(QWidget* window) {
    if (!window) return;
    // Window-bound copies: a shortcut is then only in force in its own window, so windows
    // never compete for Ctrl+Z and the others, and each command reaches that window's focus.
    QAction* quit = quitMenuItem(window);
    quit->setShortcutContext(Qt::WindowShortcut);
    window->addAction(quit);
    for (const EditCommand& command : editCommands) {
        auto* item = new QAction(L(command.title), window);
        item->setShortcut(QKeySequence(QKeyCombination(Qt::ControlModifier, command.key)));
        item->setShortcutContext(Qt::WindowShortcut);
        const char* slot = command.slot;
        QPointer<QWidget> target(window);
        connect(item, &QAction::triggered, window, [target, slot] {
            if (target) sendToFocus(target, slot);
        });
        window->addAction(item);
    }
}

// MARK: folder actions

void Studio::revealOutputs() {
    auto folder = OutputLibrary::imageFolder();
    if (folder) {
        if (!Workspace::open(QUrl::fromLocalFile(*folder))) showUnopenedAlert(*folder);
        return;
    }
    if (home_) home_->activateWindow();
    QMessageBox::warning(home_.get(), L("Pemblo"), folder.error().description());
}

void Studio::showUnopenedAlert(const QString& path) {
    QWidget* parent = home_ && home_->isVisible() ? home_.get() : nullptr;
    if (parent) parent->activateWindow();
    QMessageBox alert(QMessageBox::Warning, L("无法打开"), L("没有可以打开它的应用。"), QMessageBox::NoButton, parent);
    alert.setInformativeText(QDir::toNativeSeparators(path));
    alert.addButton(L("好"), QMessageBox::AcceptRole);
    alert.exec();
}

// MARK: hot keys

std::function<void(std::uint32_t)> Studio::hotKeyAction() {
    QPointer<Studio> weak(this);
    return [weak](std::uint32_t id) {
        // Answer the event at once; the command runs afterwards on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, id] {
                if (weak) weak->handleHotKey(id);
            },
            Qt::QueuedConnection);
    };
}

void Studio::handleHotKey(std::uint32_t id) {
    if (id == 0) {
        stop();
        return;
    }
    const auto modes = CaptureMode::allCases();
    if (id - 1 < modes.size()) begin(modes[id - 1]);
}

QString Studio::composeShortcutWarning(const QStringList& failedLabels) {
    return QString::fromUtf8("快捷键未注册（") + failedLabels.join(QString::fromUtf8("、")) +
           QString::fromUtf8("），请检查按键冲突，或用菜单栏入口。");
}

// MARK: status-bar menu

void Studio::menuNeedsUpdate(QMenu* menu) {
    if (!tray_ || !menu || menu != trayMenu_.get()) return;
    StatusMenuState state;
    state.busy = busy_;
    state.canStop = canStop();
    state.systemAudio = systemAudio_;
    state.screenshotExportPreset = screenshotExportPreset_;
    state.videoQuality = videoQuality_;
    state.outputs = outputs_;

    QPointer<Studio> self(this);
    auto call = [self](void (Studio::*f)()) {
        return [self, f] {
            if (self) (self.data()->*f)();
        };
    };
    auto callWith = [self](void (Studio::*f)(QAction*)) {
        return [self, f](QAction* sender) {
            if (self) (self.data()->*f)(sender);
        };
    };
    StatusMenuActions actions;
    actions.capture = callWith(&Studio::menuCapture);
    actions.stop = call(&Studio::menuStop);
    actions.toggleAudio = call(&Studio::menuToggleAudio);
    actions.screenshotQuality = callWith(&Studio::menuScreenshotQuality);
    actions.quality = callWith(&Studio::menuQuality);
    actions.openOutput = callWith(&Studio::menuOpenOutput);
    actions.revealOutputs = call(&Studio::menuRevealOutputs);
    actions.showHome = call(&Studio::showHome);
    actions.quitItem = [self](QObject* parent) -> QAction* {
        return self ? self->quitMenuItem(parent) : new QAction(parent);
    };
    StatusMenu::rebuild(*menu, state, actions);
}

void Studio::menuCapture(QAction* sender) {
    if (!sender) return;
    bool ok = false;
    const int position = sender->data().toInt(&ok);
    const auto modes = CaptureMode::allCases();
    if (ok && position >= 0 && position < static_cast<int>(modes.size()))
        begin(modes[static_cast<std::size_t>(position)]);
}

void Studio::menuStop() { stop(); }

void Studio::menuToggleAudio() { setSystemAudio(!systemAudio_); }

void Studio::menuScreenshotQuality(QAction* sender) {
    if (busy_ || !sender || sender->data().typeId() != QMetaType::QString) return;
    if (auto preset = ScreenshotExportPreset::fromRawValue(sender->data().toString()))
        setScreenshotExportPreset(*preset);
}

void Studio::menuQuality(QAction* sender) {
    if (busy_ || !sender || sender->data().typeId() != QMetaType::QString) return;
    if (auto quality = VideoQuality::fromRawValue(sender->data().toString())) setVideoQuality(*quality);
}

void Studio::menuRevealOutputs() { revealOutputs(); }

void Studio::menuOpenOutput(QAction* sender) {
    if (!sender || sender->data().typeId() != QMetaType::QUrl) return;
    const QUrl url = sender->data().toUrl();
    // Only what is still a work of ours: the file may have been swapped for a link meanwhile.
    if (url.isLocalFile() && OutputLibrary::item(url.toLocalFile()) && !Workspace::open(url))
        showUnopenedAlert(url.toLocalFile());
}

}  // namespace pemblo
