/*
 * Builds the editor's rows and turns its copy and save actions into background jobs. The widgets
 * show a small shared state (message_, saving_, savedImage_, options_): code changes those fields
 * first, and refresh then writes them to the footer and the save buttons. A copy or a save ends
 * any text entry, takes copies of the image and marks on the main thread, renders and encodes on a
 * worker, and returns through copyFinished or saveFinished. Save-as adds a sheet, and possibly a
 * popover that must close first, before it joins quick save in saveImage.
 */
#include "main/editor/ScreenshotEditor.h"

#include "main/common/CaptureFailure.h"
#include "main/common/Localization.h"
#include "main/common/ShortcutText.h"
#include "main/editor/EditorButtonStyles.h"
#include "main/editor/EditorScrollView.h"
#include "main/editor/MarkChoiceControl.h"
#include "main/editor/MarkToolbar.h"
#include "main/editor/ScreenshotEditorLayout.h"
#include "main/library/QualityRowStyle.h"
#include "main/marks/AnnotateImage.h"
#include "main/marks/DrawingSurface.h"
#include "main/style/ElidedLabel.h"
#include "main/style/LensSurface.h"
#include "main/style/OrvaneBackdrop.h"
#include "main/style/Palette.h"
#include "main/style/Shapes.h"
#include "main/style/WidgetStyle.h"
#include "platform/core/WorkPool.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/desktop/Workspace.h"
#include "platform/symbols/Symbols.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <future>
#include <memory>

namespace pemblo {

namespace {

// Shared by copying and saving, for the case where annotateImage returns no image.
QString renderFailure() { return L("无法生成标注图片。"); }

// Runs `work` on a worker thread and then `done` with its result on the main thread. The
// application object carries the result back, so it arrives whether or not the window that
// asked still exists.
template <class Result>
void runInBackground(std::function<Result()> work, std::function<void(Result)> done) {
    // The worker lambda is mutable so that it can move `done` onward. The result sits behind a
    // shared pointer because the queued lambda is const and could not move from a result it held
    // directly. `work` runs off the main thread, so it must not touch widgets; `done` may, once it
    // has checked that they still exist.
    workPool()->start([work = std::move(work), done = std::move(done)]() mutable {
        auto result = std::make_shared<Result>(work());
        QMetaObject::invokeMethod(
            qApp, [done = std::move(done), result] { done(std::move(*result)); }, Qt::QueuedConnection);
    });
}

// The header's backdrop behind the toolbar card and the buttons.
class Header final : public QWidget {
public:
    explicit Header(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        // The backdrop is rendered again only when the size in device pixels changes. A header of
        // 1050 by 68 points at a ratio of 2 needs an image of 2100 by 136, so resizing the window
        // and moving it to a screen with another ratio both renew the cache, while ordinary
        // repaints reuse it.
        if (cache_.size() != size() * devicePixelRatioF())
            cache_ = OrvaneBackdrop::render(size(), false, devicePixelRatioF());
        QPainter painter(this);
        painter.drawImage(QRectF(rect()), cache_);
    }

private:
    QImage cache_;
};

// The save buttons' plate: dark green glass with corners of 11, without glare.
class SaveGroup final : public QFrame {
public:
    explicit SaveGroup(QWidget* parent) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        LensSurface::Look look;
        look.tone = GlassTone::accent;
        look.radius = 11;
        look.solid = LensSurface::solidFor(this);
        // The clip has the same radius as the look, so nothing the glass paints can spill past the
        // rounded corners. It has to be set before the paint call.
        painter.setClipPath(continuousRoundedRect(QRectF(rect()), 11));
        LensSurface::paint(painter, QRectF(rect()), look);
    }
};

}  // namespace

// Stores its arguments and then builds the rows from top to bottom. The order matters: buildHeader
// reads the document through surface_, buildFooter reads the size of image_, and refresh comes
// last because it uses status_, reveal_, saveGroup_ and optionsButton_, which exist only after
// both have run. The surface must not be null.
ScreenshotEditor::ScreenshotEditor(QImage image, DrawingSurface* surface, QString label, ScreenshotExportPreset preset,
                                   std::function<void()> extractText, std::function<void(const QString&)> saved,
                                   EditorOutputs outputs, QWidget* parent)
    : QWidget(parent),
      image_(std::move(image)),
      surface_(surface),
      label_(std::move(label)),
      preset_(preset),
      extractText_(std::move(extractText)),
      saved_(std::move(saved)),
      outputs_(std::move(outputs)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    // The canvas takes the height the other rows leave.
    canvas_ = new EditorScrollView(surface_, this);
    column->addWidget(canvas_, 1);
    column->addWidget(buildDivider());
    column->addWidget(buildFooter());
    installShortcuts();
    refresh();
}

