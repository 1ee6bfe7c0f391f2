#pragma once
// The quality picker: a glass button (radius 15) showing a three-bar level glyph, the current
// preset's title, its technical summary and a chevron; clicking it opens the list of every preset
// in a popover below it, with the keyboard focus on the current preset. Works for any preset
// type through QualityPreset; the caller owns the selection and hears of every choice.

#include "main/library/OptionList.h"
#include "main/library/QualityPreset.h"
#include "main/style/GlassButton.h"
#include "main/style/PopoverWindow.h"

#include <QPointer>
#include <QVariantAnimation>

#include <functional>
#include <optional>
#include <vector>

namespace pemblo {

// The level glyph: three bars (7, 10, 13 high) of which `level` are lit, on a small plate.
struct QualityBars {
    std::int64_t level = 0;
    static constexpr QSizeF frame{26, 25};
    // Paints the glyph framed in 26 x 25 points at `topLeft`.
    void paint(QPainter& painter, const QPointF& topLeft) const;
};

class QualityControl : public GlassButton {
    Q_OBJECT
public:
    struct Option {
        QString title;
        QString technicalSummary;
        QString label;
    };

    // `selection`: the index of the current preset in `options`, absent when it is none of them.
    QualityControl(const QString& title, const QString& identifier, std::vector<Option> options,
                   std::optional<int> selection, QWidget* parent = nullptr);

    // A picker over the cases of a preset type, starting at `current`; `changed` hears every
    // choice (also of the current preset again).
    template <QualityPreset T>
    static QualityControl* make(const QString& title, const QString& identifier, T current,
                                std::function<void(T)> changed, QWidget* parent = nullptr) {
        const auto cases = T::allCases();
        std::vector<T> presets(cases.begin(), cases.end());
        std::vector<Option> options;
        std::optional<int> index;
        for (std::size_t i = 0; i < presets.size(); ++i) {
            options.push_back({presets[i].title(), presets[i].technicalSummary(), pemblo::label(presets[i])});
            if (presets[i] == current) index = static_cast<int>(i);
        }
        auto* control = new QualityControl(title, identifier, std::move(options), index, parent);
        control->onChoose = [presets, changed](int i) {
            if (changed) changed(presets[static_cast<std::size_t>(i)]);
        };
        return control;
    }
    // Shows the preset of the caller's current value.
    template <QualityPreset T>
    void setSelection(T value) {
        const auto cases = T::allCases();
        std::optional<int> index;
        for (std::size_t i = 0; i < cases.size(); ++i)
            if (cases[i] == value) index = static_cast<int>(i);
        setSelectionIndex(index);
    }

    std::optional<int> selectionIndex() const { return selection_; }
    void setSelectionIndex(std::optional<int> index);
    // Bars lit on the button: the number of options minus the current index (all when the
    // current preset is not among them).
    std::int64_t level() const;

    bool expanded() const { return popover_ != nullptr; }
    OptionList* list() const { return list_; }
    PopoverWindow* popover() const { return popover_; }
    // The chevron's rotation in degrees (0 closed, 180 open; between while it turns).
    double chevronRotation() const { return rotation_; }

    void open();
    void closeList();

    // Called with the index of a chosen row, before the list closes.
    std::function<void(int)> onChoose;

protected:
    void paintLabel(QPainter& painter, const QRectF& rect, const QColor& ink) override;
    void changeEvent(QEvent* event) override;

private:
    void expandedChanged();

    QString title_;
    std::vector<Option> options_;
    std::optional<int> selection_;
    QPointer<PopoverWindow> popover_;
    QPointer<OptionList> list_;
    double rotation_ = 0;
    QVariantAnimation chevron_;
};

}  // namespace pemblo
