/*
 * Builds the editor and text windows around an image, keeps them until they close, and handles the
 * choice of image folder and the opening of saved works. Both kinds of window go through present,
 * which stores them in editorWindows_ before showing them; an accepted close leads back to
 * windowWillClose, which takes them out and deletes them later. An opened file is decoded on a
 * worker and reaches edit through a queued call on the main thread, and the text window is opened
 * from an editor with the picture and its mosaics. Callbacks hold Studio and the windows through
 * guarded pointers, because they can run after either has gone.
 */
#include "main/shell/Studio.h"

#include "main/common/Localization.h"
#include "main/common/MainThread.h"
#include "main/editor/ImageFile.h"
#include "main/editor/ScreenshotEditor.h"
#include "main/editor/ScreenshotEditorLayout.h"
#include "main/home/HomeWindow.h"
#include "main/library/OutputLibrary.h"
#include "main/marks/AnnotateImage.h"
#include "main/marks/DrawingSurface.h"
#include "main/marks/MarkDocument.h"
#include "main/text/TextRecognitionView.h"
#include "platform/capture/ScreenCapture.h"
#include "platform/core/FreeMemory.h"
#include "platform/core/WorkPool.h"
#include "platform/desktop/Workspace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace pemblo {

namespace {

// A window of the shell that tells it when it closes.
class ShellWindow final : public QWidget {
public:
    // The callback receives the window itself, so its receiver can find it among the windows it
    // owns.
    explicit ShellWindow(std::function<void(QWidget*)> closing) : closing_(std::move(closing)) {}

protected:
    // The base class handles the event first, because it may be refused; only an accepted close is
    // reported, so a window that stays open is not dropped.
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (event->isAccepted() && closing_) closing_(this);
    }

private:
    std::function<void(QWidget*)> closing_;
};

// What the window manager adds around a window's content: read from one of our windows that
// is on screen, else a typical title bar.
QMargins frameMargins() {
    // Windows whose frame equals their content are passed over, as they show no decoration to
    // measure. A frame starting at (100, 100) around content at (101, 124) gives 1 on the left and
    // 24 on top.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !w->isWindow() || w->windowType() != Qt::Window) continue;
        const QRect frame = w->frameGeometry(), content = w->geometry();
        if (frame == content) continue;
        return QMargins(content.left() - frame.left(), content.top() - frame.top(), frame.right() - content.right(),
                        frame.bottom() - content.bottom());
    }
    return QMargins(1, 24, 1, 1);
}

// Why a folder setting cannot be used, or nothing when it resolves.
std::optional<QString> unusableFolder(const std::optional<QString>& path) {
    // No path stands for the desktop, which is usable if the system names a location for it.
    if (!path) {
        if (QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).isEmpty()) return L("找不到桌面文件夹。");
        return std::nullopt;
    }
    // This word is a setting for the works folder, not a path, so it is tested before the path
    // checks below.
    if (*path == QLatin1String("library")) {
        auto works = OutputLibrary::folder();
        if (!works) return works.error().description();
        return std::nullopt;
    }
    const QFileInfo info(*path);
    // A relative path is refused even if it exists, since what it means depends on the working
    // directory.
    if (path->isEmpty() || !info.isAbsolute() || !info.isDir()) return L("所选位置不是一个现有的文件夹。");
    return std::nullopt;
}

}  // namespace

// MARK: editor windows

