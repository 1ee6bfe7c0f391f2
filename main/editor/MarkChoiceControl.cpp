/*
 * Shows a current choice on a toolbar button and opens a popover list to change it. The choices,
 * their titles and the selection stay with the caller and are reached through the callbacks in
 * options_, so this control keeps no copy of the value. Opening, closing and the popover's own
 * closed signal all lead to refresh(), which brings the accessible value, the selected look and
 * the chevron up to date.
 */
#include "main/editor/MarkChoiceControl.h"

#include "main/library/OptionList.h"
#include "main/style/Fonts.h"
#include "main/style/OrvaneBackdrop.h"
#include "main/style/Palette.h"
#include "main/style/PopoverWindow.h"
#include "platform/symbols/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

namespace pemblo {

using namespace palette;

PopoverWindow* markOptionsPopover(QWidget* anchor, QWidget* content, QWidget* focus) {
    auto* popover = new PopoverWindow(anchor);
    auto* frame = new QWidget;
    auto* box = new QVBoxLayout(frame);
    box->setContentsMargins(6, 6, 6, 6);
    // The frame follows its content's size. With the margins of 6, content at the minimum of 136
    // gives a frame 148 wide.
    box->setSizeConstraint(QLayout::SetFixedSize);
    content->setMinimumWidth(std::max(136, content->minimumWidth()));
    box->addWidget(content);
    popover->setContent(frame);
    popover->toolbarPopoverBackground(&MarkOptionsBackground::paint);
    popover->open(focus);
    return popover;
}

MarkChoiceControl::MarkChoiceControl(Options options, QWidget* parent)
    : MarkButton(parent), options_(std::move(options)) {
    setFixedSize(options_.showsValue ? 64 : 35, 32);
    setTitle(options_.title);
    setObjectName(options_.identifier);
    setProperty("accessibilityIdentifier", options_.identifier);
    // Runs at each paint and asks for the value then, so after a change of choice refresh() only
    // has to request a repaint.
    paintLabel = [this](QPainter& p, const QRectF& r, const QColor& fg) {
        const double chevron = 8;
        double contentWidth = 16;
        QString value;
        if (options_.showsValue) {
            value = options_.valueTitle ? options_.valueTitle() : QString();
            contentWidth = QFontMetricsF(systemFont(13, QFont::DemiBold)).horizontalAdvance(value);
        }
        const double total = contentWidth + 4 + chevron;
        // Sample or value, gap and chevron are centred together. With a sample the block is 16 + 4
        // + 8 = 28, so in a control 35 wide it starts at 3.5 and the chevron at 23.5.
        double x = r.center().x() - total / 2;
        if (options_.showsValue) {
            p.setFont(systemFont(13, QFont::DemiBold));
            p.setPen(fg);
            p.drawText(QRectF(x, r.top(), contentWidth + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, value);
        } else if (options_.sample) {
            // The index -1 marks the button's own sample; list rows pass their index from 0 and a
            // width of 24.
            options_.sample(p, QRectF(x, r.top(), 16, r.height()), -1, 16, fg);
        }
        x += contentWidth + 4;
        Symbols::draw(p, expanded() ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
                      QRectF(x, r.center().y() - chevron / 2, chevron, chevron), fg);
    };
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (expanded())
            closeList();
        else
            open();
    });
    refresh();
}

void MarkChoiceControl::refresh() {
    const QString value = options_.valueTitle ? options_.valueTitle() : QString();
    setProperty("accessibilityValue", value);
    setAccessibleDescription(value);
    // The selected look stands for an open list here, not for a chosen value.
    setSelected(expanded());
    update();
}

void MarkChoiceControl::open() {
    if (expanded()) return;
    // Read once per opening. Without a selection it stays empty, equals no index below, and no row
    // is checked.
    const std::optional<int> current = options_.selection ? options_.selection() : std::nullopt;
    OptionList::Layout layout;
    layout.spacing = 3;
    layout.headerFont = systemFont(11, QFont::DemiBold);
    layout.headerPadding = QMargins(8, 4, 8, 4);
    layout.rowHeight = 32;
    auto* list = new OptionList(
        options_.title, options_.count, current, layout, [this](QPainter& p, const QRectF& r, int i, bool selected) {
            const QRectF inner = r.adjusted(8, 0, -8, 0);
            if (options_.sample) options_.sample(p, QRectF(inner.left(), r.top(), 24, r.height()), i, 24, deskAccent);
            p.setFont(systemFont(13, QFont::DemiBold));
            p.setPen(QColor(deskInk));
            const QString title = options_.optionTitle ? options_.optionTitle(i) : QString();
            // The title starts after the sample's 24 and a gap of 10, the same figures the row
            // width below is built from.
            p.drawText(QRectF(inner.left() + 34, r.top(), inner.width() - 34, r.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, title);
            if (selected) OptionList::paintCheckmark(p, inner, 18);
        });
    // Rows wide enough for the sample, the title, a gap of 10 and the checkmark.
    int titleWidth = 0;
    // The widest title sets the width of every row. Advances are cut to whole numbers, so one is
    // added: 60.4 counts as 61.
    for (int i = 0; i < options_.count; ++i) {
        const QString t = options_.optionTitle ? options_.optionTitle(i) : QString();
        titleWidth = std::max(
            titleWidth, static_cast<int>(QFontMetricsF(systemFont(13, QFont::DemiBold)).horizontalAdvance(t)) + 1);
    }
    for (int i = 0; i < list->count(); ++i) {
        QualityRowButton* row = list->row(i);
        // The fixed parts come to 78, so a widest title of 61 gives rows at least 139 wide.
        row->setMinimumWidth(8 + 24 + 10 + titleWidth + 10 + 18 + 8);
        row->setAccessibleName(options_.optionTitle ? options_.optionTitle(i) : QString());
        row->setCheckable(true);
        row->setChecked(current == i);
    }
    // Choosing only passes the index on; closing the list comes separately through onClose.
    list->onChoose = [this](int i) {
        if (options_.choose) options_.choose(i);
    };
    list->onClose = [this] { closeList(); };
    list_ = list;
    popover_ = markOptionsPopover(this, list, list->initialFocus());
    // Also covers a popover closed by something other than closeList(): both pointers are dropped
    // before refresh() asks whether the list is expanded.
    connect(popover_, &PopoverWindow::closed, this, [this] {
        popover_ = nullptr;
        list_ = nullptr;
        refresh();
    });
    refresh();
}

void MarkChoiceControl::closeList() {
    // Closing may already run the handler connected in open(), which clears the same pointers;
    // clearing them again does no harm, hence the local pointer for the call.
    if (PopoverWindow* p = popover_.data()) p->close();
    popover_ = nullptr;
    list_ = nullptr;
    refresh();
}

}  // namespace pemblo
