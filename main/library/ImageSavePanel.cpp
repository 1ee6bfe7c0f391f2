/*
 * Runs a save-as dialog in which an edit follows one cycle: a setter or the name field changes the
 * choice, withdraw() drops a pending replace question or folder refusal, and refresh() brings
 * labels, chips and the confirm button in line with the fields. confirm() builds the path, looks
 * at what is there and either hands a Destination to save_ or keeps it in existing_ for the next
 * confirm() to send. reject() first takes back such a question and calls cancel_ only when there
 * is none. The rows have to be built before the first refresh(), which uses their widgets
 * unchecked.
 */
#include "main/library/ImageSavePanel.h"

#include "main/common/Localization.h"
#include "main/library/OutputLibrary.h"
#include "main/library/QualityRowStyle.h"
#include "main/style/OrvaneBackdrop.h"
#include "main/style/Palette.h"
#include "main/style/WidgetStyle.h"
#include "platform/symbols/Symbols.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace pemblo {

namespace {

// A chip of an option row: the title, then a check mark whose place is kept when the chip is
// not the selection.
QualityRowButton* chip(const QString& title, QWidget* parent) {
    auto* button = new QualityRowButton(parent);
    // Chips take no focus, so a click on one leaves the keyboard in the name field and Tab passes
    // them by.
    button->setFocusPolicy(Qt::NoFocus);
    const QFont font = systemFont(12, QFont::DemiBold);
    // The title's width rounded up, then a gap of 5, the mark of 14 and padding of 8 on each side:
    // a title 30.2 wide gives 31 + 35 = 66. The constants must match the insets used in
    // paintLabel.
    button->setFixedSize(static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(title))) + 5 + 14 + 16, 30);
    // The callback is stored in the very button it captures, so the plain pointer lives as long as
    // the callback does.
    button->paintLabel = [button, title, font](QPainter& p, const QRectF& r) {
        const QRectF inner = r.adjusted(8, 0, -8, 0);
        p.setFont(font);
        p.setPen(QColor(palette::deskInk));
        p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, title);
        if (!button->selectedRow()) return;
        const QRectF mark(inner.right() - 14, inner.center().y() - 7, 14, 14);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(palette::deskAccent));
        p.drawEllipse(mark);
        Symbols::draw(p, QStringLiteral("checkmark"), mark.adjusted(3.5, 3.5, -3.5, -3.5), Qt::white);
    };
    return button;
}

void markChip(QualityRowButton* button, bool selected) {
    button->setSelectedRow(selected);
    button->setAccessibleDescription(selected ? L("已选择") : QString());
    button->update();
}

QLabel* fieldTitle(const QString& key, QWidget* parent) {
    auto* title = new QLabel(L(key), parent);
    title->setFont(systemFont(11, QFont::DemiBold));
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, palette::deskMuted);
    title->setPalette(pal);
    return title;
}

}  // namespace

