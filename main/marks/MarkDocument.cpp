/*
 * Runs the editing of marks on a canvas: drawing, picking, dragging, restyling and undo. A new
 * mark goes through begin, extend and end, living in the draft until end appends it to the
 * committed marks and selects it. A drag goes through beginAdjustment, adjust and
 * finishAdjustment, changing the committed mark in place while a copy of the original is kept. The
 * selection, the drag and the undo entries refer to marks by index, which holds because marks are
 * added and removed at the end, or all cleared together. Operations that restyle, switch tool or
 * undo first finish a drag in progress, so it gets its own undo entry.
 */
#include "main/marks/MarkDocument.h"

#include "platform/core/Geometry.h"
#include "platform/sampler/ColorSampler.h"

#include <QPointer>

#include <cmath>

namespace pemblo {

namespace {

// Compares only points and bend, the parts a drag can change.
bool sameShape(const Mark& a, const Mark& b) {
    if (a.points != b.points) return false;
    if (a.bend.has_value() != b.bend.has_value()) return false;
    return !a.bend || *a.bend == *b.bend;
}

bool within(const QPointF& a, const QPointF& b, double tolerance) {
    return std::hypot(a.x() - b.x(), a.y() - b.y()) <= tolerance;
}

}  // namespace

MarkDocument::MarkDocument(const QSizeF& size, QObject* parent)
    : QObject(parent), screenSampler(&ColorSampler::show), visibleSize_(size) {}

void MarkDocument::changed() {
    if (onChange) onChange();
}

// The index is not checked: callers pass one that is valid in the mark list, since selectedMark
// uses it directly.
void MarkDocument::setSelection(std::optional<std::int64_t> selection) {
    selection_ = selection;
    emit selectionChanged();
}

void MarkDocument::setTool(MarkTool tool) {
    const bool different = tool != tool_;
    tool_ = tool;
    // Listeners run here before the old selection is cleared; a separate signal follows for that.
    emit toolChanged();
    if (!different) return;
    finishAdjustment();
    setSelection(std::nullopt);
    changed();
}

void MarkDocument::setColor(MarkColor color) {
    color_ = color;
    emit colorChanged();
}

void MarkDocument::setThickness(double thickness) {
    thickness_ = thickness;
    emit thicknessChanged();
}

void MarkDocument::setBlockSize(std::int64_t blockSize) {
    blockSize_ = blockSize;
    emit blockSizeChanged();
}

void MarkDocument::setSamplingColor(bool sampling) {
    samplingColor_ = sampling;
    emit samplingColorChanged();
}

std::vector<Mark> MarkDocument::renderedMarks() const {
    std::vector<Mark> all = marks_;
    if (draft_) all.push_back(*draft_);
    return all;
}

std::optional<Mark> MarkDocument::selectedMark() const {
    if (!selection_) return std::nullopt;
    return marks_[static_cast<std::size_t>(*selection_)];
}

MarkColor MarkDocument::activeColor() const {
    if (const auto mark = selectedMark()) return mark->color;
    return color_;
}

std::int64_t MarkDocument::activeBlockSize() const {
    if (const auto mark = selectedMark(); mark && mark->tool() == MarkTool::mosaic) return mark->blockSize;
    return blockSize_;
}

void MarkDocument::applyColor(MarkColor color) {
    // Must come first: a later adjust rebuilds the mark from the copy taken when the drag began,
    // which would bring back the old colour.
    finishAdjustment();
    setColor(color);
    if (selection_) {
        Mark& mark = markAt(*selection_);
        // Equality includes opacity, so the same RGB at another opacity still counts as a change
        // and is recorded.
        if (mark.tool() != MarkTool::mosaic && !(mark.color == color)) {
            // Stores the whole mark before the change. Growing the history does not disturb the
            // reference into the mark list.
            history_.push_back(EditEntry{*selection_, mark});
            mark.color = color;
            emit marksChanged();
        }
    }
    changed();
}

void MarkDocument::applyBlockSize(std::int64_t blockSize) {
    finishAdjustment();
    setBlockSize(blockSize);
    if (selection_) {
        Mark& mark = markAt(*selection_);
        // An unchanged size adds no undo entry, so undo does not appear to do nothing.
        if (mark.tool() == MarkTool::mosaic && mark.blockSize != blockSize) {
            history_.push_back(EditEntry{*selection_, mark});
            mark.blockSize = blockSize;
            emit marksChanged();
        }
    }
    changed();
}

void MarkDocument::beginColorSample(double opacity) {
    sampleOpacity_ = opacity;
    if (canSampleCanvas_) {
        setSamplingColor(true);
        changed();
        return;
    }
    if (!screenSampler) return;
    // The picker may answer after the document is gone; the guarded pointer turns that answer into
    // a no-op. The opacity is captured by value, so a later sample request cannot alter it.
    QPointer<MarkDocument> self(this);
    screenSampler([self, opacity](std::optional<QColor> picked) {
        if (!self || !picked) return;
        if (const auto colour = MarkColor::fromColor(*picked, opacity)) self->applyColor(*colour);
    });
}

void MarkDocument::begin(const QPointF& point, const QString& text, std::optional<MarkTool> tool) {
    setSelection(std::nullopt);
    // Tool, colour, thickness and block size are copied now, so changing the options mid-stroke
    // does not affect this draft.
    draft_ = Mark(tool.value_or(tool_), color_, thickness_, {point}, text, std::nullopt, blockSize_);
    changed();
}

void MarkDocument::extend(const QPointF& point) {
    if (!draft_) return;
    if (draft_->tool() == MarkTool::pen || draft_->tool() == MarkTool::highlight) {
        draft_->points.push_back(point);
    } else {
        // Other tools keep just the press point and the latest one: a press at (10,10) moved
        // through (20,20) to (50,30) leaves (10,10) and (50,30).
        const QPointF first = draft_->points.front();
        draft_->points = {first, point};
    }
    changed();
}

void MarkDocument::end() {
    if (!draft_) return;
    // The draft is emptied before any callback runs, so renderedMarks cannot show the mark twice.
    Mark mark = std::move(*draft_);
    draft_.reset();
    // A mosaic without area, such as a plain click, is discarded without touching the history or
    // the selection.
    if (mark.tool() == MarkTool::mosaic && geo::isEmpty(mark.extent())) {
        changed();
        return;
    }
    history_.push_back(AddEntry{});
    marks_.push_back(std::move(mark));
    emit marksChanged();
    // The mark must already be in the list, because the selection is its index: the third mark
    // gets 2.
    setSelection(static_cast<std::int64_t>(marks_.size()) - 1);
    changed();
}

// Tries the selected mark first, then picks among all marks. With tools other than select and
// mosaic the second stage finds nothing, so a miss clears the selection and returns false.
bool MarkDocument::beginAdjustment(const QPointF& point, double tolerance) {
    finishAdjustment();

    // With the mosaic tool, a selected mark of another kind is not grabbed.
    if (selection_ && (tool_ != MarkTool::mosaic || markAt(*selection_).tool() == MarkTool::mosaic)) {
        const Mark& mark = markAt(*selection_);
        const std::vector<QPointF> handles = mark.handles();
        // Handles come before the body, as a corner or arrow end also lies on the mark. If several
        // are in reach, the lowest index wins.
        for (std::size_t i = 0; i < handles.size(); ++i) {
            if (within(handles[i], point, tolerance)) {
                adjustment_ = Adjustment{*selection_, mark, point, static_cast<std::int64_t>(i)};
                return true;
            }
        }
        // Once selected, a box can also be moved from its interior, and a mark without handles
        // from its top grip.
        const bool grabbed = mark.hits(point, tolerance) ||
                             (handles.empty() && within(mark.moveHandle(), point, tolerance)) ||
                             (mark.tool() == MarkTool::box && geo::contains(mark.extent(), point));
        if (grabbed) {
            adjustment_ = Adjustment{*selection_, mark, point, std::nullopt};
            return true;
        }
    }

    std::optional<std::int64_t> picked;
    // Walks from the top mark down, so the one drawn over the others is picked.
    for (auto i = static_cast<std::int64_t>(marks_.size()) - 1; i >= 0 && !picked; --i) {
        const Mark& mark = markAt(i);
        if (tool_ == MarkTool::select && mark.hits(point, tolerance)) picked = i;
        if (tool_ == MarkTool::mosaic && mark.tool() == MarkTool::mosaic && mark.hits(point, tolerance)) picked = i;
    }
    // Box interiors are tried only when nothing was hit directly, so a mark inside a large box can
    // be picked even when the box lies above it.
    if (tool_ == MarkTool::select && !picked) {
        for (auto i = static_cast<std::int64_t>(marks_.size()) - 1; i >= 0 && !picked; --i)
            if (markAt(i).tool() == MarkTool::box && geo::contains(markAt(i).extent(), point)) picked = i;
    }
    setSelection(picked);

    if (picked) {
        const Mark& mark = markAt(*picked);
        std::optional<std::int64_t> handle;
        // A newly picked mosaic can be resized by the same press; other marks are moved whole
        // until a later press finds them selected.
        if (mark.tool() == MarkTool::mosaic) {
            const std::vector<QPointF> handles = mark.handles();
            for (std::size_t i = 0; i < handles.size() && !handle; ++i)
                if (within(handles[i], point, tolerance)) handle = static_cast<std::int64_t>(i);
        }
        adjustment_ = Adjustment{*picked, mark, point, handle};
    }
    changed();
    return adjustment_.has_value();
}

void MarkDocument::adjust(const QPointF& point) {
    if (!adjustment_) return;
    const Adjustment& a = *adjustment_;
    // Recomputed from the original on each move, so clamping at the canvas edge does not
    // accumulate and dragging back retraces the path.
    const Mark candidate = a.original.adjusted(a.start, point, a.handle, visibleSize_);
    // A mosaic dragged down to no area keeps its last non-empty shape.
    if (!(candidate.tool() == MarkTool::mosaic && geo::isEmpty(candidate.extent()))) {
        // Back at the press point the original is restored exactly. Without this, a click on a
        // straight arrow's middle handle would set a bend, and a click on a box corner could swap
        // its stored points; both would be recorded as changes.
        const bool atStart = point.x() == a.start.x() && point.y() == a.start.y();
        markAt(a.index) = atStart ? a.original : candidate;
        emit marksChanged();
    }
    changed();
}

// However many moves the drag had, it adds at most one undo entry, and none if the shape ended as
// it began.
void MarkDocument::finishAdjustment() {
    if (!adjustment_) return;
    if (!sameShape(markAt(adjustment_->index), adjustment_->original))
        history_.push_back(EditEntry{adjustment_->index, adjustment_->original});
    adjustment_.reset();
}

void MarkDocument::undo() {
    // A drag in progress is recorded first, so this undo reverts that drag.
    finishAdjustment();
    if (history_.empty()) return;
    const UndoEntry entry = std::move(history_.back());
    history_.pop_back();
    if (const auto* edit = std::get_if<EditEntry>(&entry)) {
        // The index still fits: marks added after this edit have been undone already, as entries
        // are reverted newest first.
        markAt(edit->index) = edit->before;
        emit marksChanged();
    } else {
        const auto last = static_cast<std::int64_t>(marks_.size()) - 1;
        // Deselects before removal, so listeners do not see an index past the end of the list.
        if (selection_ && *selection_ == last) setSelection(std::nullopt);
        marks_.pop_back();
        emit marksChanged();
    }
    changed();
}

void MarkDocument::clear() {
    // Deselects while the marks still exist, for the same reason as in undo. The drag is dropped
    // rather than finished, since the history goes too.
    setSelection(std::nullopt);
    adjustment_.reset();
    history_.clear();
    marks_.clear();
    emit marksChanged();
    draft_.reset();
    changed();
}

}  // namespace pemblo
