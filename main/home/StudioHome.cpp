/*
 * Builds the home window's widget tree once, in the constructor, and afterwards keeps its content
 * in step with the snapshots given to setState(). The make methods create the sections and leave
 * the varying parts empty; the refresh methods fill those from state_, first at the end of
 * construction and later when a snapshot differs. User input goes the other way: a click or toggle
 * calls a callback in actions_ and leaves state_ alone, so its outcome shows once a new snapshot
 * arrives. The story illustration stands outside the layouts: it is placed by hand over the column
 * and follows the header through an event filter.
 */
#include "main/home/StudioHome.h"

#include "main/common/Localization.h"
#include "main/common/ShortcutText.h"
#include "main/home/CornerIllustration.h"
#include "main/home/FlyingOrvaneBadge.h"
#include "main/home/StoryIllustration.h"
#include "main/home/SwitchToggle.h"
#include "main/library/DisplayName.h"
#include "main/library/OutputLibrary.h"
#include "main/library/QualityControl.h"
#include "main/style/Fonts.h"
#include "main/style/GlassButton.h"
#include "main/style/GlassCluster.h"
#include "main/style/LensSurface.h"
#include "main/style/OrvaneBackdrop.h"
#include "main/style/Palette.h"
#include "main/style/WrappedLabel.h"
#include "platform/core/LocalDate.h"
#include "platform/symbols/Symbols.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace pemblo {

namespace {

// Changes only the WindowText role, on a copy of the label's own palette, so the other roles keep
// their values. QLabel paints plain text in that role.
void dress(QLabel* label, const QFont& font, const QColor& color) {
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

// The parent may be left out when the label goes straight into a layout: Qt parents it once that
// layout belongs to a widget. Until then nothing owns it.
QLabel* text(const QString& s, const QFont& font, const QColor& color, QWidget* parent = nullptr) {
    auto* label = new QLabel(s, parent);
    dress(label, font, color);
    return label;
}

// Text that wraps at word boundaries.
QLabel* wrappedText(const QString& s, const QFont& font, const QColor& color) {
    auto* label = new WrappedLabel(s);
    dress(label, font, color);
    return label;
}

// Requests the image at no less than twice the logical size. Without a parent there is no screen
// ratio to ask for, so 2 is assumed: a symbol with side 14 is drawn at ratio 2 under a 1x parent
// and at ratio 3 under a 3x one. The label itself stays 14 by 14 in both cases.
QLabel* symbol(const QString& name, int side, const QColor& color, QWidget* parent = nullptr) {
    auto* label = new QLabel(parent);
    const double ratio = parent ? parent->devicePixelRatioF() : 2.0;
    QImage image = Symbols::image(name, side, color, std::max(ratio, 2.0));
    label->setPixmap(QPixmap::fromImage(image));
    label->setFixedSize(side, side);
    label->setAccessibleName(QString());
    return label;
}

// A row of a symbol and a text, the way labels with an icon read.
QWidget* labelRow(const QString& symbolName, int symbolSide, const QString& s, const QFont& font, const QColor& color,
                  int spacing = 6) {
    auto* row = new QWidget;
    // The attribute covers the row's children too, so the mouse reaches whatever lies beneath the
    // whole row.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addWidget(symbol(symbolName, symbolSide, color, row));
    layout->addWidget(text(s, font, color, row));
    return row;
}

// A pane with a backdrop painted under its children.
class BackdropPane : public QWidget {
public:
    explicit BackdropPane(bool dark, QWidget* parent = nullptr)
        : QWidget(parent), backdrop_(new OrvaneBackdrop(dark, this)) {
        backdrop_->setKeptOnDisk(true);
        backdrop_->lower();
    }

protected:
    // No layout manages the backdrop, so it is stretched over the pane here; without this it would
    // not follow the window's size. Lowering it keeps it beneath the pane's other children, which
    // overlap it.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        backdrop_->setGeometry(rect());
        backdrop_->lower();
    }

private:
    // Owned by the pane through Qt's parent link, so it needs no destructor.
    OrvaneBackdrop* backdrop_;
};

// A glass plate holding a layout of its own.
LensSurface* plate(GlassTone tone, double radius, QLayout* content) {
    // setLayout() gives the layout to the surface and makes the widgets already added to it,
    // nested layouts included, children of the surface. The content must not belong to another
    // widget when it is passed in.
    auto* surface = new LensSurface(tone, radius);
    surface->setLayout(content);
    return surface;
}

GlassButton* glassButton(const OrvaneGlassStyle& style) {
    auto* button = new GlassButton;
    button->setGlassStyle(style);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A recent work's title on one line, cut at the end to the room the row leaves it.
class RowTitle : public QLabel {
public:
    RowTitle(const QString& title, const QFont& font) : full_(title) {
        setFont(font);
        // With plain text forced, a title that contains markup such as <b> is shown literally
        // instead of being rendered.
        setTextFormat(Qt::PlainText);
        setText(title);
        // The text's own width is ignored, so a long title cannot widen the row, and the setText()
        // in resizeEvent() cannot feed back into the width it was computed from.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, palette::deskInk);
        setPalette(pal);
    }
    // A minimum width of zero lets the row squeeze the title as far as it must; the height still
    // comes from the font.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // Cuts from full_ and not from the text on show, so a title shortened in a narrow window
        // comes back when the window widens.
        setText(fontMetrics().elidedText(full_, Qt::ElideRight, width()));
    }

private:
    // The uncut title; the label's own text may be an elided form of it.
    QString full_;
};

}  // namespace

