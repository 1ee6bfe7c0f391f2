/*
 * Shows an image beside the text and table recognised in it, and lets the user correct, copy or
 * export them. The first show starts a run: the image is prepared if need be, the reader works in
 * the background, and its progress and result come back to the main thread. State lives in members
 * such as text_, table_, status_ and running_; handlers change these and call refresh(), which
 * brings the widgets into line. A run counts only while run_ still points to it, so reports from
 * replaced runs are ignored. Saving takes a similar route through the pool.
 */
#include "main/text/TextRecognitionView.h"

#include "main/common/CaptureFailure.h"
#include "main/common/Localization.h"
#include "main/library/OutputLibrary.h"
#include "main/style/GlassButton.h"
#include "main/style/WidgetStyle.h"
#include "main/text/CancellationError.h"
#include "main/text/ScreenshotTableGrid.h"
#include "main/text/TextWindowColors.h"
#include "main/text/TextWindowParts.h"
#include "platform/core/WorkPool.h"
#include "platform/desktop/Pasteboard.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace pemblo {

using namespace textwindow;

// Shared by the view and the jobs of one run, so the stop flag outlives the view if a job is still
// working. Its address also serves as the run's identity.
struct TextRecognitionView::Run {
    std::stop_source stop;
};

namespace {

// Continues on the main thread (the application object lives as long as any worker).
void onMainThread(std::function<void()> step) {
    // Queued even when called from the main thread, so a step never runs inside its caller. Steps
    // posted by one worker arrive in order, progress before the result.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(step), Qt::QueuedConnection);
}

// A footer button: symbol and text in 13-point semibold on a glass plate of radius 10, 34 high,
// never narrower than its label.
GlassButton* footerButton(const QString& text, const QString& symbol, GlassTone tone, QWidget* parent) {
    auto* button = new GlassButton(text, parent);
    button->setSymbol(symbol, 14);
    button->setGlassStyle({tone, 10});
    button->setFont(systemFont(13, QFont::DemiBold));
    button->setFixedHeight(34);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicking a footer button leaves the keyboard focus where it was, for instance in the text
    // editor; Tab still reaches the button.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

void inBackground(std::function<void()> work) { workPool()->start(std::move(work)); }

QString xlsxMimeType() { return QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"); }

// The folder the save dialog starts in: the last one chosen while the application runs, else
// the Documents folder, else the home folder.
QString& lastSaveFolder() {
    // One folder for all views. The dialog code reads and writes it on the main thread, so it
    // needs no lock.
    static QString folder;
    return folder;
}

// Builds the workbook and writes it through a hidden file that replaces the destination in
// one step, so a failure leaves any earlier file whole.
Expected<void> writeWorkbook(const ScreenshotTable::Table& rows, const QString& path) {
    auto bytes = ScreenshotTable::workbook(rows);
    if (!bytes) return bytes.error().toError();
    return OutputLibrary::writeImage(*bytes, path, true);
}

}  // namespace

TextRecognitionView::TextRecognitionView(QImage image, Close close, Prepare prepare, QWidget* parent)
    : QWidget(parent),
      image_(std::move(image)),
      close_(std::move(close)),
      prepare_(std::move(prepare)),
      reader_(deviceReader()),
      savePanel_(fileDialog()) {
    setObjectName(QStringLiteral("textRecognitionView"));
    setMinimumSize(540, 350);
    setFocusPolicy(Qt::ClickFocus);
    // The widgets must exist before applyColors() and refresh(), which use them without null
    // checks.
    build();
    const QPalette p = palette();
    // The theme counts as dark when text is lighter than its background: white on black compares
    // 255 > 0.
    dark_ = p.color(QPalette::WindowText).lightness() > p.color(QPalette::Window).lightness();
    applyColors();
    refresh();
}

// Jobs still in the pool are only asked to stop, not waited for. Their QPointer is null by the
// time their steps reach the main thread, so the steps do nothing.
TextRecognitionView::~TextRecognitionView() { cancelRun(); }

// A run whose reading has begun keeps its reader, because read() copies it into the job.
void TextRecognitionView::setReader(Reader reader) { reader_ = std::move(reader); }
// With an empty panel, saveExcel() behaves as if the user had cancelled.
void TextRecognitionView::setSavePanel(SavePanel panel) { savePanel_ = std::move(panel); }

TextRecognitionView::Reader TextRecognitionView::deviceReader() {
    return [](const QImage& image, const OfflineTextRecognition::Progress& progress, std::stop_token stop) {
        return OfflineTextRecognition::read(image, progress, std::move(stop));
    };
}

TextRecognitionView::SavePanel TextRecognitionView::fileDialog() {
    return [](QWidget* parent, const QString& proposedName) -> std::optional<QString> {
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The MIME filter works only if the system's MIME database knows the type; otherwise a
        // plain name filter takes its place.
        if (QMimeDatabase().mimeTypeForName(xlsxMimeType()).isValid())
            dialog.setMimeTypeFilters({xlsxMimeType()});
        else
            dialog.setNameFilter(QStringLiteral("Excel (*.xlsx)"));
        dialog.setDefaultSuffix(QStringLiteral("xlsx"));
        QString folder = lastSaveFolder();
        // The remembered folder may have been deleted or unmounted since the last save, so it is
        // checked each time.
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
        }
        dialog.setDirectory(folder);
        dialog.selectFile(proposedName);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
        // Remembered as soon as a file is chosen, so the folder sticks even if writing fails
        // afterwards.
        lastSaveFolder() = QFileInfo(chosen.front()).absolutePath();
        return chosen.front();
    };
}

QSize TextRecognitionView::windowSize(const std::optional<QSize>& visibleFrame) {
    // Each dimension is limited separately. A visible frame of 1440 x 900 gives 1416 x 852 and
    // ends at 820 x 520; one of 800 x 600 gives 776 x 520. Without a frame the result is 820 x
    // 520.
    const QSize size = visibleFrame ? *visibleFrame - QSize(24, 48) : QSize(836, 532);
    return size.boundedTo(QSize(820, 520));
}

std::optional<QImage> TextRecognitionView::shownImage() const {
    // With a prepare step the original image is never offered as the shown one: the result stays
    // empty until preparation has succeeded.
    if (prepare_) return preparedImage_;
    return image_;
}

// MARK: layout

void TextRecognitionView::build() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // A view without a close callback gets its own title row. applyColors() tests titleRow_ for
    // this reason.
    if (!close_) root->addWidget(buildTitleRow());

