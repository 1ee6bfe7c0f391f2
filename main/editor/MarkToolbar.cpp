/*
 * Shows and edits the state of a MarkDocument through tool buttons, a group of options and the
 * undo and clear buttons. A click on these writes to the document and then calls refresh(), which
 * also runs on the document's change signals and sets the widgets from what it reads there. The
 * constructor builds the widgets before connecting the signals, since refresh() uses them without
 * null checks. Tool buttons and swatches are matched to their values by position in tools_ and
 * swatches_. The document is held by reference and has to outlive the toolbar.
 */
#include "main/editor/MarkToolbar.h"

#include "main/common/Localization.h"
#include "main/editor/MarkButtonStyle.h"
#include "main/editor/MarkChoiceControl.h"
#include "main/editor/MarkColorControls.h"
#include "main/editor/MarkWeight.h"
#include "main/editor/MosaicGlyph.h"
#include "main/marks/MarkDocument.h"
#include "main/style/Fonts.h"
#include "main/style/Palette.h"
#include "main/style/PopoverWindow.h"
#include "main/style/Shapes.h"

#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>

namespace pemblo {

using namespace palette;

namespace {

// Symbols in the toolbar's 16-point font.
constexpr double symbolSide = 18;

class Separator : public QWidget {
public:
    // 7 wide: a line of 1 with 3 free on either side, which paintEvent() matches by starting at x
    // = 3.
    explicit Separator(QWidget* parent) : QWidget(parent) { setFixedSize(1 + 3 + 3, 19); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(capsule(QRectF(3, 0, 1, 19)), QColor(deskInk.withOpacity(0.16)));
    }
};

// The layout has no owner until the caller passes it to addLayout() or setLayout(), which takes it
// over.
QHBoxLayout* row(int spacing) {
    auto* box = new QHBoxLayout;
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(spacing);
    return box;
}

}  // namespace

MarkToolbar::MarkToolbar(MarkDocument& document, QWidget* parent) : QWidget(parent), document_(document) {
    setFont(systemFont(16, QFont::Medium));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, deskInk);
    pal.setColor(QPalette::ButtonText, deskInk);
    setPalette(pal);

    auto* bar = new QHBoxLayout(this);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(6);
    // Ties the toolbar to its size hint, so it resizes itself when refresh() swaps the block size
    // picker and the colour group.
    bar->setSizeConstraint(QLayout::SetFixedSize);

    bar->addLayout(buildTools());
    bar->addWidget(separator());
    // Options: the block size of mosaics, or the colour group.
    bar->addWidget(buildBlockSizePicker());
    bar->addWidget(buildColorGroup());
    bar->addWidget(separator());
    bar->addLayout(buildHistory());
    followDocument();
    refresh();
}

QHBoxLayout* MarkToolbar::buildTools() {
    QHBoxLayout* toolRow = row(3);
    // toolButton() indexes tools_ by tool.value(), so a button's position here has to equal that
    // value.
    for (MarkTool tool : MarkTool::allCases()) {
        auto* button = new MarkButton(tool.icon().value_or(QString()), QSize(31, 32), this);
        button->setSymbolSize(symbolSide);
        button->setTitle(tool.title());
        button->setObjectName(QStringLiteral("tool-") + tool.rawValue());
        button->setCheckable(true);
        // A tool without an icon gets its label painted instead, as a 22 by 22 glyph around the
        // centre of the label area.
        if (!tool.icon())
            button->paintLabel = [](QPainter& p, const QRectF& r, const QColor& c) {
                MosaicGlyph::paint(p, QRectF(r.center().x() - 11, r.center().y() - 11, 22, 22), c);
            };
        connect(button, &QAbstractButton::clicked, this, [this, tool] {
            document_.setTool(tool);
            // A click toggles a checkable button, so clicking the tool already in use would leave
            // it unchecked; refresh() sets the check again from the document.
            refresh();
        });
        tools_.push_back(button);
        toolRow->addWidget(button);
    }
    return toolRow;
}

MarkChoiceControl* MarkToolbar::buildBlockSizePicker() {
    // A block size outside the three options leaves no row checked, yet the button still shows it,
    // for instance as "24 px", because its text is made from the current value and not from an
    // option.
    blockSize_ = MarkChoiceControl::make<std::int64_t>(
        L("块大小"), QStringLiteral("mosaic-block-size"), {8, 16, 32}, [this] { return document_.activeBlockSize(); },
        [this](std::int64_t v) {
            document_.applyBlockSize(v);
            refresh();
        },
        [](std::int64_t v) { return QString::number(v) + QStringLiteral(" px"); }, true,
        [](QPainter& p, const QRectF& r, const std::int64_t& v, double, const QColor& c) {
            MosaicDensitySample{v}.paint(p, QRectF(r.left(), r.center().y() - 8, 24, 16), c);
        },
        this);
    return blockSize_;
}