// Leaves at least 132 of the header free and stays between 0 and 512: a header of 568 gives 436,
// one of 700 gives 512 (568 before the cap), one of 100 gives 0. A NaN width passes through both
// min and max, so the last check turns it into 0.
double StudioHome::illustrationWidth(double headerWidth) {
    const double s = std::min(std::max(headerWidth - 132, 0.0), 512.0);
    return std::isfinite(s) ? s : 0.0;
}

// Dates less than a year after distantPast() count as unknown too, so the comparison does not
// depend on an exact match with that value.
QString StudioHome::recentDate(const QDateTime& date, const QLocale& locale) {
    if (date < OutputItem::distantPast().addYears(1)) return QString();
    // Abbreviated month, day, hour (with the locale's day-period marker where it uses one), minutes.
    return LocalDate::format(date, QStringLiteral("MMMdjmm"), locale);
}

// state_ and actions_ are set before any section is built, because the builders read the quality
// presets, the audio flag and the busy flag from state_.
StudioHome::StudioHome(StudioHomeState state, StudioHomeActions actions, QWidget* parent)
    : QWidget(parent), state_(std::move(state)), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("StudioHome"));
    setMinimumSize(820, 600 - 27);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(makeSidebar());
    row->addWidget(makeMainColumn(), 1);

    // These run only after both columns exist, since they write to widgets the builders create
    // without a null check for most of them. They fill in the warning, the folder name and the
    // recent list, which have been empty so far.
    refreshBusy();
    refreshRecent();
    refreshWarning();
    refreshFolder();
}

// MARK: sidebar

QWidget* StudioHome::makeSidebar() {
    auto* sidebar = new BackdropPane(true);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(sidebarWidth);
    auto* stack = new QVBoxLayout(sidebar);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(20);
    const QColor white = palette::white;

    auto* brand = new QHBoxLayout;
    brand->setSpacing(10);
    brand->setContentsMargins(0, 0, 0, 16);
    brand->addWidget(new FlyingOrvaneBadge(sidebar));
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    names->addWidget(text(QStringLiteral("Pemblo"), systemFont(16, QFont::DemiBold), white));
    auto* studioName = text(QStringLiteral("CAPTURE STUDIO"), systemFont(9, QFont::Medium, true), white);
    QFont tracked = studioName->font();
    // font() returns a copy, so the changed letter spacing takes effect only when the font is set
    // again.
    tracked.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    studioName->setFont(tracked);
    names->addWidget(studioName);
    brand->addLayout(names);
    brand->addStretch(1);
    stack->addLayout(brand);

    auto* workbenchRow = new QHBoxLayout;
    workbenchRow->setContentsMargins(12, 12, 12, 12);
    workbenchRow->addWidget(labelRow(QStringLiteral("square.grid.2x2"), 14, L("采集工作台"),
                                     systemFont(13, QFont::Medium), GlassTone(GlassTone::dark).ink()));
    workbenchRow->addStretch(1);
    stack->addWidget(plate(GlassTone::dark, 14, workbenchRow));

    // The stretch takes up the spare height and pushes the illustration and the buttons to the
    // bottom of the sidebar.
    stack->addStretch(1);
    stack->addSpacing(4);

    corner_ = new CornerIllustration;
    corner_->setFixedSize(156, 156);
    // What lies under it stands still.
    corner_->setKeepsPicture(true);
    stack->addWidget(corner_, 0, Qt::AlignHCenter);

    // Each button is appended to the stack when this is called, so the order of the calls is the
    // order on screen. Passing this as the context ends the connection along with the window.
    auto sideButton = [&](const QString& label, const QString& symbolName, auto action) {
        GlassButton* button = glassButton({GlassTone::dark, 14, false});
        button->setText(label);
        button->setSymbol(symbolName, 14);
        button->setFont(systemFont(12));
        button->setAccessibleName(label);
        button->setMinimumHeight(12 + 22);
        connect(button, &QAbstractButton::clicked, this, action);
        stack->addWidget(button);
    };
    sideButton(L("打开图片"), QStringLiteral("photo"), [this] { actions_.openImage(); });
    sideButton(L("打开保存目录"), QStringLiteral("folder"), [this] { actions_.revealOutputs(); });

    auto* system = text(L("macOS 14+"), systemFont(11, QFont::Normal, true), QColor(255, 255, 255, 140));
    stack->addWidget(system);
    return sidebar;
}

