#pragma once
// The single row of annotation controls over one MarkDocument: the tools, the colour group
// (six swatches, more colours, line weight) or the mosaic block size, undo and clear. It keeps
// no copy of the document's state: it follows the document's change signals and edits the
// document only through its operations. Over a document without a canvas image (the marked
// recording) the mosaic tool is missing and colours are sampled from the screen.

#include "main/marks/MarkColor.h"
#include "main/marks/MarkTool.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QHBoxLayout;

namespace pemblo {

class MarkButton;
class MarkChoiceControl;
class MarkDocument;
class PopoverWindow;

class MarkToolbar : public QWidget {
    Q_OBJECT
public:
    explicit MarkToolbar(MarkDocument& document, QWidget* parent = nullptr);

    MarkDocument& document() const { return document_; }

    // Whether the more-colours popover is open.
    bool showColors() const { return colorPopover_ != nullptr; }
    void setShowColors(bool show);
    PopoverWindow* colorPopover() const { return colorPopover_; }

    // The pieces, for the windows that host the toolbar and for the tests.
    MarkButton* toolButton(MarkTool tool) const;
    MarkButton* swatch(std::size_t index) const { return swatches_[index]; }
    MarkButton* moreColorsButton() const { return moreColors_; }
    MarkChoiceControl* weightPicker() const { return weight_; }
    MarkChoiceControl* blockSizePicker() const { return blockSize_; }
    MarkButton* undoButton() const { return undo_; }
    MarkButton* clearButton() const { return clear_; }
    // Whether the block-size picker shows instead of the colour group.
    bool showsBlockSize() const;

    // Reads the document again.
    void refresh();

private:
    // The row's groups, leading to trailing.
    QHBoxLayout* buildTools();
    MarkChoiceControl* buildBlockSizePicker();
    QWidget* buildColorGroup();
    MarkButton* buildSwatch(const MarkColor& preset);
    MarkChoiceControl* buildWeightPicker();
    QHBoxLayout* buildHistory();
    void followDocument();
    QWidget* separator();

    MarkDocument& document_;
    std::vector<MarkButton*> tools_;
    QWidget* colorGroup_;
    std::vector<MarkButton*> swatches_;
    MarkButton* moreColors_;
    MarkChoiceControl* weight_;
    MarkChoiceControl* blockSize_;
    MarkButton* undo_;
    MarkButton* clear_;
    QPointer<PopoverWindow> colorPopover_;
};

}  // namespace pemblo