    auto* panes = new QHBoxLayout;
    panes->setContentsMargins(20, 18, 20, 18);
    panes->setSpacing(14);
    panes->addWidget(buildImagePane(), 1);
    panes->addWidget(buildResultPane(), 1);
    root->addLayout(panes, 1);

    hairline_ = new QWidget(this);
    hairline_->setObjectName(QStringLiteral("footerHairline"));
    hairline_->setFixedHeight(1);
    hairline_->setAutoFillBackground(true);
    root->addWidget(hairline_);
    root->addLayout(buildFooter());
    addShortcuts();
}

QWidget* TextRecognitionView::buildTitleRow() {
    titleRow_ = new QWidget(this);
    titleRow_->setObjectName(QStringLiteral("titleRow"));
    auto* row = new QHBoxLayout(titleRow_);
    row->setContentsMargins(22, 17, 22, 0);
    row->setSpacing(6);
    row->addWidget(new SymbolLabel(QStringLiteral("text.viewfinder"), 17, titleRow_));
    auto* title = new QLabel(L("提取文字"), titleRow_);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(systemFont(15, QFont::DemiBold));
    row->addWidget(title);
    row->addStretch(1);
    return titleRow_;
}

QWidget* TextRecognitionView::buildImagePane() {
    imagePane_ = new Pane(this);
    imagePane_->setObjectName(QStringLiteral("imagePane"));
    imagePane_->setTitle(L("原图"), QStringLiteral("photo"));
    sizeToggle_ = new PlainButton(L("原始像素"), 12, true, imagePane_);
    sizeToggle_->setObjectName(QStringLiteral("sizeToggle"));
    connect(sizeToggle_, &QAbstractButton::clicked, this, &TextRecognitionView::toggleOriginalSize);
    imagePane_->trailing()->addWidget(sizeToggle_);
    preview_ = new ImagePreview(imagePane_);
    preview_->setAccessibleName(L("原图"));
    // With a prepare step the preview stays empty until prepared() delivers the image.
    if (!prepare_) preview_->setImage(image_);
    imagePane_->setContent(preview_);
    return imagePane_;
}