// MARK: main column

QWidget* StudioHome::makeMainColumn() {
    auto* pane = new BackdropPane(false);
    auto* paneLayout = new QVBoxLayout(pane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The column takes the viewport's width, so its wrapped labels reflow with the window instead
    // of needing the horizontal bar that is switched off below.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAttribute(Qt::WA_TranslucentBackground);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    paneLayout->addWidget(scroll);

    column_ = new QWidget;
    column_->setAutoFillBackground(false);
    QPalette pal = column_->palette();
    pal.setColor(QPalette::WindowText, palette::deskInk);
    column_->setPalette(pal);
    auto* stack = new QVBoxLayout(column_);
    stack->setContentsMargins(28, 28, 28, 28);
    stack->setSpacing(22);
    // header_ is stored here because placeStory() measures it and eventFilter() compares against
    // it.
    stack->addWidget(header_ = makeHeader());
    stack->addWidget(makeCards());
    stack->addWidget(makeSettings());
    stack->addWidget(makeFolderRow());

    const QColor orange(255, 149, 0);
    warningRow_ = new QWidget;
    auto* warningLayout = new QHBoxLayout(warningRow_);
    warningLayout->setContentsMargins(0, 0, 0, 0);
    warningLayout->setSpacing(6);
    warningLayout->addWidget(symbol(QStringLiteral("keyboard.badge.exclamationmark"), 14, orange, warningRow_), 0,
                             Qt::AlignTop);
    warning_ = wrappedText(QString(), systemFont(11), orange);
    warning_->setObjectName(QStringLiteral("shortcutWarning"));
    warningLayout->addWidget(warning_, 1);
    stack->addWidget(warningRow_);

    stack->addWidget(makeRecentHeader());
    recentList_ = new QWidget;
    recentList_->setObjectName(QStringLiteral("recentWorks"));
    recentLayout_ = new QVBoxLayout(recentList_);
    recentLayout_->setContentsMargins(0, 0, 0, 0);
    recentLayout_->setSpacing(8);
    stack->addWidget(recentList_);
    stack->addStretch(1);
    scroll->setWidget(column_);

    story_ = nullptr;
    // Comes after the sections are added: the story is a child of column_ outside its layout and
    // has to be raised above widgets that already exist.
    renewStory();
    // The header gets its real geometry only when the layout runs, so the first useful placement
    // of the story comes from these events.
    header_->installEventFilter(this);
    return pane;
}

QWidget* StudioHome::makeHeader() {
    auto* header = new QWidget;
    auto* stack = new QVBoxLayout(header);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(headerSpacing);
    title_ = text(L("屏幕采集"), systemFont(31, QFont::DemiBold), palette::deskInk);
    // As wide as its text: the story illustration beside it repaints without it.
    stack->addWidget(title_, 0, Qt::AlignLeft);
    subtitle_ = wrappedText(L("选择一种方式，在任意窗口框选你要保留的内容。"), systemFont(13), palette::deskMuted);
    stack->addWidget(subtitle_);
    return header;
}

// Also makes the very first story, when there is none to delete. column_, header_, title_ and
// subtitle_ must exist by then, because placeStory() uses them.
void StudioHome::renewStory() {
    // A new presentation restarts the story from its first frame, with the artwork the last
    // one held: it is not decoded again.
    const std::shared_ptr<const StoryIllustration::Artwork> held = story_ ? StoryIllustration::artwork() : nullptr;
    // The shared pointer above outlives this delete, so the artwork keeps an owner until the new
    // illustration has been made.
    delete story_;
    story_ = new StoryIllustration(column_);
    story_->setObjectName(QStringLiteral("story"));
    // A fresh illustration knows nothing of a capture already running, so it takes the busy flag
    // here and not only in refreshBusy().
    story_->setPaused(state_.busy);
    // What lies under it stands still.
    story_->setKeepsPicture(true);
    placeStory();
    story_->show();
    story_->raise();
}

// Works in column_ coordinates, which header_ and story_ share as children of it. Runs at each
// renewal and whenever the header moves or changes size.
void StudioHome::placeStory() {
    if (!story_ || !header_) return;
    const QRect h = header_->geometry();
    const double s = illustrationWidth(h.width());
    const double height = s / StoryIllustration::aspectRatio();
    // QRect::right() is one less than the true edge, hence the + 1. A header at x 28 and 568 wide
    // has right() 595, so a story 436 wide starts at 596 - 436 = 160 and ends flush with the
    // header. It starts 32 above the header's top.
    story_->setGeometry(static_cast<int>(std::lround(h.right() + 1 - s)), h.top() - 32,
                        static_cast<int>(std::lround(s)), static_cast<int>(std::lround(height)));
    story_->raise();
    // The artwork lies beside the title; where the subtitle's line reaches under it, the
    // subtitle goes down until it clears the artwork (an empty illustration is passed over).
    const int textWidth = std::min(subtitle_->fontMetrics().horizontalAdvance(subtitle_->text()), h.width());
    // Measured from the header's top, where the title begins, and rounded up so that a fraction of
    // a pixel still counts as covered.
    const int artworkBottom = static_cast<int>(std::ceil(height)) - 32;
    int spacing = headerSpacing;
    // With a header of 568 and a story of 436, a subtitle wider than 132 reaches under the
    // artwork. If the story is 130 high and the title 38, the artwork ends at 98 and the spacing
    // becomes 98 + 4 - 38 = 64, which starts the subtitle 4 below it.
    if (story_->hasArtwork() && textWidth > h.width() - s)
        spacing = std::max(headerSpacing, artworkBottom + 4 - title_->height());
    // The cast holds because makeHeader() gives the header a QVBoxLayout; another kind of layout
    // there would break it.
    auto* stack = static_cast<QBoxLayout*>(header_->layout());
    // A new spacing changes the header's height, which sends a Resize back through eventFilter()
    // to this method. Setting it only when it differs lets that round end.
    if (stack->spacing() != spacing) stack->setSpacing(spacing);
}

// Qt updates the geometry before it delivers these events, so placeStory() already reads the new
// one. The event is passed on and not consumed, so the header still handles it.
bool StudioHome::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) placeStory();
    return QWidget::eventFilter(watched, event);
}