QWidget* ScreenshotEditor::buildHeader() {
    // Header: the toolbar card, a gap, the copy button and the save group.
    auto* header = new Header(this);
    header->setFixedHeight(static_cast<int>(ScreenshotEditorLayout::toolbarHeight));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(11, 0, 11, 0);
    headerRow->setSpacing(14);
    toolbarCard_ = new QFrame(header);
    toolbarCard_->setObjectName(QStringLiteral("editorToolbarCard"));
    toolbarCard_->setStyleSheet(
        QStringLiteral("#editorToolbarCard { background: rgba(255,255,255,0.42); border-radius: 13px; }"));
    auto* cardLayout = new QHBoxLayout(toolbarCard_);
    cardLayout->setContentsMargins(5, 5, 5, 5);
    cardLayout->addWidget(new MarkToolbar(surface_->document(), toolbarCard_));
    headerRow->addWidget(toolbarCard_, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* copy = new CopyImageButton(L("复制"), header);
    copy->setObjectName(QStringLiteral("editorCopy"));
    copy->setFixedSize(54, 34);
    // Clicking does not move the keyboard focus, so a text being typed is not ended by a focus
    // change here; copyImage ends it explicitly with commitText. The other header buttons follow
    // the same rule.
    copy->setFocusPolicy(Qt::NoFocus);
    copy->setToolTip(L("复制"));
    connect(copy, &QAbstractButton::clicked, this, &ScreenshotEditor::copyImage);
    buttons->addWidget(copy);
    buttons->addWidget(buildSaveGroup(header));
    headerRow->addLayout(buttons);
    headerRow->setAlignment(buttons, Qt::AlignVCenter);
    return header;
}

// The quick-save button and the options chevron on one plate.
QWidget* ScreenshotEditor::buildSaveGroup(QWidget* parent) {
    saveGroup_ = new SaveGroup(parent);
    saveGroup_->setObjectName(QStringLiteral("editorSaveGroup"));
    saveGroup_->setFixedHeight(34);
    saveGroup_->setStyleSheet(
        QStringLiteral("#editorSaveGroup QPushButton { color: white; border: none; background: transparent; }"
                       "#editorSaveGroup QPushButton:pressed { background: rgba(255,255,255,0.14); }"));
    auto* group = new QHBoxLayout(saveGroup_);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(0);
    auto* quick = new QPushButton(L("保存图片"), saveGroup_);
    quick->setObjectName(QStringLiteral("editorQuickSave"));
    quick->setAccessibleName(L("保存图片"));
    quick->setFont(systemFont(13, QFont::DemiBold));
    quick->setFixedHeight(34);
    quick->setFocusPolicy(Qt::NoFocus);
    quick->setIcon(Symbols::icon(QStringLiteral("arrow.down.to.line"), 14, Qt::white));
    quick->setIconSize(QSize(14, 14));
    quick->setStyleSheet(QStringLiteral("padding: 0 11px;"));
    connect(quick, &QPushButton::clicked, this, &ScreenshotEditor::quickSave);
    auto* separator = new QFrame(saveGroup_);
    separator->setFixedSize(1, 17);
    separator->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.3);"));
    // Created without an icon. refresh draws the chevron and the pressed look, since both depend
    // on whether the popover is open.
    optionsButton_ = new QPushButton(saveGroup_);
    optionsButton_->setObjectName(QStringLiteral("editorSaveOptions"));
    optionsButton_->setAccessibleName(L("保存选项"));
    optionsButton_->setToolTip(L("保存选项"));
    optionsButton_->setFixedSize(28, 34);
    optionsButton_->setFocusPolicy(Qt::NoFocus);
    connect(optionsButton_, &QPushButton::clicked, this, &ScreenshotEditor::toggleSaveOptions);
    group->addWidget(quick);
    group->addWidget(separator, 0, Qt::AlignVCenter);
    group->addWidget(optionsButton_);
    return saveGroup_;
}

QWidget* ScreenshotEditor::buildDivider() {
    auto* divider = new QFrame(this);
    divider->setFixedHeight(static_cast<int>(ScreenshotEditorLayout::dividerHeight));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(0,0,0,0.12);"));
    return divider;
}