// Six swatches, more colours and the line weight.
QWidget* MarkToolbar::buildColorGroup() {
    // Created first because buildSwatch() and buildWeightPicker() use it as the parent of their
    // widgets.
    colorGroup_ = new QWidget(this);
    QHBoxLayout* colors = row(2);
    colorGroup_->setLayout(colors);
    // refresh() indexes swatches_ with positions in allCases(), so the two must keep the same
    // order and length.
    for (const MarkColor& preset : MarkColor::allCases()) {
        swatches_.push_back(buildSwatch(preset));
        colors->addWidget(swatches_.back());
    }
    moreColors_ = new MarkButton(QStringLiteral("paintpalette"), QSize(29, 32), colorGroup_);
    moreColors_->setSymbolSize(symbolSide);
    moreColors_->setAccessibleName(L("更多颜色"));
    moreColors_->setObjectName(QStringLiteral("more-colors"));
    connect(moreColors_, &QAbstractButton::clicked, this, [this] { setShowColors(!showColors()); });
    colors->addWidget(moreColors_);
    colors->addWidget(buildWeightPicker());
    return colorGroup_;
}

// A preset colour's dot, ringed while it is the active colour.
MarkButton* MarkToolbar::buildSwatch(const MarkColor& preset) {
    auto* swatch = new MarkButton(QString(), QSize(24, 32), colorGroup_);
    swatch->setTitle(preset.title());
    swatch->setObjectName(QStringLiteral("swatch-%1").arg(preset.rgb(), 6, 16, QLatin1Char('0')));
    swatch->setCheckable(true);
    // The ring is decided at paint time from the document, so refresh() only needs to call
    // update() for it to move to another swatch.
    swatch->paintLabel = [this, preset](QPainter& p, const QRectF& r, const QColor&) {
        p.save();
        // Full opacity whatever the painter arrives with, so the dot shows the preset's own
        // colour; restore() brings the earlier state back.
        p.setOpacity(1);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c = r.center();
        if (document_.activeColor() == preset) {
            p.setPen(QPen(QColor(deskAccent), 1.5));
            p.setBrush(Qt::NoBrush);
            // A pen of 1.5 centred on radius 9.25 covers 8.5 to 10, which leaves a gap of 1.5
            // around the dot of radius 7.
            p.drawEllipse(c, 10 - 0.75, 10 - 0.75);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(preset.qColor());
        p.drawEllipse(c, 7, 7);
        p.setPen(QPen(QColor(0, 0, 0, static_cast<int>(0.16 * 255)), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, 6.5, 6.5);
        p.restore();
    };
    connect(swatch, &QAbstractButton::clicked, this, [this, preset] {
        document_.applyColor(preset);
        refresh();
    });
    return swatch;
}

MarkChoiceControl* MarkToolbar::buildWeightPicker() {
    const auto allWeights = MarkWeight::allCases();
    std::vector<MarkWeight> weights(allWeights.begin(), allWeights.end());
    // The document stores a thickness: MarkWeight::of() turns it into a weight for the picker, and
    // rawValue() turns a choice back. With showsValue false the button draws the line sample
    // instead of the title.
    weight_ = MarkChoiceControl::make<MarkWeight>(
        L("线条粗细或文字大小"), QStringLiteral("annotation-weight"), weights,
        [this] { return MarkWeight::of(document_.thickness()); },
        [this](MarkWeight w) {
            document_.setThickness(w.rawValue());
            refresh();
        },
        [](MarkWeight w) { return w.title(); }, false,
        [](QPainter& p, const QRectF& r, const MarkWeight& w, double width, const QColor& c) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            const double h = w.rawValue();
            // The raw value is used directly as the line's height and centred vertically: a value
            // of 4 around y = 16 spans 14 to 18.
            p.fillPath(capsule(QRectF(r.left(), r.center().y() - h / 2, width, h)), c);
            p.restore();
        },
        colorGroup_);
    return weight_;
}

QHBoxLayout* MarkToolbar::buildHistory() {
    QHBoxLayout* history = row(3);
    undo_ = new MarkButton(QStringLiteral("arrow.uturn.backward"), QSize(31, 32), this);
    undo_->setSymbolSize(symbolSide);
    undo_->setTitle(L("撤销"));
    undo_->setObjectName(QStringLiteral("undo"));
    connect(undo_, &QAbstractButton::clicked, this, [this] {
        document_.undo();
        refresh();
    });
    clear_ = new MarkButton(QStringLiteral("eraser"), QSize(31, 32), this);
    clear_->setSymbolSize(symbolSide);
    clear_->setTitle(L("清除标记"));
    clear_->setObjectName(QStringLiteral("clear"));
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        document_.clear();
        refresh();
    });
    history->addWidget(undo_);
    history->addWidget(clear_);
    return history;
}