QWidget* StudioHome::makeCards() {
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(15);
    layout->setVerticalSpacing(15);
    int index = 0;
    for (CaptureMode mode : CaptureMode::allCases()) {
        const bool first = mode == CaptureMode::screenshot;
        GlassButton* card = glassButton({first ? GlassTone::selected : GlassTone::clear, 24, false});
        card->setObjectName(QStringLiteral("card-%1").arg(index + 1));
        card->setAccessibleName(mode.title());
        card->setToolTip(mode.description());
        card->setMinimumHeight(126);
        // An explicit minimum replaces the one the card's layout would ask for, so a long title
        // cannot hold one column wider than the other; the equal stretches then share the width.
        card->setMinimumWidth(10);
        card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        auto* label = new QVBoxLayout(card);
        label->setContentsMargins(16, 16, 16, 16);
        label->setSpacing(12);
        auto* top = new QHBoxLayout;
        auto* tileLayout = new QVBoxLayout;
        tileLayout->setContentsMargins(0, 0, 0, 0);
        tileLayout->addWidget(symbol(mode.icon(), 18, palette::deskAccent), 0, Qt::AlignCenter);
        LensSurface* tile = plate(GlassTone::selected, 14, tileLayout);
        tile->setFixedSize(42, 42);
        tile->setAttribute(Qt::WA_TransparentForMouseEvents);
        top->addWidget(tile);
        top->addStretch(1);
        auto* capsule = text(displayShortcut(mode.shortcut()), systemFont(11, QFont::Medium, true), palette::deskMuted);
        capsule->setContentsMargins(9, 6, 9, 6);
        // The margins are set first so that the size hint includes them: a hint of 26 gives a
        // radius of 13, which rounds the ends into half circles.
        capsule->setStyleSheet(QStringLiteral("QLabel { background: rgba(255,255,255,128); border-radius: %1px; }")
                                   .arg(capsule->sizeHint().height() / 2));
        top->addWidget(capsule);
        label->addLayout(top);
        label->addWidget(text(mode.title(), systemFont(16, QFont::DemiBold), palette::deskInk));
        auto* description = wrappedText(mode.description(), systemFont(11), palette::deskMuted);
        label->addWidget(description);
        label->addStretch(1);
        // Has to follow the last child added, as it covers only those present now. Presses and
        // hovering over the labels or the tile then reach the card itself.
        for (QWidget* child : card->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(card, &QAbstractButton::clicked, this, [this, mode] { actions_.begin(mode); });
        // Fills two columns row by row: index 0 and 1 go to the first row, and index 3 lands in
        // row 1, column 1.
        layout->addWidget(card, index / 2, index % 2);
        // Kept so that refreshBusy() can switch the cards off during a capture; the grid owns
        // them.
        cards_.push_back(card);
        ++index;
    }
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    return new GlassCluster(grid, 15);
}

QWidget* StudioHome::makeSettings() {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    const QFont captionFont = systemFont(12, QFont::DemiBold);

    auto* left = new QVBoxLayout;
    left->setSpacing(8);
    auto* leftCaption = text(L("截图导出画质"), captionFont, palette::deskMuted);
    leftCaption->setFixedHeight(19);
    left->addWidget(leftCaption);
    auto* shot = QualityControl::make<ScreenshotExportPreset>(
        L("截图导出画质"), QStringLiteral("screenshot-quality"), state_.screenshotExportPreset,
        [this](ScreenshotExportPreset preset) { actions_.setScreenshotExportPreset(preset); });
    // Stored as a plain QWidget, but setState() casts it back to QualityControl, so only a control
    // of that type may be put here. The same goes for recordingQuality_.
    screenshotQuality_ = shot;
    left->addWidget(shot);
    row->addLayout(left, 1);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(54);
    divider->setStyleSheet(QStringLiteral("color: rgba(23,38,27,40);"));
    row->addWidget(divider);

    auto* right = new QVBoxLayout;
    right->setSpacing(8);
    auto* captionRow = new QHBoxLayout;
    captionRow->setSpacing(8);
    auto* rightCaption = text(L("录屏画质"), captionFont, palette::deskMuted);
    rightCaption->setFixedHeight(19);
    captionRow->addWidget(rightCaption);
    captionRow->addStretch(1);
    audio_ = new SwitchToggle(L("录制系统声音"));
    // Set before the signal is connected, so the starting value is not reported as a user's
    // choice.
    audio_->setChecked(state_.systemAudio);
    connect(audio_, &QAbstractButton::toggled, this, [this](bool on) {
        // Tells the user's toggle from setState() bringing the switch into line. In the second
        // case state_ already holds the new value, the two are equal, and no action is sent back.
        if (state_.systemAudio != on) actions_.setSystemAudio(on);
    });
    captionRow->addWidget(text(L("录制系统声音"), systemFont(12), palette::deskMuted));
    captionRow->addWidget(audio_);
    right->addLayout(captionRow);
    auto* video =
        QualityControl::make<VideoQuality>(L("录屏画质"), QStringLiteral("recording-quality"), state_.videoQuality,
                                           [this](VideoQuality quality) { actions_.setVideoQuality(quality); });
    recordingQuality_ = video;
    right->addWidget(video);
    row->addLayout(right, 1);

    return plate(GlassTone::clear, 17, row);
}

QWidget* StudioHome::makeFolderRow() {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 12, 12, 12);
    row->addWidget(
        labelRow(QStringLiteral("folder"), 14, L("图片保存位置"), systemFont(13, QFont::DemiBold), palette::deskInk));
    row->addSpacing(10);
    // Why the stored folder is passed over, when it is.
    folderNote_ = wrappedText(QString(), systemFont(11), QColor(255, 149, 0));
    folderNote_->setObjectName(QStringLiteral("imageFolderNote"));
    // The hidden note takes no room in the row, and the stretch after it keeps the menu at the
    // right edge.
    folderNote_->hide();
    row->addWidget(folderNote_, 1);
    row->addStretch(1);
    folderMenu_ = new QToolButton;
    folderMenu_->setObjectName(QStringLiteral("imageFolderMenu"));
    folderMenu_->setAccessibleName(L("图片保存位置"));
    folderMenu_->setPopupMode(QToolButton::InstantPopup);
    folderMenu_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    folderMenu_->setMaximumWidth(folderMenuMaxWidth);
    folderMenu_->setFont(systemFont(13));
    folderMenu_->setCursor(Qt::PointingHandCursor);
    folderMenu_->setStyleSheet(QStringLiteral(
        "QToolButton { color: rgb(23,38,27); background: rgba(255,255,255,140); border: 1px solid rgba(23,38,27,30);"
        " border-radius: 6px; padding: 3px 18px 3px 8px; }"
        "QToolButton::menu-indicator { subcontrol-position: right center; right: 5px; }"));
    // The entries only call the action; the button's text changes when a snapshot with another
    // imageSaveLocation reaches refreshFolder(). An empty optional stands for the desktop, and the
    // word library for the entry beneath it.
    auto* menu = new QMenu(folderMenu_);
    menu->addAction(L("桌面"), this, [this] { actions_.setImageFolder(std::nullopt); });
    menu->addAction(L("Pemblo作品"), this, [this] { actions_.setImageFolder(QStringLiteral("library")); });
    menu->addSeparator();
    menu->addAction(L("选择文件夹…"), this, [this] { actions_.chooseImageFolder(); });
    folderMenu_->setMenu(menu);
    row->addWidget(folderMenu_);
    return plate(GlassTone::clear, 15, row);
}