QWidget* TextRecognitionView::buildResultPane() {
    resultPane_ = new Pane(this);
    resultPane_->setObjectName(QStringLiteral("resultPane"));
    resultToggle_ = new PlainButton(L("识别结果"), 12, false, resultPane_);
    resultToggle_->setObjectName(QStringLiteral("resultToggle"));
    connect(resultToggle_, &QAbstractButton::clicked, this, &TextRecognitionView::showText);
    resultPane_->trailing()->addWidget(resultToggle_);
    auto* content = new QWidget(resultPane_);
    auto* stack = new QStackedLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(buildTextLayer(content));
    // The grid keeps the address of table_ and writes edits straight into it. New rows must
    // therefore be assigned to this same member and announced with tableChanged().
    grid_ = new ScreenshotTableGrid(&table_, content);
    stack->addWidget(grid_);
    resultPane_->setContent(content);
    return resultPane_;
}

QWidget* TextRecognitionView::buildTextLayer(QWidget* parent) {
    textLayer_ = new QWidget(parent);
    auto* textColumn = new QVBoxLayout(textLayer_);
    textColumn->setContentsMargins(13, 11, 13, 11);
    editor_ = new QTextEdit(textLayer_);
    editor_->setObjectName(QStringLiteral("textEditor"));
    // Pasted formatting is discarded, which suits text_, a plain string.
    editor_->setAcceptRichText(false);
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setFont(systemFont(15));
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setAutoFillBackground(false);
    editor_->document()->setDocumentMargin(0);
    editor_->setAccessibleName(L("识别结果"));
    editor_->setTabChangesFocus(false);
    connect(editor_, &QTextEdit::textChanged, this, [this] {
        // Changes made by setText() and insertTextFrom() are not the user's. Taking them over
        // would replace text_ with the part loaded so far, while later pieces are still being cut
        // from it by position.
        if (settingText_) return;
        text_ = editor_->toPlainText();
        refresh();
    });
    textColumn->addWidget(editor_);
    placeholder_ = new QLabel(L("输入或粘贴文字"), textLayer_);
    placeholder_->setObjectName(QStringLiteral("placeholder"));
    placeholder_->setFont(systemFont(14));
    // The label lies over the editor; clicks pass through it and place the caret.
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The label is outside the layout. It sits 5 to the right of and 4 below the editor's corner,
    // which the margins above put at 13, 11, so the two belong together.
    placeholder_->move(18, 15);
    placeholder_->adjustSize();
    return textLayer_;
}

QLayout* TextRecognitionView::buildFooter() {
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 12, 20, 12);
    footer->setSpacing(12);
    spinner_ = new Spinner(this);
    footer->addWidget(spinner_);
    checkmark_ = new SymbolLabel(QStringLiteral("checkmark.circle.fill"), 16, this);
    checkmark_->setObjectName(QStringLiteral("checkmark"));
    footer->addWidget(checkmark_);
    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName(QStringLiteral("status"));
    statusLabel_->setFont(systemFont(12));
    statusLabel_->setWordWrap(true);
    // Room for two wrapped lines, so a long error message cannot push the footer up.
    statusLabel_->setMaximumHeight(QFontMetrics(statusLabel_->font()).lineSpacing() * 2 + 2);
    // Error descriptions end up here; plain text shows characters such as < literally instead of
    // reading them as markup.
    statusLabel_->setTextFormat(Qt::PlainText);
    footer->addWidget(statusLabel_, 1);
    footer->addSpacing(5);
    footer->addLayout(buildFooterButtons());
    return footer;
}

