#pragma once
// The application object: it answers launch, reopen and quit, owns the tray icon, the hot
// keys, the home window and, while a capture runs, everything that capture needs, and is the
// observable model of the home window. Main thread only.

#include "main/capture/CaptureMode.h"
#include "main/capture/RegionAction.h"
#include "main/library/OutputItem.h"
#include "main/library/ScreenshotExportPreset.h"
#include "main/library/VideoQuality.h"
#include "platform/core/Error.h"
#include "platform/core/Expected.h"

#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QImage;
class QMenu;
class QScreen;
class QSessionManager;
class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace pemblo {

class CaptureArea;
class DesktopHotKeys;
class DrawingSurface;
class HomeWindow;
class StudioHome;
struct StudioHomeActions;
struct StudioHomeState;
class LongCaptureOutput;
class LongPanelModel;
struct AudioGap;
class MarkDocument;
class RecordingPanelModel;
class RecordingWriter;
struct RecordingCut;
class ScreenStream;
class SelectionController;

class Studio : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY busyChanged)
    Q_PROPERTY(QList<pemblo::OutputItem> outputs READ outputs WRITE setOutputs NOTIFY outputsChanged)
    Q_PROPERTY(qint64 homePresentation READ homePresentation NOTIFY homePresentationChanged)
    Q_PROPERTY(bool systemAudio READ systemAudio WRITE setSystemAudio NOTIFY systemAudioChanged)
    Q_PROPERTY(QString shortcutWarning READ shortcutWarningText NOTIFY shortcutWarningChanged)
    Q_PROPERTY(QString imageSaveLocation READ imageSaveLocation NOTIFY imageSaveLocationChanged)