QWidget* StudioHome::makeRecentHeader() {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(text(L("最近作品"), systemFont(16, QFont::DemiBold), palette::deskInk));
    row->addStretch(1);
    GlassButton* reveal = glassButton({GlassTone::clear, 13, true});
    reveal->setText(L("在访达中查看"));
    reveal->setSymbol(QStringLiteral("arrow.up.right"), 11);
    reveal->setFont(systemFont(11));
    reveal->setAccessibleName(L("在访达中查看"));
    reveal->setFixedHeight(29);
    // The hint is read after the text, symbol and font are set, so the button cannot be squeezed
    // below what they need.
    reveal->setMinimumWidth(reveal->sizeHint().width());
    connect(reveal, &QAbstractButton::clicked, this, [this] { actions_.revealRecentOutput(); });
    row->addWidget(reveal);
    return header;
}

// MARK: published state

void StudioHome::setState(const StudioHomeState& state) {
    // state_ is replaced before any refresh because the refresh methods and the audio handler read
    // it; the old snapshot serves only for the comparisons below.
    const StudioHomeState old = std::exchange(state_, state);
    if (old.busy != state_.busy) refreshBusy();
    if (old.outputs != state_.outputs) refreshRecent();
    if (old.shortcutWarningText != state_.shortcutWarningText || old.storageWarningText != state_.storageWarningText)
        refreshWarning();
    if (old.imageSaveLocation != state_.imageSaveLocation || old.imageFolderNote != state_.imageFolderNote)
        refreshFolder();
    if (old.presentation != state_.presentation) renewStory();
    // Compared with the switch itself and not with the old snapshot, since a click moves the
    // switch before any state changes. If the next snapshot still holds the former value, this
    // puts the switch back.
    if (audio_->isChecked() != state_.systemAudio) audio_->setChecked(state_.systemAudio);
    if (old.screenshotExportPreset != state_.screenshotExportPreset)
        static_cast<QualityControl*>(screenshotQuality_)->setSelection(state_.screenshotExportPreset);
    if (old.videoQuality != state_.videoQuality)
        static_cast<QualityControl*>(recordingQuality_)->setSelection(state_.videoQuality);
}