void Studio::edit(const QImage& image, const QString& label, QScreen* screen) {
    // Without a given screen the primary one is used, and without any screen a nominal area of
    // 1000 × 720.
    QScreen* target = screen ? screen : QGuiApplication::primaryScreen();
    const QRect area = target ? target->availableGeometry() : QRect(0, 0, 1000, 720);
    // Leaves 20 free on each side, and the room for the content also loses the frame. A 1920 ×
    // 1080 area gives 1880 × 1040, and with margins of 1, 24, 1 and 1 a room of 1878 × 1015.
    const QRect shrunk = area.adjusted(20, 20, -20, -20);
    const QRect room = shrunk - frameMargins();
    const double backingScale = target ? target->devicePixelRatio() : 1.0;
    const ScreenshotEditorLayout layout(QSizeF(image.width(), image.height()), backingScale,
                                        QSizeF(room.width(), room.height()));

    QPointer<Studio> weak(this);
    auto window = std::make_unique<ShellWindow>([weak](QWidget* closing) {
        if (weak) weak->windowWillClose(closing);
    });
    window->setWindowTitle(label + QStringLiteral(" · ") + L("标注"));
    // Studio owns the window through a unique_ptr, so Qt must not delete it on close as well.
    window->setAttribute(Qt::WA_DeleteOnClose, false);

    auto* document = new MarkDocument(layout.imageSize(), window.get());
    auto* surface = new DrawingSurface(*document, image);
    QPointer<DrawingSurface> weakSurface(surface);
    // The document is a child of the window and may notify after the surface has gone, so the
    // surface is guarded.
    document->onChange = [weakSurface] {
        if (DrawingSurface* s = weakSurface.data()) s->update();
    };

    QPointer<QWidget> weakWindow(window.get());
    QPointer<QScreen> origin(target);
    // Only the mosaics are drawn into the picture that is read, so covered text stays unread while
    // other marks do not disturb the recognition. Without mosaics the preparation stays empty and
    // the picture is passed on as it is.
    auto extractText = [weak, weakWindow, weakSurface, image, origin] {
        DrawingSurface* s = weakSurface.data();
        if (!s) return;
        // Commits text being typed before the marks are collected.
        s->commitText();
        const std::vector<Mark> mosaics = nonEmptyMosaics(s->document().renderedMarks());
        PrepareImage prepare;
        if (!mosaics.empty()) {
            const QSizeF size = s->document().visibleSize();
            // The marks and the size are copied, so the drawing can happen later and is not
            // affected by further edits.
            prepare = [image, mosaics, size] { return annotateImage(image, mosaics, size, true); };
        }
        Studio* studio = weak.data();
        if (!studio) return;
        QWidget* w = weakWindow.data();
        // The window may have been moved to another screen since it opened; its present screen is
        // preferred, and the one it was made for is the fallback.
        QScreen* on = w && w->isVisible() && w->screen() ? w->screen() : origin.data();
        studio->reviewText(image, on, prepare);
    };
    // A save can finish after Studio has gone. The work is then still recorded in the library, and
    // only the refresh of the shown outputs is left out.
    auto saved = [weak](const QString& path) {
        Studio* studio = weak.data();
        if (!studio) {
            OutputLibrary::recordImage(path);
            return;
        }
        studio->recordWork(path);
        studio->setOutputs(OutputLibrary::recent());
    };

    auto* editor = new ScreenshotEditor(image, surface, label, screenshotExportPreset_, extractText, saved);
    auto* content = new QVBoxLayout(window.get());
    content->setContentsMargins(0, 0, 0, 0);
    content->addWidget(editor);

    // The header's controls keep their natural widths: where they need more than the layout's
    // width, the window is that much wider, as far as the screen has room.
    const int header = std::min(editor->minimumSizeHint().width(), std::max(room.width(), 1));
    // Sizes are rounded up so that a fractional layout loses no pixel. A layout minimum of 640
    // with a header that needs 900 gives 900.
    const QSize minimum(std::max(static_cast<int>(std::ceil(layout.minimumContentSize().width())), header),
                        static_cast<int>(std::ceil(layout.minimumContentSize().height())));
    // The width follows the raised minimum, so the window does not open narrower than its header.
    const QSize contentSize(std::max(static_cast<int>(std::ceil(layout.contentSize().width())), minimum.width()),
                            static_cast<int>(std::ceil(layout.contentSize().height())));
    window->setMinimumSize(minimum);
    window->resize(contentSize);
    const QMargins margins = frameMargins();
    const QSize frame = contentSize.grownBy(margins);
    const QPointF centre = QRectF(shrunk).center();
    // Qt's move places the frame's corner, so the frame is what gets centred. Content of 900 × 600
    // with margins of 1, 24, 1 and 1 makes a frame of 902 × 625, which on a 1920 × 1080 screen
    // goes to (509, 228).
    window->move(static_cast<int>(std::lround(centre.x() - frame.width() * 0.5)),
                 static_cast<int>(std::lround(centre.y() - frame.height() * 0.5)));
    if (target) window->setScreen(target);
    present(std::move(window));
}