QLayout* TextRecognitionView::buildFooterButtons() {
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    rerunButton_ = new PlainButton(L("重新识别"), 13, false, this);
    rerunButton_->setObjectName(QStringLiteral("rerun"));
    rerunButton_->setFont(systemFont(13, QFont::DemiBold));
    connect(rerunButton_, &QAbstractButton::clicked, this, &TextRecognitionView::rerun);
    buttons->addWidget(rerunButton_);
    closeButton_ = new PlainButton(L("取消"), 13, false, this);
    closeButton_->setObjectName(QStringLiteral("close"));
    closeButton_->setFont(systemFont(13, QFont::DemiBold));
    connect(closeButton_, &QAbstractButton::clicked, this, &TextRecognitionView::closeAction);
    buttons->addWidget(closeButton_);
    excelButton_ = footerButton(L("导出 Excel"), QStringLiteral("tablecells"), GlassTone::clear, this);
    excelButton_->setObjectName(QStringLiteral("excel"));
    connect(excelButton_, &QAbstractButton::clicked, this, &TextRecognitionView::excelAction);
    buttons->addWidget(excelButton_);
    copyButton_ = footerButton(L("复制全文"), QStringLiteral("doc.on.doc"), GlassTone::accent, this);
    copyButton_->setObjectName(QStringLiteral("copyAll"));
    connect(copyButton_, &QAbstractButton::clicked, this, &TextRecognitionView::copyAll);
    buttons->addWidget(copyButton_);
    return buttons;
}

void TextRecognitionView::addShortcuts() {
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &TextRecognitionView::closeAction);
    // Return and the keypad's Enter are separate keys in Qt and each needs a shortcut.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* copy = new QShortcut(QKeySequence(Qt::CTRL | key), this);
        connect(copy, &QShortcut::activated, this, [this] {
            // The shortcut bypasses the button, so it has to check the button's conditions itself.
            if (copyShown() && copyEnabled()) copyAll();
        });
    }
}

void TextRecognitionView::applyColors() {
    imagePane_->setDark(dark_);
    resultPane_->setDark(dark_);
    preview_->setDark(dark_);
    grid_->setDark(dark_);
    sizeToggle_->setColor(secondary(dark_));
    resultToggle_->setColor(primary(dark_));
    rerunButton_->setColor(primary(dark_));
    closeButton_->setColor(secondary(dark_));
    spinner_->setColor(secondary(dark_));
    checkmark_->setColor(copiedMark(dark_));
    auto recolor = [](QWidget* w, QPalette::ColorRole role, const QColor& c) {
        QPalette p = w->palette();
        p.setColor(role, c);
        w->setPalette(p);
    };
    recolor(hairline_, QPalette::Window, hairline(dark_));
    recolor(statusLabel_, QPalette::WindowText, secondary(dark_));
    recolor(placeholder_, QPalette::WindowText, secondary(dark_));
    QPalette ep = editor_->palette();
    // Lets the pane's own background show through the text area.
    ep.setColor(QPalette::Base, Qt::transparent);
    ep.setColor(QPalette::Text, primary(dark_));
    // refresh() disables the editor during a run, and this colour applies to the text then.
    ep.setColor(QPalette::Disabled, QPalette::Text, secondary(dark_));
    editor_->setPalette(ep);
    // Scroll bars in the pane's colours, dark ones too.
    const QPalette bars = dark_ ? QPalette(QColor(0x3a, 0x40, 0x3d), paper(dark_)) : QPalette();
    for (QAbstractScrollArea* area : std::initializer_list<QAbstractScrollArea*>{editor_, grid_, preview_}) {
        area->horizontalScrollBar()->setPalette(bars);
        area->verticalScrollBar()->setPalette(bars);
    }
    // The corner between two scroll bars.
    grid_->setPalette(bars);
    preview_->setPalette(bars);
    if (titleRow_) {
        recolor(titleRow_->findChild<QLabel*>(QStringLiteral("title")), QPalette::WindowText, primary(dark_));
        for (auto* symbol : titleRow_->findChildren<SymbolLabel*>()) symbol->setColor(primary(dark_));
    }
    // Needed after a theme change because the Excel button's tone depends on dark_ and is chosen
    // in refresh().
    refresh();
    update();
}

void TextRecognitionView::setDark(bool dark) {
    // Set even when the value does not change: from here on the caller decides and changeEvent()
    // stops following the system palette.
    darkFixed_ = true;
    if (dark == dark_) return;
    dark_ = dark;
    applyColors();
}