// Disables just the cards and the two quality controls; the recent works and the folder menu stay
// usable during a capture.
void StudioHome::refreshBusy() {
    const bool enabled = !state_.busy;
    for (GlassButton* card : cards_) card->setEnabled(enabled);
    if (screenshotQuality_) screenshotQuality_->setEnabled(enabled);
    if (recordingQuality_) recordingQuality_->setEnabled(enabled);
    // Nothing moves while a capture runs: it would only take time from it.
    if (story_) story_->setPaused(state_.busy);
    if (corner_) corner_->setPaused(state_.busy);
}

// Gives each warning that is present its own line: two texts make two lines, and none leaves the
// string empty, which hides the whole row with its symbol. Only the shortcut text passes through
// displayShortcut().
void StudioHome::refreshWarning() {
    QStringList lines;
    if (!state_.shortcutWarningText.isEmpty()) lines << displayShortcut(state_.shortcutWarningText);
    if (!state_.storageWarningText.isEmpty()) lines << state_.storageWarningText;
    const QString warning = lines.join(QLatin1Char('\n'));
    warning_->setText(warning);
    warningRow_->setVisible(!warning.isEmpty());
}

// The tooltip keeps the full name, as the button may show it shortened.
void StudioHome::refreshFolder() {
    const QString& name = state_.imageSaveLocation;
    folderMenu_->setToolTip(name);
    const QFontMetrics fm(folderMenu_->font());
    // The style sheet's side padding (8 + 18) and borders (1 + 1) use 28 of the button's maximum
    // width, so reserving 30 leaves the text 205 of 235. Cutting in the middle keeps both ends of
    // the name readable.
    folderMenu_->setText(fm.elidedText(name, Qt::ElideMiddle, folderMenuMaxWidth - 30));
    folderNote_->setText(state_.imageFolderNote);
    folderNote_->setVisible(!state_.imageFolderNote.isEmpty());
}