void Studio::openImage() {
    QFileDialog dialog(nullptr, L("打开图片"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The filter is made from the formats Qt can read in this installation, so it varies with the
    // image plugins present.
    QStringList patterns;
    for (const QByteArray& suffix : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(suffix);
    dialog.setNameFilters({L("图片") + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'),
                           L("所有文件") + QStringLiteral(" (*)")});
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return;
    const QString& path = chosen.front();

    // Large files decode on a worker thread; the window opens when the image is ready.
    QPointer<Studio> weak(this);
    workPool()->start([weak, path] {
        // The result is shared so that the queued call can carry it to the main thread; an empty
        // value means the file could not be read.
        auto image = std::make_shared<std::optional<QImage>>(ImageFile::read(path));
        QMetaObject::invokeMethod(
            qApp,
            [weak, path, image] {
                Studio* studio = weak.data();
                if (!studio) return;
                if (!*image) {
                    QMessageBox::warning(nullptr, L("Pemblo"), L("无法读取图片"));
                    return;
                }
                studio->edit(**image, ImageFile::label(path), nullptr);
            },
            Qt::QueuedConnection);
    });
}

// Takes the window out of the list at once but deletes it later, since this call comes from its
// own closeEvent.
void Studio::windowWillClose(QWidget* window) {
    // The window is still in its close handling: it goes once that has returned.
    for (auto it = editorWindows_.begin(); it != editorWindows_.end();) {
        if (it->get() == window) {
            // Released before the erase, because erasing an owning pointer would delete the window
            // on the spot.
            QWidget* gone = it->release();
            // Its picture may be the capture service's: once the window and its views are gone,
            // the service lets go of it.
            connect(gone, &QObject::destroyed, this, [this] {
                onMainThread([weak = QPointer<Studio>(this)] {
                    ScreenCapture::shared().releaseIdleMemory();
                    // With no window left on the screen, the fonts' engines and pages too.
                    const Studio* studio = weak.data();
                    // The argument is false only when Studio still exists and shows nothing; with
                    // Studio gone it is true.
                    returnMemoryAtRest(!(studio && studio->showsNothing()));
                });
            });
            gone->deleteLater();
            it = editorWindows_.erase(it);
        } else {
            ++it;
        }
    }
}

// Text windows count as well, since they are kept in the same list. windowWillClose erases a
// window before deleting it, so the last one to close is no longer counted here.
bool Studio::showsNothing() const { return editorWindows_.empty() && !busy_ && !(home_ && home_->isVisible()); }

// MARK: folder actions

void Studio::setImageFolder(const std::optional<QString>& path) {
    // A folder that cannot be used is not stored; the user learns why.
    if (const std::optional<QString> reason = unusableFolder(path)) {
        QMessageBox::warning(nullptr, L("无法使用这个位置"), *reason);
        return;
    }
    OutputLibrary::setImageFolder(path);
    // Read back after the setting is stored, so the note describes the folder now in force.
    imageFolderNote_ = OutputLibrary::imageFolderProblem();
    // The shown name changes, and the signal is sent, only when the stored setting resolves to a
    // folder.
    if (auto folder = OutputLibrary::imageFolder()) {
        imageSaveLocation_ = OutputLibrary::imageFolderName(*folder);
        Q_EMIT imageSaveLocationChanged();
    }
}

// Unlike openImage, this does not block: the dialog is shown, deletes itself when closed, and
// delivers the choice through a signal. Cancelling leaves the setting alone.
void Studio::chooseImageFolder() {
    auto current = OutputLibrary::imageFolder();
    auto* panel = new QFileDialog(nullptr, L("选择图片保存位置"), current ? *current : QString());
    panel->setObjectName(QStringLiteral("chooseImageFolder"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setLabelText(QFileDialog::Accept, L("选择"));
    QPointer<Studio> weak(this);
    // The path is cleaned of doubled separators and dot segments before it is checked and stored.
    connect(panel, &QFileDialog::fileSelected, this, [weak](const QString& chosen) {
        if (Studio* studio = weak.data(); studio && !chosen.isEmpty()) studio->setImageFolder(QDir::cleanPath(chosen));
    });
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void Studio::revealRecentOutput() {
    const QList<OutputItem> items = OutputLibrary::recent();
    // With no works yet there is nothing to select, so the general reveal action is used instead.
    if (items.isEmpty()) {
        revealOutputs();
        return;
    }
    if (!Workspace::activateFileViewerSelecting({items.front().url})) showUnopenedAlert(items.front().path());
}

void Studio::openOutput(const QUrl& url) {
    // Only an image or movie file the library could have written; a file that has gone is
    // left to the desktop to report.
    const QString path = url.toLocalFile();
    // An address that is not local, or an existing file the library does not recognise, is ignored
    // without an alert.
    if (!url.isLocalFile() || (QFileInfo::exists(path) && !OutputLibrary::item(path))) return;
    if (!Workspace::open(url)) showUnopenedAlert(path);
}

// MARK: text windows

void Studio::reviewText(const QImage& image, QScreen* screen, PrepareImage prepare) {
    QScreen* placement = screen ? screen : QGuiApplication::primaryScreen();
    // The size follows the screen's available area; without a screen the view chooses one by
    // itself.
    const QSize size = TextRecognitionView::windowSize(placement ? std::optional(placement->availableGeometry().size())
                                                                 : std::nullopt);

    QPointer<Studio> weak(this);
    auto window = std::make_unique<ShellWindow>([weak](QWidget* closing) {
        if (weak) weak->windowWillClose(closing);
    });
    // With the customize hint only the listed parts are asked for: a title, a close button and a
    // maximize button, but no minimize button.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowMaximizeButtonHint);
    window->setWindowTitle(L("提取文字"));
    window->setObjectName(QStringLiteral("textWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    QPointer<QWidget> weakWindow(window.get());
    // The view closes its window through a guarded pointer, which takes the same path through
    // windowWillClose as the title bar's button.
    auto* view = new TextRecognitionView(
        image,
        [weakWindow] {
            if (weakWindow) weakWindow->close();
        },
        std::move(prepare), window.get());
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    window->setMinimumSize(540, 350);
    window->resize(size);

    // Centred on the given screen's visible frame, else on the primary screen's.
    if (placement) {
        // The frame is included, as in edit, so that the whole window is centred and not just its
        // content.
        const QSize frame = size.grownBy(frameMargins());
        const QPointF centre = QRectF(placement->availableGeometry()).center();
        window->move(static_cast<int>(std::lround(centre.x() - frame.width() * 0.5)),
                     static_cast<int>(std::lround(centre.y() - frame.height() * 0.5)));
        window->setScreen(placement);
    }
    present(std::move(window));
}

// Takes over the ownership. The plain pointer is taken before the move empties the argument, and
// the window is in the list before it is shown, so a close finds it there and showsNothing counts
// it.
void Studio::present(std::unique_ptr<QWidget> window) {
    attachMainMenu(window.get());
    QWidget* shown = window.get();
    editorWindows_.push_back(std::move(window));
    shown->show();
    shown->raise();
    shown->activateWindow();
}

}  // namespace pemblo