// Brings every widget in line with the state.
void TextRecognitionView::refresh() {
    sizeToggle_->setText(originalSize_ ? L("适应窗口") : L("原始像素"));
    sizeToggle_->updateGeometry();
    sizeToggle_->setEnabled(!(prepare_ && !preparedImage_));

    resultPane_->setTitle(showTable_ ? L("表格预览") : L("识别结果"),
                          showTable_ ? QStringLiteral("tablecells") : QStringLiteral("text.alignleft"));
    resultToggle_->setVisible(showTable_);
    // Relies on the grid's parent having the QStackedLayout made in buildResultPane(). Putting the
    // grid into another container would make this cast invalid.
    static_cast<QStackedLayout*>(grid_->parentWidget()->layout())
        ->setCurrentWidget(showTable_ ? static_cast<QWidget*>(grid_) : textLayer_);
    editor_->setEnabled(!running_);
    placeholder_->setVisible(text_.isEmpty() && !running_);

    spinner_->setVisible(running_);
    // The status text itself serves as the state here, so the string has to stay the same as the
    // one copyAll() sets.
    checkmark_->setVisible(!running_ && status_ == L("已复制文字"));
    statusLabel_->setText(status_);

    rerunButton_->setVisible(rerunShown());
    closeButton_->setText(running_ ? L("取消") : L("完成"));
    closeButton_->updateGeometry();
    excelButton_->setText(showTable_ ? L("保存 Excel…") : L("导出 Excel"));
    const GlassTone excelTone = showTable_ ? GlassTone::accent : (dark_ ? GlassTone::dark : GlassTone::clear);
    if (excelButton_->glassStyle().tone != excelTone) excelButton_->setGlassStyle({excelTone, 10});
    excelButton_->updateGeometry();
    excelButton_->setEnabled(excelEnabled());
    copyButton_->setVisible(copyShown());
    copyButton_->setEnabled(copyEnabled());
    // Emitted on every refresh, whether or not anything changed. A directly connected slot that
    // causes another refresh would recurse.
    Q_EMIT stateChanged();
}

// Offered when a finished run left a message but no text, for example after an error. Clearing the
// text by hand after a clean run leaves status_ empty and does not bring the button up.
bool TextRecognitionView::rerunShown() const { return !running_ && text_.isEmpty() && !status_.isEmpty(); }

bool TextRecognitionView::excelEnabled() const {
    // Text without a table is enough, so that a click can explain that no table was found.
    return !running_ && !saving_ && (!table_.empty() || !text_.isEmpty());
}

// Whitespace alone does not count as something to copy, though copyAll() copies the text
// untrimmed.
bool TextRecognitionView::copyEnabled() const { return !running_ && !text_.trimmed().isEmpty(); }

void TextRecognitionView::setText(const QString& text) {
    text_ = text;
    // Makes pieces of an earlier text that are still waiting in the event loop give up.
    ++textGeneration_;
    // Must precede clear(), whose change signal would otherwise empty text_. It stays set until
    // the last piece is in.
    settingText_ = true;
    // The first paragraph gets line spacing 4 and every inserted or typed one inherits it. The
    // recognised text is no undoable edit.
    QTextDocument* document = editor_->document();
    document->setUndoRedoEnabled(false);
    document->clear();
    QTextCursor cursor(document);
    QTextBlockFormat format;
    format.setLineHeight(4, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(format);
    insertTextFrom(textGeneration_, 0);
    refresh();
}

// A long text goes into the editor a piece at a time, each laid out in its own turn of the
// event loop, so the window keeps answering; the editor is read-only until the last piece.
void TextRecognitionView::insertTextFrom(int generation, qsizetype from) {
    // A newer text has replaced the one this piece belongs to; the newer chain restores the
    // editor's flags when it finishes.
    if (generation != textGeneration_) return;
    constexpr qsizetype piece = 6000;
    qsizetype to = text_.size();
    if (to - from > piece) {
        // A piece ends just after the first line feed at or beyond 6000 characters, so no line is
        // split. With a line feed at 6100, the first piece is 0 to 6101 and the next search starts
        // at 12101. Without a further line feed the whole rest goes in at once.
        const qsizetype lineEnd = text_.indexOf(QLatin1Char('\n'), from + piece);
        to = lineEnd < 0 ? text_.size() : lineEnd + 1;
    }
    QTextCursor cursor(editor_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text_.mid(from, to - from));
    if (to < text_.size()) {
        editor_->setReadOnly(true);
        // With this view as context, the timer is dropped if the view is destroyed first.
        QTimer::singleShot(0, this, [this, generation, to] { insertTextFrom(generation, to); });
        return;
    }
    // Undo comes back only now, so the user's first undo cannot remove the recognised text.
    editor_->document()->setUndoRedoEnabled(true);
    editor_->setReadOnly(false);
    editor_->moveCursor(QTextCursor::Start);
    settingText_ = false;
}

void TextRecognitionView::setStatus(const QString& status) {
    status_ = status;
    refresh();
}

void TextRecognitionView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), canvas(dark_));
}