QWidget* ScreenshotEditor::buildFooter() {
    // Footer: size, status, reveal, extract text.
    auto* footer = new QWidget(this);
    footer->setFixedHeight(static_cast<int>(ScreenshotEditorLayout::footerHeight));
    footer->setFont(systemFont(11));
    footer->setForegroundRole(QPalette::PlaceholderText);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(14, 0, 14, 0);
    QFont digits = systemFont(11);
    // Shows the pixel size of the image itself, for example 2880 × 1800 px, whatever the zoom or
    // the size of the canvas. It is written once, because image_ does not change after
    // construction.
    auto* size = new QLabel(QStringLiteral("%1 × %2 px").arg(image_.width()).arg(image_.height()), footer);
    size->setObjectName(QStringLiteral("editorImageSize"));
    size->setFont(digits);
    footerRow->addWidget(size);
    footerRow->addStretch(1);
    // The status asks for its whole width; the spacer before it gives way first.
    status_ = new ElidedLabel(Qt::ElideMiddle, footer);
    status_->setObjectName(QStringLiteral("editorStatus"));
    status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    footerRow->addWidget(status_);
    // Starts out like any other button; refresh hides it whenever savedImage_ is empty, so it is
    // offered only while there is a saved file to point to.
    reveal_ = new QPushButton(L("在访达中显示"), footer);
    reveal_->setObjectName(QStringLiteral("editorReveal"));
    reveal_->setFlat(true);
    reveal_->setFocusPolicy(Qt::NoFocus);
    reveal_->setStyleSheet(
        QStringLiteral("QPushButton { border: none; color: %1; }").arg(cssColor(palette::deskAccent)));
    connect(reveal_, &QPushButton::clicked, this, &ScreenshotEditor::revealSavedImage);
    footerRow->addWidget(reveal_);
    auto* extract = new ExtractTextButton(L("提取文字"), QStringLiteral("text.viewfinder"), footer);
    extract->setObjectName(QStringLiteral("editorExtractText"));
    extract->setToolTip(L("提取文字"));
    extract->setFont(systemFont(11, QFont::DemiBold));
    extract->setFixedHeight(21);
    extract->setFocusPolicy(Qt::NoFocus);
    connect(extract, &QAbstractButton::clicked, this, [this] {
        // The callback is optional; calling an empty std::function would throw, so the click does
        // nothing without one.
        if (extractText_) extractText_();
    });
    footerRow->addWidget(extract);
    return footer;
}

void ScreenshotEditor::installShortcuts() {
    // The window's own: active while it is the active window.
    const auto shortcut = [this](const QKeySequence& keys, void (ScreenshotEditor::*action)()) {
        auto* item = new QAction(this);
        item->setShortcut(keys);
        item->setShortcutContext(Qt::WindowShortcut);
        connect(item, &QAction::triggered, this, action);
        addAction(item);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), &ScreenshotEditor::copyImage);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_S), &ScreenshotEditor::quickSave);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), &ScreenshotEditor::openSaveAs);
}

ScreenshotEditor::~ScreenshotEditor() = default;

// Brings the widgets in line with the state and changes none of that state itself, so it can be
// called at any time after construction. Whoever changes saving_, savedImage_ or options_ must
// call it afterwards, directly or through setMessage. An empty message shows the hint about
// dragging marks.
void ScreenshotEditor::refresh() {
    const QString shown = message_.isEmpty() ? L("完成后可直接拖动标记或控制点") : message_;
    status_->setFullText(shown);
    status_->setToolTip(shown);
    reveal_->setVisible(savedImage_.has_value());
    saveGroup_->setEnabled(!saving_);
    // The installed effect itself records whether the plate is dimmed, so repeated refreshes
    // during one save do not create new effects. The widget owns its effect, and setting a null
    // one deletes it.
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(saveGroup_->graphicsEffect());
    if (saving_ && !dim) {
        dim = new QGraphicsOpacityEffect(saveGroup_);
        dim->setOpacity(0.55);
        saveGroup_->setGraphicsEffect(dim);
    } else if (!saving_ && dim) {
        saveGroup_->setGraphicsEffect(nullptr);
    }
    const bool open = options_ != nullptr;
    // The chevron turns upside down while the popover is open.
    QImage chevron = Symbols::image(QStringLiteral("chevron.down"), 10, Qt::white, devicePixelRatioF());
    if (open) chevron = chevron.transformed(QTransform().rotate(180));
    optionsButton_->setIcon(QIcon(QPixmap::fromImage(chevron)));
    optionsButton_->setStyleSheet(open ? QStringLiteral("background: rgba(255,255,255,0.14);") : QString());
}