std::optional<QString> ImageSavePanel::fileName(const QString& name, StillFormat format) {
    const QString trimmed = name.trimmed();
    QString base = trimmed;
    // Both searches give -1 when nothing is found. For "photo.png" the dot is at 5 and 5 > 0
    // holds; for ".png" 0 > 0 fails, so the name stays whole and ends up as ".png.png".
    const qsizetype dot = trimmed.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    // An extension follows the last dot of the last component, unless that dot begins it.
    if (dot > slash + 1) {
        // Only one known image extension is taken off, and only the last: "shot.png.jpg" saved as
        // PNG becomes "shot.png.png", while "v1.2" keeps its ".2" and becomes "v1.2.png".
        const QString ext = trimmed.mid(dot + 1).toLower();
        if (ext == QLatin1String("png") || ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
            base = trimmed.left(dot);
    }
    // Tested after the extension is gone, so "..png" and "...png", whose bases are "." and "..",
    // are refused too.
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..")) return std::nullopt;
    for (const QChar c : base) {
        const char16_t u = c.unicode();
        // A slash would turn the name into a path and lead the file out of the chosen folder.
        if (u == u'/' || u == u':' || u == 0 || (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029)
            return std::nullopt;
    }
    // The limit counts UTF-8 bytes with the extension included. A Chinese character takes three,
    // so with ".png" 83 of them fit (249 + 4 = 253) and 84 do not (256).
    const QString file = base + QLatin1Char('.') + format.ext();
    // File systems keep at most 255 bytes per name.
    if (file.toUtf8().size() > 255) return std::nullopt;
    return file;
}

// Only the size of the image is kept, for the preview line; the pixels are not held here, and the
// presenter has to have them when save_ is called.
ImageSavePanel::ImageSavePanel(const QImage& image, const Draft& draft, ScreenshotExportPreset preset,
                               std::function<void()> cancel, std::function<void(const Destination&)> save,
                               QWidget* parent)
    : QDialog(parent),
      imagePixels_(image.size()),
      cancel_(std::move(cancel)),
      save_(std::move(save)),
      folder_(draft.folder),
      format_(preset.format()),
      scale_(preset.scale()) {
    setWindowTitle(L("另存为"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(400);
    setFont(systemFont(13));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, palette::deskInk);
    pal.setColor(QPalette::Text, palette::deskInk);
    pal.setColor(QPalette::ButtonText, palette::deskInk);
    setPalette(pal);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(18, 18, 18, 18);
    stack->setSpacing(14);

    auto* title = new QLabel(L("另存为"), this);
    title->setFont(systemFont(18, QFont::DemiBold));
    title->setAccessibleName(L("另存为"));
    stack->addWidget(title);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(10);
    stack->addLayout(grid);

    buildNameRow(grid, draft.name);
    buildFolderRow(grid);
    buildChipRows(grid);

    // Row 5: the pixel size at the chosen scale.
    preview_ = new QLabel(this);
    QFont digits = systemFont(11, QFont::Medium);
    preview_->setFont(digits);
    preview_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(palette::deskMuted)));
    grid->addWidget(preview_, 4, 1);

    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(palette::deskAccent.withOpacity(0.1))));
    stack->addWidget(divider);

    notice_ = new QLabel(this);
    notice_->setFont(systemFont(12, QFont::Medium));
    notice_->setWordWrap(true);
    // The explicit hide keeps the label from appearing together with the dialog. refresh() and
    // notice() go by isHidden() rather than isVisible(), which would be false for as long as the
    // dialog itself is not on screen.
    notice_->hide();
    stack->addWidget(notice_);

    stack->addLayout(buildButtons());

    nameField_->setFocus(Qt::OtherFocusReason);
    // Must come last: it fills in the extension, folder name, chip marks and preview, and
    // dereferences preview_, notice_ and confirm_, which are created above.
    refresh();
}

// Row 1: the name with the extension behind it, in a field whose border shows the focus.
void ImageSavePanel::buildNameRow(QGridLayout* grid, const QString& name) {
    grid->addWidget(fieldTitle(QStringLiteral("文件名"), this), 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    auto* nameBox = new QFrame(this);
    nameBox->setObjectName(QStringLiteral("saveAsNameBox"));
    nameBox->setFixedHeight(32);
    auto* nameRow = new QHBoxLayout(nameBox);
    nameRow->setContentsMargins(10, 0, 10, 0);
    nameRow->setSpacing(3);
    nameField_ = new QLineEdit(name, nameBox);
    nameField_->setObjectName(QStringLiteral("saveAsName"));
    nameField_->setAccessibleName(L("文件名"));
    nameField_->setPlaceholderText(L("文件名"));
    nameField_->setFrame(false);
    nameField_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    extension_ = new QLabel(nameBox);
    extension_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(palette::deskMuted)));
    nameRow->addWidget(nameField_, 1);
    nameRow->addWidget(extension_);
    grid->addWidget(nameBox, 0, 1);
    // The lambda holds nameBox by pointer. That is sound because the connection below has nameBox
    // as its context and so ends with the frame.
    const auto borderStyle = [nameBox](bool focused) {
        nameBox->setStyleSheet(QStringLiteral("#saveAsNameBox { background: rgba(255,255,255,0.68); border-radius: 9px;"
                                              " border: 1px solid %1; }")
                                   .arg(cssColor(palette::deskAccent.withOpacity(focused ? 0.55 : 0.19))));
    };
    // Drawn as focused from the start, because the constructor hands the field the focus; later
    // moves arrive through focusChanged.
    borderStyle(true);
    // The focus also moves while the sheet is being destroyed: the field is reached through a
    // guard, not through the sheet.
    connect(qApp, &QApplication::focusChanged, nameBox,
            [field = QPointer<QLineEdit>(nameField_), borderStyle](QWidget*, QWidget* now) {
                borderStyle(field && now == field.data());
            });
    // Connected once the field already has its proposed text, so filling it in does not run
    // refresh() while folderName_, preview_, notice_ and confirm_ are still null.
    connect(nameField_, &QLineEdit::textChanged, this, [this] {
        withdraw();
        refresh();
    });
}