public:
    // Preference keys.
    static QString systemAudioKey() { return QStringLiteral("systemAudio"); }
    static QString screenshotExportPresetKey() { return QStringLiteral("screenshotExportPreset"); }
    static QString videoQualityKey() { return QStringLiteral("videoQuality"); }

    enum class TerminateReply { cancel, now };

    // Sets every field to its initial value; reads no preference.
    explicit Studio(QObject* parent = nullptr);
    ~Studio() override;

    // Launch: preferences, recent works, tray icon and menu, main menu, hot keys, home window.
    void applicationDidFinishLaunching();
    // The application was started again: shows the home window unless busy. Always true.
    bool applicationShouldHandleReopen();
    // Refuses (with the "正在采集" alert) while busy.
    TerminateReply applicationShouldTerminate();
    // Quit command of the menus and Ctrl+Q: terminates when applicationShouldTerminate agrees.
    void terminate();
    // Creates the home window once, brings it forward and makes it active.
    void showHome();
    // A new quit item ("退出Pemblo", Ctrl+Q) that asks to terminate.
    QAction* quitMenuItem(QObject* parent);
    // Gives the window its own copies of the main menu's items (quit, the edit commands), in
    // force only while it is active. An edit command goes to the window's focused widget, or
    // the nearest of its parents with a slot of that name (undo, cut, copy, paste, selectAll).
    void attachMainMenu(QWidget* window);

    // Capture coordination: start a capture mode, stop the running capture.
    virtual void begin(CaptureMode mode);
    virtual void stop();
    // Tears down a capture that failed while it was being set up, then calls `done` on the
    // main thread. Never fails.
    void cleanupFailedCapture(const std::function<void()>& done = {});
    // Closes the floating windows of a capture: the elapsed-time timer, the control panel,
    // the region outline and the mark overlay.
    void closeControls();
    // The failure callback for the stream outputs of the capture `id`; may be called on any
    // thread, acts on the first report of the running capture only.
    std::function<void(const Error&)> streamFailureHandler(const QUuid& id);
    // The stream flows a chosen region starts; `done` runs on the main thread, with the error
    // when the start failed.
    using StartDone = std::function<void(std::optional<Error>)>;
    virtual void startScrolling(const CaptureArea& area, const QUuid& id, const StartDone& done);
    virtual void startRecording(const CaptureArea& area, const QUuid& id, bool marks, const StartDone& done);
    // Places a finished recording (the staged file at `path`). With `cut`, the recording was
    // cut short by a failed write, and the user is told how much of it was kept and where.
    virtual Expected<void> saveRecording(const QString& path, const RecordingCut* cut = nullptr);
    // What the user is told after saving a recording with stretches without system sound;
    // empty when there is nothing to tell.
    static QString soundGapText(const std::vector<AudioGap>& gaps);
    // The recording panel's mark toggle.
    void toggleMarking(RecordingPanelModel& model);
    // Where the recording panel goes below, above or beside `region` inside the screen's
    // `visible` frame (desktop coordinates); `marks` for the larger panel of a marked recording.
    static QRectF recordingPanelFrame(const QRectF& visible, const QRectF& region, bool marks);
    // Finishes a running recording at once and puts the movie into the works folder, without
    // asking: the application is about to end (a signal, the session's end, a lost display).
    void finishRecordingNow();
    // The application's event loop has ended: waits for the work still running on worker
    // threads (a save being written) and delivers its results, so that a save that completes
    // during quit is still recorded in the recent works.
    void finishBackgroundWork();
    // Places the staged recordings a run that ended without finishing left in the works folder.
    void placeLeftOverRecordings();
    // The hidden name of the file a recording with the token `id` is written into.
    static QString stagedRecordingName(const QUuid& id);
    // The scrolling panel's copy and cancel; both do nothing unless `id` is the running capture.
    void copyScrolling(const QUuid& id, const std::shared_ptr<LongPanelModel>& model);
    void cancelScrolling(const QUuid& id);
    // Where the scrolling panel goes beside `region` inside the screen's `visible` frame
    // (desktop coordinates).
    static QRectF scrollPanelFrame(const QRectF& visible, const QRectF& region);
    // The alert of a failed capture, shown modally after bringing the application forward.
    virtual void showCaptureAlert(const Error& error);
    // Opens the image folder in the file manager.
    virtual void revealOutputs();

    // Windows and folder actions.
    // Opens an editor window for the image, placed on the screen (the primary one when null).
    virtual void edit(const QImage& image, const QString& label, QScreen* screen);
    // Runs off the main thread before recognition; gives the image the text window shows.
    using PrepareImage = std::function<std::optional<QImage>()>;
    // Opens a text-recognition window for the image.
    virtual void reviewText(const QImage& image, QScreen* screen, PrepareImage prepare);
    // Asks for an image file and opens it in an editor window.
    virtual void openImage();
    // Forgets a closing editor or text window.
    void windowWillClose(QWidget* window);
    // No editor, text or home window is shown and no capture runs.
    bool showsNothing() const;
    // Stores the image-folder setting (none: the default folder; "library": the works folder).
    void setImageFolder(const std::optional<QString>& path);
    void chooseImageFolder();
    // Selects the newest work in the file manager, else opens the image folder.
    void revealRecentOutput();
    // Opens a recent work (a file or folder URL) with the desktop's application for it.
    void openOutput(const QUrl& url);
    // Tells the user in an alert that the desktop has nothing to open `path` with.
    virtual void showUnopenedAlert(const QString& path);

    // Status-bar menu: rebuilt from the current state each time it opens.
    void menuNeedsUpdate(QMenu* menu);
    void menuScreenshotQuality(QAction* sender);
    void menuCapture(QAction* sender);
    void menuStop();
    void menuToggleAudio();
    void menuQuality(QAction* sender);
    void menuRevealOutputs();
    void menuOpenOutput(QAction* sender);

    // The hot-key action: schedules begin/stop on the main thread; holds this weakly.
    std::function<void(std::uint32_t)> hotKeyAction();
    // "快捷键未注册（…），请检查按键冲突，或用菜单栏入口。" for the failed labels.
    static QString composeShortcutWarning(const QStringList& failedLabels);

    // Published state.
    bool busy() const { return busy_; }
    void setBusy(bool busy);
    const QList<OutputItem>& outputs() const { return outputs_; }
    void setOutputs(QList<OutputItem> outputs);
    qint64 homePresentation() const { return homePresentation_; }
    bool systemAudio() const { return systemAudio_; }
    void setSystemAudio(bool on);
    ScreenshotExportPreset screenshotExportPreset() const { return screenshotExportPreset_; }
    void setScreenshotExportPreset(ScreenshotExportPreset preset);
    VideoQuality videoQuality() const { return videoQuality_; }
    void setVideoQuality(VideoQuality quality);
    // Keeps the "⌃⌥n" labels; a view shows it through displayShortcut (Ctrl+Alt+n).
    const std::optional<QString>& shortcutWarning() const { return shortcutWarning_; }
    QString shortcutWarningText() const { return shortcutWarning_.value_or(QString()); }
    const QString& imageSaveLocation() const { return imageSaveLocation_; }
    // Why the stored image folder is passed over for the default; empty when it is used.
    const QString& imageFolderNote() const { return imageFolderNote_; }
    // Records a saved file in the recent works. When they cannot be stored, the home window's
    // warning row says so and why, once in a run of the application.
    void recordWork(const QString& path);
    const std::optional<QString>& storageWarning() const { return storageWarning_; }

    // The home view's snapshot of this state, and what its controls do.
    StudioHomeState homeState() const;
    StudioHomeActions homeActions();
    // A home view that follows this state from now on.
    StudioHome* makeHomeView();

    // Plain state read by the menus and the tests.
    QWidget* home() const;
    QSystemTrayIcon* tray() const { return tray_.get(); }
    QMenu* trayMenu() const { return trayMenu_.get(); }
    DesktopHotKeys* keys() const { return keys_.get(); }
    QMenu* applicationMenu() const { return applicationMenu_.get(); }
    QMenu* editMenu() const { return editMenu_.get(); }
    // A selection is open or a stream capture runs.
    bool canStop() const { return selection_ != nullptr || stream_ != nullptr; }
    SelectionController* selection() const { return selection_.get(); }
    ScreenStream* stream() const { return stream_.get(); }
    const QUuid& activeID() const { return activeID_; }
    const std::vector<std::unique_ptr<QWidget>>& editorWindows() const { return editorWindows_; }