// Also the usual way to publish other changes: callers set saving_ or savedImage_ before this call
// so that a single refresh shows everything together.
void ScreenshotEditor::setMessage(const QString& message) {
    message_ = message;
    refresh();
}

// The message goes into the footer as well, where it stays after the alert is dismissed. An alert
// still open is closed first, so failures do not pile up. The box deletes itself on close and
// alert_ then becomes null; open() returns at once instead of blocking the caller.
void ScreenshotEditor::showFailure(const QString& message) {
    setMessage(message);
    if (alert_) alert_->close();
    auto* alert = new QMessageBox(QMessageBox::Warning, L("无法导出"), message, QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("editorAlert"));
    alert->addButton(L("好"), QMessageBox::RejectRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert_ = alert;
    alert->open();
}

void ScreenshotEditor::copyImage() {
    // Text still being typed must become part of the document before the marks are copied, or it
    // would be missing from the image.
    surface_->commitText();
    const std::vector<Mark> marks = surface_->document().marks();
    const QSizeF canvasSize = surface_->document().visibleSize();
    // The worker gets its own copies, so marks edited after this point do not affect the copy, and
    // the job can finish after the editor is gone. Copying a QImage only shares its pixels until
    // one side writes to them.
    const QImage image = image_;
    const EditorOutputs::Encode encode = outputs_.encode;
    // The pasteboard holds the image at once; its PNG is made on a worker thread and handed
    // to a client that pastes as soon as it is ready.
    auto promise = std::make_shared<std::promise<std::optional<Pasteboard::Image>>>();
    Pasteboard::PendingImage pending = promise->get_future().share();
    auto refused = std::make_shared<bool>(false);
    copying_ = true;
    QPointer<ScreenshotEditor> self(this);
    runInBackground<Expected<void>>(
        [image, marks, canvasSize, encode, promise]() -> Expected<void> {
            const std::optional<QImage> rendered = annotateImage(image, marks, canvasSize, false);
            if (!rendered) {
                // Each return path of the worker fulfils the promise first, with no value on
                // failure. A reader waiting on the shared future would otherwise get a broken
                // promise error instead of an answer.
                promise->set_value(std::nullopt);
                return CaptureFailure::encoder(renderFailure()).toError();
            }
            Expected<QByteArray> png = encode(*rendered, StillFormat::png, StillScale::full);
            if (!png) {
                promise->set_value(std::nullopt);
                return png.error();
            }
            promise->set_value(Pasteboard::Image{*png, *rendered});
            return {};
        },
        [self, refused](Expected<void> result) {
            // A refusal by the pasteboard replaces whatever the worker reported, even a successful
            // encoding, because the user has nothing to paste.
            if (*refused) result = CaptureFailure::encoder(L("无法复制到剪贴板。")).toError();
            if (ScreenshotEditor* editor = self.data()) editor->copyFinished(result);
        });
    // Runs after the worker has started, yet in time for the completion, which is queued and waits
    // for the main thread's event loop. The flag is written and read on the main thread only, so
    // it needs no lock.
    if (!Pasteboard::general().setPendingImage(pending)) *refused = true;
}

void ScreenshotEditor::copyFinished(const Expected<void>& result) {
    copying_ = false;
    if (!result) {
        showFailure(result.error().description());
        return;
    }
    // A successful copy withdraws the reveal button of an earlier save, as the status now speaks
    // of the clipboard. The reset comes before setMessage, whose refresh decides the button's
    // visibility. A failed copy leaves the earlier path in place.
    savedImage_.reset();
    setMessage(L("已复制 PNG 到剪贴板"));
}

// Saves without asking, using the format and scale of the preset and a generated name in the image
// folder. It does nothing during a save or while the save-as sheet is open. Committing the text is
// left to saveImage.
void ScreenshotEditor::quickSave() {
    if (saving_ || sheet_) return;
    Expected<QString> folder = outputs_.imageFolder();
    if (!folder) {
        showFailure(folder.error().description());
        return;
    }
    const StillFormat format = preset_.format();
    const QString target = QDir(*folder).filePath(outputs_.filename(label_, format.ext()));
    // The final false becomes the destination's replace flag, which saveImage hands to writeImage.
    // Only a destination from the sheet can carry another value.
    saveImage(ImageSavePanel::Destination{target, format, preset_.scale(), false});
}

// Acts as a switch on options_. When the popover is open it only asks it to close; the state is
// updated later, when the closed signal reaches optionsHidden.
void ScreenshotEditor::toggleSaveOptions() {
    if (options_) {
        options_->close();
        return;
    }
    // Drops a request left by chooseSaveAs when no popover was open, so that simply dismissing
    // this popover does not open the sheet.
    openSaveAsAfterDismissal_ = false;
    // The popover's one row: "另存为…" with its shortcut hint.
    auto* row = new QualityRowButton;
    row->setObjectName(QStringLiteral("editorSaveAs"));
    row->setAccessibleName(L("另存为…"));
    row->setFocusPolicy(Qt::StrongFocus);
    const QString title = L("另存为…");
    const QString hint = displayShortcut(QString::fromUtf8("⇧⌘S"));
    const QFont titleFont = systemFont(13, QFont::DemiBold), hintFont = systemFont(11, QFont::Medium);
    row->setFixedHeight(32);
    // Leaves room for both texts, a gap of 10 and the insets of 8 on each side that paintLabel
    // uses. With a title 50 wide and a hint 30 wide the row is at least 106; the inner area is
    // then 90 and the gap stays 10.
    row->setMinimumWidth(static_cast<int>(std::ceil(QFontMetricsF(titleFont).horizontalAdvance(title) + 10 +
                                                    QFontMetricsF(hintFont).horizontalAdvance(hint) + 16)));
    row->paintLabel = [title, hint, titleFont, hintFont](QPainter& p, const QRectF& r) {
        const QRectF inner = r.adjusted(8, 0, -8, 0);
        p.setFont(titleFont);
        p.setPen(QColor(palette::deskInk));
        p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, title);
        p.setFont(hintFont);
        p.setPen(QColor(palette::deskMuted));
        p.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, hint);
    };
    QPointer<ScreenshotEditor> self(this);
    connect(row, &QualityRowButton::clicked, this, &ScreenshotEditor::chooseSaveAs);
    connect(row, &QualityRowButton::focusTaken, row, [row] { row->setFocusedRow(true); });
    row->setFocusedRow(true);
    PopoverWindow* popover = markOptionsPopover(optionsButton_, row, row);
    popover->setObjectName(QStringLiteral("editorSaveOptionsPopover"));
    // The editor's own shortcut works only while its window is active, so the popover carries the
    // same keys for the time it has the focus. Both lead to the sheet by way of chooseSaveAs.
    auto* shortcut = new QAction(popover);
    shortcut->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    shortcut->setShortcutContext(Qt::WindowShortcut);
    connect(shortcut, &QAction::triggered, this, &ScreenshotEditor::chooseSaveAs);
    popover->addAction(shortcut);
    connect(popover, &PopoverWindow::closed, this, [self] {
        if (ScreenshotEditor* editor = self.data()) editor->optionsHidden();
    });
    // Must be set before refresh, which reads it to turn the chevron and highlight the button.
    options_ = popover;
    refresh();
}