// Row 2: the folder's name and the chooser.
void ImageSavePanel::buildFolderRow(QGridLayout* grid) {
    grid->addWidget(fieldTitle(QStringLiteral("保存到"), this), 1, 0, Qt::AlignLeft | Qt::AlignVCenter);
    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(7);
    auto* folderIcon = new QLabel(this);
    folderIcon->setPixmap(
        QPixmap::fromImage(Symbols::image(QStringLiteral("folder"), 16, palette::deskAccent, devicePixelRatioF())));
    folderName_ = new QLabel(this);
    folderName_->setMinimumWidth(60);
    auto* chooser = new QPushButton(L("选择位置…"), this);
    chooser->setObjectName(QStringLiteral("saveAsFolder"));
    // Push buttons in a dialog are auto-default unless told otherwise. Without this, Return would
    // press the chooser whenever it has the focus, instead of the confirm button.
    chooser->setAutoDefault(false);
    connect(chooser, &QPushButton::clicked, this, &ImageSavePanel::chooseFolder);
    folderRow->addWidget(folderIcon);
    folderRow->addWidget(folderName_, 1);
    folderRow->addSpacing(6);
    folderRow->addWidget(chooser);
    grid->addLayout(folderRow, 1, 1);
}

// Rows 3 and 4: format and size chips.
void ImageSavePanel::buildChipRows(QGridLayout* grid) {
    grid->addWidget(fieldTitle(QStringLiteral("格式"), this), 2, 0, Qt::AlignLeft | Qt::AlignVCenter);
    auto* formats = new QHBoxLayout;
    formats->setSpacing(4);
    for (StillFormat f : StillFormat::allCases()) {
        QualityRowButton* b = chip(f.name(), this);
        b->setAccessibleName(L("格式") + QLatin1Char(' ') + f.name());
        connect(b, &QualityRowButton::clicked, this, [this, f] { setFormat(f); });
        formats->addWidget(b);
        // The panel owns the chip as its child; the pair only lets refresh() find the chip that
        // matches the current choice.
        formatChips_.emplace_back(b, f);
    }
    formats->addStretch();
    grid->addLayout(formats, 2, 1);

    grid->addWidget(fieldTitle(QStringLiteral("尺寸"), this), 3, 0, Qt::AlignLeft | Qt::AlignVCenter);
    auto* sizes = new QHBoxLayout;
    sizes->setSpacing(4);
    for (StillScale s : StillScale::allCases()) {
        const QString text = QString::number(s.rawValue()) + QLatin1Char('%');
        QualityRowButton* b = chip(text, this);
        b->setAccessibleName(L("尺寸") + QLatin1Char(' ') + text);
        connect(b, &QualityRowButton::clicked, this, [this, s] { setScale(s); });
        sizes->addWidget(b);
        scaleChips_.emplace_back(b, s);
    }
    sizes->addStretch();
    grid->addLayout(sizes, 3, 1);
}

// Cancel and the confirm button at the trailing edge.
QHBoxLayout* ImageSavePanel::buildButtons() {
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    auto* cancelButton = new QPushButton(L("取消"), this);
    cancelButton->setAutoDefault(false);
    connect(cancelButton, &QPushButton::clicked, this, &ImageSavePanel::reject);
    confirm_ = new QPushButton(L("保存"), this);
    confirm_->setObjectName(QStringLiteral("saveAsConfirm"));
    // As the default button it also answers Return in the name field, so when the target exists a
    // first Return raises the question and a second one confirms the replacement.
    confirm_->setDefault(true);
    confirm_->setStyleSheet(
        QStringLiteral(
            "QPushButton { background: %1; color: white; border: none; border-radius: 6px; padding: 5px 14px; }"
            "QPushButton:disabled { background: %2; }")
            .arg(cssColor(palette::deskAccent), cssColor(palette::deskAccent.withOpacity(0.4))));
    connect(confirm_, &QPushButton::clicked, this, &ImageSavePanel::confirm);
    buttons->addWidget(cancelButton);
    buttons->addWidget(confirm_);

    return buttons;
}

QString ImageSavePanel::name() const { return nameField_->text(); }

// State and labels follow through textChanged. Setting the text the field already has emits
// nothing, so a pending question then stays.
void ImageSavePanel::setName(const QString& name) { nameField_->setText(name); }

// The same folder again changes nothing and keeps a pending question; another folder means another
// path, for which the question has to be asked anew.
void ImageSavePanel::setFolder(const QString& folder) {
    if (folder == folder_) return;
    folder_ = folder;
    withdraw();
    refresh();
}

// Another format changes the extension and with it the target path, so the answer about the old
// file no longer counts. Picking the current format again leaves the question standing.
void ImageSavePanel::setFormat(StillFormat format) {
    if (format != format_) {
        format_ = format;
        withdraw();
    }
    refresh();
}

// The path does not depend on the scale, but existing_ carries a copy of it: without withdraw(),
// confirming would save at the scale chosen before.
void ImageSavePanel::setScale(StillScale scale) {
    if (scale != scale_) {
        scale_ = scale;
        withdraw();
    }
    refresh();
}