// The toolbar reads the document again whenever it changes.
void MarkToolbar::followDocument() {
    // The signals in this list must share one signature, because the loop deduces a single pointer
    // type for them. refresh() has to stay a pure reader of the document; a change made there
    // could emit one of these signals and call it again.
    for (auto signal : {&MarkDocument::toolChanged, &MarkDocument::colorChanged, &MarkDocument::thicknessChanged,
                        &MarkDocument::marksChanged, &MarkDocument::selectionChanged,
                        &MarkDocument::samplingColorChanged, &MarkDocument::blockSizeChanged})
        connect(&document_, signal, this, &MarkToolbar::refresh);
}

QWidget* MarkToolbar::separator() { return new Separator(this); }

MarkButton* MarkToolbar::toolButton(MarkTool tool) const { return tools_[static_cast<std::size_t>(tool.value())]; }

bool MarkToolbar::showsBlockSize() const {
    if (document_.tool() == MarkTool::mosaic) return true;
    // A selected mosaic mark brings up the block size even while another tool is active.
    const auto mark = document_.selectedMark();
    return mark && mark->tool() == MarkTool::mosaic;
}

void MarkToolbar::setShowColors(bool show) {
    if (show == showColors()) return;
    if (!show) {
        // Works on a plain pointer because closing can run the closed handler below, which clears
        // colorPopover_.
        if (PopoverWindow* p = colorPopover_.data()) p->close();
        colorPopover_ = nullptr;
        refresh();
        return;
    }
    // The callbacks are stored in the popover's controls, so they hold a guarded pointer and do
    // nothing once the toolbar is gone.
    QPointer<MarkToolbar> self(this);
    colorPopover_ = DesktopMarkColors::popover(
        moreColors_, document_.activeColor(),
        [self](MarkColor colour) {
            MarkToolbar* toolbar = self.data();
            if (!toolbar) return;
            toolbar->document_.applyColor(colour);
            toolbar->setShowColors(false);
        },
        [self](double opacity) {
            MarkToolbar* toolbar = self.data();
            if (!toolbar) return;
            // Closes the popover before sampling starts, so that it is out of the way; the opacity
            // set in the popover goes along to the document.
            toolbar->setShowColors(false);
            toolbar->document_.beginColorSample(opacity);
        });
    // Covers closing that does not pass through setShowColors(), such as Escape or a click
    // outside, so that the more-colours button loses its highlight then too.
    connect(colorPopover_, &PopoverWindow::closed, this, [this] {
        colorPopover_ = nullptr;
        refresh();
    });
    refresh();
}

void MarkToolbar::refresh() {
    const MarkTool current = document_.tool();
    for (MarkTool tool : MarkTool::allCases()) {
        MarkButton* b = toolButton(tool);
        // The mosaic tool is hidden while the document cannot sample its canvas; the other tools
        // stay visible.
        b->setVisible(tool != MarkTool::mosaic || document_.canSampleCanvas());
        b->setSelected(tool == current);
        b->setChecked(tool == current);
    }
    const bool blocks = showsBlockSize();
    // The two visibilities are opposites, so one option group shows at a time.
    blockSize_->setVisible(blocks);
    colorGroup_->setVisible(!blocks);
    blockSize_->refresh();
    weight_->refresh();

    const MarkColor active = document_.activeColor();
    bool preset = false;
    const auto& presets = MarkColor::allCases();
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const bool chosen = presets[i] == active;
        preset = preset || chosen;
        swatches_[i]->setChecked(chosen);
        swatches_[i]->update();
    }
    const bool sampling = document_.samplingColor();
    moreColors_->setSymbol(sampling ? QStringLiteral("eyedropper") : QStringLiteral("paintpalette"));
    // Also highlighted with the popover closed when the active colour equals no preset, since no
    // swatch is ringed then.
    moreColors_->setSelected(showColors() || sampling || !preset);
    moreColors_->setToolTip(sampling ? L("点击截图吸取颜色，按 Esc 取消") : L("更多颜色"));

    const bool hasMarks = !document_.marks().empty();
    undo_->setEnabled(hasMarks);
    clear_->setEnabled(hasMarks);
}

}  // namespace pemblo