// Only records the wish and closes the popover. The sheet itself is opened from optionsHidden, so
// the two are not on screen together.
void ScreenshotEditor::chooseSaveAs() {
    openSaveAsAfterDismissal_ = true;
    if (options_) options_->close();
}

void ScreenshotEditor::optionsHidden() {
    // Cleared by hand because the popover object may outlive its closing. If it were still set,
    // openSaveAs would take its first branch and return to chooseSaveAs instead of showing the
    // sheet.
    options_ = nullptr;
    refresh();
    if (!openSaveAsAfterDismissal_) return;
    // Cleared before the timer starts, so one choice opens one sheet. The timer is bound to this
    // editor and does not fire if the editor is destroyed first.
    openSaveAsAfterDismissal_ = false;
    // The sheet opens once the popover has gone.
    QTimer::singleShot(0, this, &ScreenshotEditor::openSaveAs);
}

// Opens the save-as sheet, or, with the popover open, closes that first and comes back here
// through optionsHidden. The sheet reports through two callbacks, one to cancel and one with a
// destination, and open() does not wait for either.
void ScreenshotEditor::openSaveAs() {
    if (options_) {
        chooseSaveAs();
        return;
    }
    if (saving_ || sheet_) return;
    surface_->commitText();
    Expected<QString> folder = outputs_.imageFolder();
    if (!folder) {
        showFailure(folder.error().description());
        return;
    }
    const QString proposed = outputs_.filename(label_, preset_.format().ext());
    // Cuts at the last dot only, so "Shot 10.30.png" becomes "Shot 10.30". For a name without a
    // dot the index is -1, and left() then returns the whole name.
    const QString name = proposed.left(proposed.lastIndexOf(QLatin1Char('.')));
    QPointer<ScreenshotEditor> self(this);
    auto* sheet = new ImageSavePanel(
        image_, ImageSavePanel::Draft(name, *folder), preset_,
        [self] {
            if (ScreenshotEditor* editor = self.data()) editor->closeSheet();
        },
        [self](const ImageSavePanel::Destination& destination) {
            if (ScreenshotEditor* editor = self.data()) {
                // The sheet goes first, so the saving status or an error alert is not covered by
                // it. The destination stays usable even if the sheet holds it, because closeSheet
                // only schedules the deletion.
                editor->closeSheet();
                editor->saveImage(destination);
            }
        },
        this);
    sheet->setWindowFlag(Qt::Sheet);
    sheet_ = sheet;
    sheet->open();
}