// The label keeps its last text while hidden, so the text alone would report a question that is
// already withdrawn.
QString ImageSavePanel::notice() const { return notice_->isHidden() ? QString() : notice_->text(); }

// Forgets what the last confirm() found on disk. It changes state only; the notice and the
// button's title follow with the next refresh().
void ImageSavePanel::withdraw() {
    existing_.reset();
    folderInTheWay_ = false;
}

void ImageSavePanel::refresh() {
    extension_->setText(QLatin1Char('.') + format_.ext());
    // The shown name is cut to the label's present width, but to no less than 120, since before
    // the first layout that width says nothing about the row. The tool tip and the accessible name
    // carry the whole path.
    const QString display = OutputLibrary::imageFolderName(folder_);
    folderName_->setText(
        folderName_->fontMetrics().elidedText(display, Qt::ElideMiddle, std::max(folderName_->width(), 120)));
    folderName_->setToolTip(folder_);
    folderName_->setAccessibleName(folder_);
    for (auto& [button, f] : formatChips_) markChip(button, f == format_);
    for (auto& [button, s] : scaleChips_) markChip(button, s == scale_);
    const auto [w, h] = scale_.dimensions(imagePixels_.width(), imagePixels_.height());
    preview_->setText(QStringLiteral("%1 × %2 px").arg(w).arg(h));
    if (existing_)
        notice_->setText(L("文件已存在，要替换吗？"));
    else if (folderInTheWay_)
        notice_->setText(L("已有同名的文件夹，请换一个文件名。"));
    const bool asking = existing_ || folderInTheWay_;
    // Equality means the label is in the wrong state: hidden while there is something to say, or
    // shown while there is not. Only then is the dialog resized, so typing in the name field does
    // not disturb its size.
    if (notice_->isHidden() == asking) {
        notice_->setVisible(asking);
        // The sheet grows for the question and shrinks back when it is withdrawn.
        if (QLayout* stack = layout()) stack->activate();
        adjustSize();
    }
    confirm_->setText(existing_ ? L("替换") : L("保存"));
    // During the replace question the button stays enabled, as it gives the answer. After a folder
    // refusal it stays off until an edit calls withdraw().
    confirm_->setEnabled(fileName(name(), format_).has_value() && !folderInTheWay_);
}

// Works in up to two calls. The first looks at the disk and, if the name is taken by a file,
// stores the destination with replace set; the second sends exactly that stored destination,
// without looking again.
void ImageSavePanel::confirm() {
    if (existing_) {
        if (save_) save_(*existing_);
        return;
    }
    const std::optional<QString> file = fileName(name(), format_);
    // The button is disabled in these cases already; the test covers a direct call.
    if (!file || folderInTheWay_) return;
    const QString target = QDir(folder_).filePath(*file);
    const QFileInfo info(target);
    Destination destination{target, format_, scale_, false};
    // isDir() follows links, so a link to a folder is refused as well. It has to be asked before
    // exists(), which is also true for a folder.
    if (info.isDir()) {
        // A file cannot replace a folder: say so instead of offering to replace it.
        folderInTheWay_ = true;
        refresh();
        return;
    }
    // exists() follows links and is false for a broken one, yet the name is taken all the same;
    // isSymLink() catches that case.
    if (info.exists() || info.isSymLink()) {
        destination.replace = true;
        existing_ = destination;
        refresh();
        return;
    }
    // replace is still false here, so a file that turns up after the check has not been agreed to.
    if (save_) save_(destination);
}

// QDialog calls this for Escape too, so the key behaves like the Cancel button: with a question
// open it only goes back to editing. The base class is not called, as that would close the dialog.
void ImageSavePanel::reject() {
    if (existing_ || folderInTheWay_) {
        withdraw();
        refresh();
        return;
    }
    if (cancel_) cancel_();
}

// Unlike reject(), this cancels at once even when a question is open.
void ImageSavePanel::closeEvent(QCloseEvent* event) {
    // The window's close button cancels; the presenter closes the sheet.
    event->ignore();
    withdraw();
    if (cancel_) cancel_();
}

// open() returns immediately, so the dialog lives on the heap and deletes itself on closing. The
// answer comes later through fileSelected; a cancelled chooser emits nothing and the folder stays.
void ImageSavePanel::chooseFolder() {
    auto* panel = new QFileDialog(this, L("选择保存目录"), folder_);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setLabelText(QFileDialog::Accept, L("选择"));
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString& chosen) {
        // cleanPath() drops trailing slashes and ".." parts before setFolder() compares the path
        // with the present one.
        if (!chosen.isEmpty()) setFolder(QDir::cleanPath(chosen));
    });
    panel->open();
}

void ImageSavePanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    MarkOptionsBackground::paint(painter, rect());
}

}  // namespace pemblo