void StudioHome::refreshRecent() {
    // takeAt() hands the item over to the caller, and a layout item does not own its widget, so
    // both are deleted here. Taking index 0 until null empties the layout without an index that
    // shifts.
    while (QLayoutItem* item = recentLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<OutputItem>& outputs = state_.outputs;
    if (outputs.isEmpty()) {
        auto* empty = new QWidget;
        empty->setObjectName(QStringLiteral("recentEmpty"));
        auto* row = new QHBoxLayout(empty);
        row->setContentsMargins(0, 8, 0, 8);
        row->setSpacing(12);
        row->addWidget(symbol(QStringLiteral("tray"), 19, palette::deskMuted, empty));
        row->addWidget(text(L("保存后的图片和视频会显示在这里。"), systemFont(12), palette::deskMuted));
        row->addStretch(1);
        recentLayout_->addWidget(empty);
        return;
    }
    const QFont body = systemFont(13);
    // Shows the first 12 outputs in the order given, without sorting them. The explicit type is
    // needed because size() and recentLimit have different integer types.
    for (qsizetype i = 0; i < std::min<qsizetype>(outputs.size(), recentLimit); ++i) {
        const OutputItem item = outputs[i];
        GlassButton* button = glassButton({GlassTone::clear, 13, true});
        button->setObjectName(QStringLiteral("recent-%1").arg(i));
        button->setAccessibleName(item.title());
        button->setToolTip(item.path());
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(10, 10, 10, 10);
        row->addWidget(
            symbol(item.isVideo() ? QStringLiteral("film") : QStringLiteral("photo"), 15, palette::deskAccent));
        // Hidden characters shown as their codes, so a name cannot reorder how it reads.
        auto* title = new RowTitle(visibleName(item.title()), body);
        title->setObjectName(QStringLiteral("title"));
        row->addWidget(title, 1);
        row->addWidget(text(recentDate(item.date), body, palette::deskMuted));
        row->addWidget(symbol(QStringLiteral("arrow.up.right"), 11, palette::deskMuted));
        // As with the cards, this comes after the row is filled, so a click on the title, date or
        // symbols counts as a click on the button.
        for (QWidget* child : button->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
        button->setMinimumHeight(button->sizeHint().height());
        // The url is copied into the handler, so it does not depend on state_.outputs, which a
        // later snapshot replaces.
        connect(button, &QAbstractButton::clicked, this, [this, url = item.url] { actions_.openOutput(url); });
        recentLayout_->addWidget(button);
    }
}

}  // namespace pemblo