void ScreenshotEditor::closeSheet() {
    ImageSavePanel* sheet = sheet_.data();
    // sheet_ is cleared at once so that a new save or sheet is possible, but the object is deleted
    // later: this runs inside the sheet's own callback, and deleting it here would destroy code
    // still on the stack. A second call finds null and returns.
    sheet_ = nullptr;
    if (!sheet) return;
    sheet->hide();
    sheet->deleteLater();
}

// Common end of quick save and save-as. saving_ allows one save at a time and stays set until
// saveFinished. The path of an earlier save is dropped before setMessage, so the reveal button
// disappears while the new file is being written.
void ScreenshotEditor::saveImage(const ImageSavePanel::Destination& destination) {
    if (saving_) return;
    saving_ = true;
    surface_->commitText();
    const std::vector<Mark> marks = surface_->document().marks();
    const QSizeF canvasSize = surface_->document().visibleSize();
    savedImage_.reset();
    setMessage(L("正在保存图片…"));

    const QImage image = image_;
    // The output functions and the saved callback are copied because the job may outlive the
    // editor and must not reach them through `this`.
    const EditorOutputs outputs = outputs_;
    const std::function<void(const QString&)> saved = saved_;
    QPointer<ScreenshotEditor> self(this);
    runInBackground<Expected<void>>(
        [image, marks, canvasSize, destination, outputs]() -> Expected<void> {
            const std::optional<QImage> rendered = annotateImage(image, marks, canvasSize, false);
            // Each step returns its error at once, so nothing is written unless rendering and
            // encoding have both succeeded.
            if (!rendered) return CaptureFailure::encoder(renderFailure()).toError();
            Expected<QByteArray> bytes = outputs.encode(*rendered, destination.format, destination.scale);
            if (!bytes) return bytes.error();
            return outputs.writeImage(*bytes, destination.url, destination.replace);
        },
        [self, saved, path = destination.url](const Expected<void>& result) {
            // The recent works learn of the file even when the window has gone.
            ScreenshotEditor* editor = self.data();
            if (!editor) {
                // Without an editor a failure has nowhere to be shown and is dropped; only a
                // written file is reported.
                if (result && saved) saved(path);
                return;
            }
            editor->saveFinished(result, path);
        });
}

void ScreenshotEditor::saveFinished(const Expected<void>& result, const QString& path) {
    // Cleared before either branch, because both end in a refresh that enables the save buttons
    // again and removes the dimming.
    saving_ = false;
    if (!result) {
        savedImage_.reset();
        showFailure(result.error().description());
        return;
    }
    savedImage_ = path;
    if (saved_) saved_(path);
    // The status names the folder, not the file: for a path ending in Pictures/a.png,
    // imageFolderName receives the path of Pictures. This comes after savedImage_ is set, so the
    // reveal button appears together with the text.
    setMessage(L("已保存") + QStringLiteral(" · ") + outputs_.imageFolderName(QFileInfo(path).absolutePath()));
}

void ScreenshotEditor::revealSavedImage() {
    // Does nothing without a saved path, which matters for callers other than the button, since
    // that is hidden in this case.
    if (savedImage_) Workspace::activateFileViewerSelecting({QUrl::fromLocalFile(*savedImage_)});
}

}  // namespace pemblo