void TextRecognitionView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !darkFixed_) {
        const QPalette p = palette();
        const bool dark = p.color(QPalette::WindowText).lightness() > p.color(QPalette::Window).lightness();
        // applyColors() sets palettes on child widgets only, so it does not trigger this handler
        // again.
        if (dark != dark_) {
            dark_ = dark;
            applyColors();
        }
    }
}

void TextRecognitionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Hiding and showing again must not start another recognition or reset the focus.
    if (shown_) return;
    shown_ = true;
    // Keyboard focus starts on the view, not on its first button.
    setFocus(Qt::OtherFocusReason);
    // Installed here because the view has its final window by the time it is shown. The close
    // event goes to that window, not to a view embedded in it.
    window()->installEventFilter(this);
    startRun();
}

bool TextRecognitionView::eventFilter(QObject* watched, QEvent* event) {
    // The window closes: the run stops before its next band.
    if (watched == window() && event->type() == QEvent::Close) cancelRun();
    return QWidget::eventFilter(watched, event);
}

// MARK: actions

void TextRecognitionView::toggleOriginalSize() {
    if (prepare_ && !preparedImage_) return;
    originalSize_ = !originalSize_;
    preview_->setOriginalSize(originalSize_);
    refresh();
}

void TextRecognitionView::showText() {
    showTable_ = false;
    refresh();
}

void TextRecognitionView::rerun() {
    if (running_) return;
    ++attempt_;
    startRun();
}

void TextRecognitionView::closeAction() {
    // Stops the run first, since closing may destroy the view.
    cancelRun();
    if (close_)
        close_();
    else
        window()->close();
}

void TextRecognitionView::copyAll() {
    Pasteboard& board = Pasteboard::general();
    board.clear();
    // Copies text_ rather than the editor's content, so the copy is complete even while a long
    // text is still being inserted.
    const bool accepted = board.setData(QStringLiteral("text/plain"), text_.toUtf8());
    setStatus(accepted ? L("已复制文字") : L("无法写入剪贴板，请选中文字后手动复制。"));
}

void TextRecognitionView::excelAction() {
    // Export takes two presses: the first shows the table for checking and correcting, the second
    // saves it.
    if (showTable_) {
        saveExcel();
    } else if (!table_.empty()) {
        showTable_ = true;
        refresh();
    } else {
        setStatus(L("未识别到表格，请只框选表格区域后重试。"));
    }
}

void TextRecognitionView::saveExcel() {
    if (saving_) return;
    const std::optional<QString> path = savePanel_ ? savePanel_(window(), ScreenshotTable::filename()) : std::nullopt;
    if (!path) return;
    // The grid edits the table in place, so the rows hold the user's edits.
    ScreenshotTable::Table rows = table_;
    saving_ = true;
    // Disables the Excel button while saving_ is set; saved() releases it on success and on
    // failure.
    refresh();
    QPointer<TextRecognitionView> self(this);
    inBackground([self, rows = std::move(rows), target = *path] {
        Expected<void> written = writeWorkbook(rows, target);
        onMainThread([self, written] {
            // If the view has gone, the file has still been written and only the message is lost.
            if (self) self->saved(written);
        });
    });
}

void TextRecognitionView::saved(const Expected<void>& written) {
    saving_ = false;
    if (written)
        status_ = L("已保存 Excel");
    else
        status_ = L("无法保存 Excel。") + QLatin1Char(' ') + written.error().description();
    refresh();
}

// MARK: the run

