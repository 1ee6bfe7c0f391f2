/*
 * Builds the panel's widgets once in the constructor; afterwards only texts and the toggle's style
 * change. Each change signal of the model runs refresh(), which reads the whole state again, while
 * clicks go out through the two callbacks and leave the model untouched here. Without canMark the
 * toggle, toolbar and caption stay null, so code after construction has to check for them.
 */
#include "main/recording/RecordingControls.h"

#include "main/common/Localization.h"
#include "main/editor/MarkToolbar.h"
#include "main/recording/RecordingPanelModel.h"
#include "main/style/Fonts.h"
#include "main/style/GlassButton.h"
#include "main/style/LensSurface.h"
#include "main/style/Palette.h"
#include "main/style/PopoverWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

namespace pemblo {

namespace {

// The red dot with its soft red glow (radius 4 around the 8-point circle).
class StatusDot : public QWidget {
public:
    // Just fits the glow: radius 8 around the centre (8, 8) reaches the edges, so a smaller widget
    // would clip it.
    StatusDot() { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        QRadialGradient glow(centre, 8);
        // Stops are fractions of the radius 8, so the fade starts at 4, the edge of the dot
        // painted on top, and ends transparent at 8.
        glow.setColorAt(0.5, QColor(255, 59, 48, 102));
        glow.setColorAt(1.0, QColor(255, 59, 48, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(centre, 8, 8);
        p.setBrush(QColor::fromRgbF(0.85f, 0.18f, 0.27f));
        p.drawEllipse(centre, 4, 4);
    }
};

GlassButton* button(const OrvaneGlassStyle& style, const QString& name) {
    auto* b = new GlassButton;
    b->setObjectName(name);
    b->setGlassStyle(style);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFont(systemFont(12, QFont::DemiBold));
    b->setFixedHeight(30);
    return b;
}

// Fixes the width for the widest text, so a label that switches doesn't move its neighbours.
// Measures with the button's current font, so set that first. Texts of 50 and 40 pixels with a
// symbol of 17 give 50 + 24 + 17 = 91.
void fitWidth(GlassButton* b, const QStringList& texts, double symbol = 0) {
    int widest = 0;
    for (const QString& t : texts) widest = std::max(widest, b->fontMetrics().horizontalAdvance(t));
    b->setFixedWidth(widest + 24 + static_cast<int>(symbol));
}

}  // namespace

RecordingControls::RecordingControls(RecordingPanelModel& model, MarkDocument& marks, bool canMark,
                                     const std::function<void()>& toggle, const std::function<void()>& stop,
                                     QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("RecordingControls"));
    setFixedSize(preferredSize(canMark));
    // Gets no geometry here; resizeEvent finds it by its object name and stretches it over the
    // panel.
    auto* plate = new LensSurface(GlassTone::clear, 23, std::nullopt, this);
    plate->setObjectName(QStringLiteral("plate"));
    plate->setAttribute(Qt::WA_TransparentForMouseEvents);
    plate->lower();

    auto* stack = new QVBoxLayout(this);
    // With the 30-pixel buttons these margins take 54 of the 55 pixels of height the panel has
    // without marks.
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(7);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new StatusDot);
    auto* title = new QLabel(L("录制中"));
    title->setFont(systemFont(12, QFont::DemiBold));
    row->addWidget(title);
    elapsed_ = new QLabel;
    elapsed_->setObjectName(QStringLiteral("elapsed"));
    elapsed_->setFont(systemFont(12, QFont::Normal, true));
    elapsed_->setTextFormat(Qt::PlainText);
    row->addWidget(elapsed_);
    if (canMark) {
        toggle_ = button({GlassTone::clear, 13, true}, QStringLiteral("toggle"));
        toggle_->setFont(systemFont(12));
        fitWidth(toggle_, {L("继续操作页面"), L("屏幕标注")});
        // Captures a copy, because the parameter is a reference that may be gone by the time of a
        // click. An empty function makes the click do nothing.
        connect(toggle_, &QAbstractButton::clicked, this, [toggle] {
            if (toggle) toggle();
        });
        row->addWidget(toggle_);
    }
    row->addStretch(1);
    stop_ = button({GlassTone::stop, 13, true}, QStringLiteral("stop"));
    stop_->setText(L("结束录屏"));
    stop_->setAccessibleName(L("结束录屏"));
    stop_->setSymbol(QStringLiteral("stop.fill"), 11);
    fitWidth(stop_, {stop_->text()}, 11 + 6);
    connect(stop_, &QAbstractButton::clicked, this, [stop] {
        if (stop) stop();
    });
    row->addWidget(stop_);
    stack->addLayout(row);

    if (canMark) {
        toolbar_ = new MarkToolbar(marks);
        stack->addWidget(toolbar_);
        caption_ = new QLabel;
        caption_->setObjectName(QStringLiteral("caption"));
        caption_->setFont(systemFont(11));
        caption_->setTextFormat(Qt::PlainText);
        QPalette muted = caption_->palette();
        muted.setColor(QPalette::WindowText, palette::deskMuted);
        caption_->setPalette(muted);
        stack->addWidget(caption_);
    }
    stack->addStretch(1);

    connect(&model_, &RecordingPanelModel::changed, this, &RecordingControls::refresh);
    // The elapsed time, toggle and caption have no text until this first call.
    refresh();
}

void RecordingControls::refresh() {
    elapsed_->setText(model_.elapsed());
    const bool marking = model_.marking();
    if (toggle_) {
        toggle_->setText(marking ? L("继续操作页面") : L("屏幕标注"));
        toggle_->setAccessibleName(toggle_->text());
        // Replaces the whole style, so 13 and true must match the values given at construction.
        toggle_->setGlassStyle({marking ? GlassTone::selected : GlassTone::clear, 13, true});
    }
    if (caption_) caption_->setText(marking ? L("绘制标记后可直接拖动调整") : L("点击「屏幕标注」开始标记"));
}

void RecordingControls::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Does nothing if a resize comes before the plate exists.
    if (auto* plate = findChild<LensSurface*>(QStringLiteral("plate"))) plate->setGeometry(rect());
}

}  // namespace pemblo
