#pragma once
// The model of one annotation canvas: committed marks, the mark being drawn, the options for
// new marks, the selection, the handle drag in progress, the undo history and colour
// sampling. Main thread only.
//
// Every write of a published property (tool, color, thickness, marks, selection,
// samplingColor, blockSize) emits its change signal, also when the value is unchanged;
// `onChange` is the owner's cue to redraw and is called after the operations that change
// what the canvas shows (see each operation).

#include "main/marks/Mark.h"

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace pemblo {

class MarkDocument : public QObject {
    Q_OBJECT
    Q_PROPERTY(double thickness READ thickness WRITE setThickness NOTIFY thicknessChanged)
    Q_PROPERTY(qint64 blockSize READ blockSize WRITE setBlockSize NOTIFY blockSizeChanged)
    Q_PROPERTY(bool samplingColor READ samplingColor WRITE setSamplingColor NOTIFY samplingColorChanged)

public:
    // Delivers a colour picked anywhere on the screen, or nothing when cancelled.
    using ColorHandler = std::function<void(std::optional<QColor>)>;
    using ScreenSampler = std::function<void(ColorHandler)>;

    explicit MarkDocument(const QSizeF& size, QObject* parent = nullptr);

    // Tool of new marks; also decides what a press may pick. Changing it ends an adjustment,
    // clears the selection and calls onChange.
    MarkTool tool() const { return tool_; }
    void setTool(MarkTool tool);
    // Options for new marks; writing them never changes existing marks.
    MarkColor color() const { return color_; }
    void setColor(MarkColor color);
    double thickness() const { return thickness_; }
    void setThickness(double thickness);
    std::int64_t blockSize() const { return blockSize_; }
    void setBlockSize(std::int64_t blockSize);
    // The next press on the canvas picks a colour from the canvas image.
    bool samplingColor() const { return samplingColor_; }
    void setSamplingColor(bool sampling);

    // Committed marks, bottom first.
    const std::vector<Mark>& marks() const { return marks_; }
    // The mark being drawn, not yet committed.
    const std::optional<Mark>& draft() const { return draft_; }
    // Index in marks() of the selected mark.
    std::optional<std::int64_t> selection() const { return selection_; }
    // Whether the canvas shows a background image; set once by the drawing surface.
    bool canSampleCanvas() const { return canSampleCanvas_; }
    void setCanSampleCanvas(bool can) { canSampleCanvas_ = can; }
    // Opacity given to the colour the next sample picks.
    double sampleOpacity() const { return sampleOpacity_; }
    // Canvas size in points, fixed for the life of the document.
    QSizeF visibleSize() const { return visibleSize_; }
    // Recorded changes that undo can revert.
    std::size_t undoDepth() const { return history_.size(); }

    // marks() followed by the draft.
    std::vector<Mark> renderedMarks() const;
    std::optional<Mark> selectedMark() const;
    // The selected mark's colour whatever its tool, else color().
    MarkColor activeColor() const;
    // The selected mosaic's block size, else blockSize().
    std::int64_t activeBlockSize() const;

    // Sets color() and recolours the selected mark unless it is a mosaic (undoable).
    void applyColor(MarkColor color);
    // Sets blockSize() and the selected mosaic's block size (undoable).
    void applyBlockSize(std::int64_t blockSize);
    // Starts picking a colour: from the canvas image at the next press when there is one,
    // otherwise anywhere on the screen through the screen sampler.
    void beginColorSample(double opacity);

    // Starts a draft at `point` with the given tool, or tool() when none is given.
    void begin(const QPointF& point, const QString& text = {}, std::optional<MarkTool> tool = std::nullopt);
    void extend(const QPointF& point);
    // Commits the draft and selects it; an empty mosaic is dropped.
    void end();

    // Grabs a handle or a whole mark under the pointer; true when an adjustment is in progress.
    bool beginAdjustment(const QPointF& point, double tolerance);
    void adjust(const QPointF& point);
    // Ends the adjustment, recording it when it changed the mark.
    void finishAdjustment();

    void undo();
    // Removes every mark; cannot be undone.
    void clear();

    // Called after the operations that change what the canvas shows.
    std::function<void()> onChange;
    // The screen sampler of beginColorSample without a canvas image; the platform's picker
    // unless replaced.
    ScreenSampler screenSampler;

signals:
    void toolChanged();
    void colorChanged();
    void thicknessChanged();
    void marksChanged();
    void selectionChanged();
    void samplingColorChanged();
    void blockSizeChanged();

private:
    struct Adjustment {
        std::int64_t index;
        Mark original;
        QPointF start;
        std::optional<std::int64_t> handle;
    };
    struct EditEntry {
        std::int64_t index;
        Mark before;
    };
    struct AddEntry {};
    using UndoEntry = std::variant<EditEntry, AddEntry>;

    void changed();
    void setSelection(std::optional<std::int64_t> selection);
    Mark& markAt(std::int64_t index) { return marks_[static_cast<std::size_t>(index)]; }

    MarkTool tool_ = MarkTool::arrow;
    MarkColor color_ = MarkColor::coral;
    double thickness_ = 4;
    std::vector<Mark> marks_;
    std::optional<Mark> draft_;
    std::optional<std::int64_t> selection_;
    std::optional<Adjustment> adjustment_;
    std::vector<UndoEntry> history_;
    bool samplingColor_ = false;
    std::int64_t blockSize_ = 16;
    bool canSampleCanvas_ = false;
    double sampleOpacity_ = 1;
    QSizeF visibleSize_;
};

}  // namespace pemblo