void TextRecognitionView::cancelRun() {
    // Merely a request. running_ stays true until the job reports back and endRun() accepts the
    // report.
    if (run_) run_->stop.request_stop();
}

void TextRecognitionView::startRun() {
    cancelRun();
    // From this assignment on, reports of the previous run no longer match run_ and are dropped.
    run_ = std::make_shared<Run>();
    recognize(run_);
}

void TextRecognitionView::recognize(const std::shared_ptr<Run>& run) {
    running_ = true;
    setStatus(L("正在提取文字…"));
    if (!prepare_) {
        read(run, image_);
    } else if (preparedImage_) {
        read(run, *preparedImage_);
    } else {
        QPointer<TextRecognitionView> self(this);
        inBackground([self, run, prepare = prepare_] {
            // Runs on a pool thread, so the callback must not touch widgets. It receives no stop
            // token; a stop requested meanwhile takes effect in prepared().
            std::optional<QImage> image = prepare();
            onMainThread([self, run, image = std::move(image)] {
                if (self) self->prepared(run, image);
            });
        });
    }
}

void TextRecognitionView::prepared(const std::shared_ptr<Run>& run, std::optional<QImage> image) {
    if (run != run_) return;
    if (run->stop.stop_requested()) return endRun(run);
    if (!image || image->isNull()) {
        // Assigned directly rather than through setStatus(), because endRun() refreshes anyway.
        status_ = CaptureFailure::encoder(L("无法生成标注图片。")).errorDescription();
        return endRun(run);
    }
    // Stored before reading starts, so shownImage() and a later retry can use it whatever the
    // reader returns.
    preparedImage_ = std::move(image);
    preview_->setImage(*preparedImage_);
    read(run, *preparedImage_);
}

void TextRecognitionView::read(const std::shared_ptr<Run>& run, const QImage& image) {
    QPointer<TextRecognitionView> self(this);
    inBackground([self, run, image, reader = reader_] {
        // Called by the reader off the main thread, so it only posts a step and touches no widget.
        const auto progress = [self, run](int band, int count) {
            onMainThread([self, run, band, count] {
                if (self) self->progressed(run, band, count);
            });
        };
        Expected<OfflineTextRecognition::Result> result = reader(image, progress, run->stop.get_token());
        onMainThread([self, run, result = std::move(result)] {
            if (self) self->finished(run, result);
        });
    });
}

void TextRecognitionView::progressed(const std::shared_ptr<Run>& run, int band, int count) {
    // The running_ test keeps a late report from overwriting the final status, as run_ still
    // points to the run after it ended.
    if (run != run_ || !running_ || run->stop.stop_requested()) return;
    setStatus(L("正在提取文字…") + QLatin1Char(' ') + QString::number(band) + QLatin1Char('/') +
              QString::number(count));
}

void TextRecognitionView::finished(const std::shared_ptr<Run>& run, Expected<OfflineTextRecognition::Result> result) {
    if (run != run_) return;
    if (run->stop.stop_requested()) return endRun(run);
    if (!result) {
        // A cancelled run is no error to report, so status_ stays as it was. After any failure,
        // text and table from an earlier run remain.
        if (!CancellationError::is(result.error())) status_ = result.error().description();
        return endRun(run);
    }
    setText(result->text);
    ScreenshotTable::Table rows = std::move(result->table);
    size_t width = 0;
    // Pads short rows with empty cells, as the grid requires equal lengths: rows of 3, 1 and 2
    // cells all become 3 long.
    for (const auto& row : rows) width = std::max(width, row.size());
    for (auto& row : rows) row.resize(width);
    table_ = std::move(rows);
    grid_->tableChanged();
    // Failed bands are mentioned before anything else, because the text shown is then incomplete
    // or may be empty.
    if (result->failedBands > 0)
        status_ = QString::number(result->failedBands) + QLatin1Char(' ') + L("个区段识别失败");
    else if (result->text.isEmpty())
        status_ = L("未识别到文字");
    else
        status_.clear();
    endRun(run);
}

void TextRecognitionView::endRun(const std::shared_ptr<Run>& run) {
    // Only the current run may clear running_; an outdated one would otherwise unlock the editor
    // and buttons while its successor is at work.
    if (run != run_) return;
    running_ = false;
    refresh();
}

}  // namespace pemblo