Q_SIGNALS:
    // Emitted after every assignment, also of an equal value.
    void busyChanged(bool busy);
    void outputsChanged();
    void homePresentationChanged(qint64 value);
    void systemAudioChanged(bool on);
    void screenshotExportPresetChanged();
    void videoQualityChanged();
    void shortcutWarningChanged();
    void imageSaveLocationChanged();
    void storageWarningChanged();

protected:
    // The selection overlay of a new capture.
    virtual std::shared_ptr<SelectionController> makeSelection();
    // Asks where a finished movie goes (the save dialog); absent when cancelled.
    virtual Expected<std::optional<QString>> chooseMovieLocation(const QString& name);
    // Set by the stream flows once their stream exists (and by tests standing in for them).
    void setCaptureStream(std::shared_ptr<ScreenStream> stream, std::shared_ptr<LongCaptureOutput> longCapture,
                          std::shared_ptr<RecordingWriter> writer, std::optional<QString> stagedVideo);
    void setControls(std::unique_ptr<QWidget> controls, std::unique_ptr<QWidget> outline);

private:
    // Keeps an editor or text window with the others, gives it the main menu and brings it up.
    void present(std::unique_ptr<QWidget> window);
    void selectionFinished(const SelectionController* from, std::optional<CaptureArea> area, RegionAction action,
                           CaptureMode mode, bool wasKey);
    void runChosen(CaptureMode mode, const CaptureArea& area, RegionAction action, const QUuid& token);
    // The outline and the panel of a recording that is starting; the panel's model.
    std::shared_ptr<RecordingPanelModel> showRecordingWindows(const CaptureArea& area, bool marks,
                                                              const std::shared_ptr<MarkDocument>& document);
    // The stream runs: the mark overlay comes up and the panel counts the time.
    void recordingStarted(const std::shared_ptr<RecordingPanelModel>& model);
    void stillArrived(Expected<QImage> image, const CaptureArea& area, RegionAction action, const QUuid& token);
    void captureFailed(const Error& error, const QUuid& token);
    // stop(), remembering the failure of the running capture that made it stop.
    void stopWith(std::optional<Error> cause);
    void showPermissionAlert();
    void handleHotKey(std::uint32_t id);
    void setShortcutWarning(std::optional<QString> warning);
    void commitDataRequest(QSessionManager& manager);
    void installMainMenu();
    static void showBusyAlert();

    // Published.
    bool busy_ = false;
    QList<OutputItem> outputs_;
    qint64 homePresentation_ = 0;
    bool systemAudio_ = false;
    ScreenshotExportPreset screenshotExportPreset_ = ScreenshotExportPreset::original;
    VideoQuality videoQuality_ = VideoQuality::original;
    std::optional<QString> shortcutWarning_;
    QString imageSaveLocation_;
    QString imageFolderNote_;
    std::optional<QString> storageWarning_;

    // Plain.
    std::unique_ptr<HomeWindow> home_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<DesktopHotKeys> keys_;
    std::shared_ptr<SelectionController> selection_;
    std::shared_ptr<ScreenStream> stream_;
    QUuid activeID_;
    std::shared_ptr<RecordingWriter> writer_;
    std::shared_ptr<LongCaptureOutput> longCapture_;
    std::unique_ptr<QWidget> controls_;
    std::unique_ptr<QWidget> captureOutline_;
    std::unique_ptr<QWidget> annotationPanel_;
    DrawingSurface* annotationView_ = nullptr;  // lives in annotationPanel_
    std::unique_ptr<QTimer> recordingTimer_;
    std::optional<QString> stagedVideo_;
    std::vector<std::unique_ptr<QWidget>> editorWindows_;

    // The tray icon's menu (the icon does not own it) and the main menu: the application
    // menu and the edit menu.
    std::unique_ptr<QMenu> trayMenu_;
    std::unique_ptr<QMenu> applicationMenu_;
    std::unique_ptr<QMenu> editMenu_;
};

}  // namespace pemblo
