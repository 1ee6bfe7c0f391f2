#pragma once
// The compact option picker of the mark toolbar: a small button showing the current value
// (as text, or as a little drawing of it) and a chevron; clicking it opens a popover list with
// a header and one row per option, the current one checked. markOptionsPopover() is the one
// way the editor presents such small lists.

#include "main/editor/MarkButtonStyle.h"
#include "main/library/OptionList.h"
#include "main/style/PopoverWindow.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

namespace pemblo {

// Opens `content` in a popover below `anchor`: at least 136 wide, padded 6, on the light
// option gradient, in the light scheme, closed by Escape or a click outside.
PopoverWindow* markOptionsPopover(QWidget* anchor, QWidget* content, QWidget* focus = nullptr);

class MarkChoiceControl : public MarkButton {
    Q_OBJECT
public:
    // Draws option `index` into a rectangle of the given width (16 in the button, 24 in the
    // list) in the given colour.
    using Sample = std::function<void(QPainter&, const QRectF&, int index, double width, const QColor&)>;

    struct Options {
        QString title;
        QString identifier;
        int count = 0;
        // The current option's index; absent when the current value is none of the options.
        std::function<std::optional<int>()> selection;
        std::function<void(int)> choose;
        std::function<QString(int)> optionTitle;
        // Shown in the button: the current value's title when set, else its sample.
        std::function<QString()> valueTitle;
        bool showsValue = true;
        Sample sample;
    };

    explicit MarkChoiceControl(Options options, QWidget* parent = nullptr);

    // A picker over typed values: options in order, the current value read through
    // `current`, written through `set`.
    template <class T>
    static MarkChoiceControl* make(
        const QString& title, const QString& identifier, std::vector<T> options, std::function<T()> current,
        std::function<void(T)> set, std::function<QString(T)> optionTitle, bool showsValue,
        std::function<void(QPainter&, const QRectF&, const T&, double, const QColor&)> sample,
        QWidget* parent = nullptr) {
        Options o;
        o.title = title;
        o.identifier = identifier;
        o.count = static_cast<int>(options.size());
        o.selection = [options, current]() -> std::optional<int> {
            const T value = current();
            for (std::size_t i = 0; i < options.size(); ++i)
                if (options[i] == value) return static_cast<int>(i);
            return std::nullopt;
        };
        o.choose = [options, set](int i) { set(options[static_cast<std::size_t>(i)]); };
        o.optionTitle = [options, optionTitle](int i) { return optionTitle(options[static_cast<std::size_t>(i)]); };
        o.valueTitle = [current, optionTitle] { return optionTitle(current()); };
        o.showsValue = showsValue;
        o.sample = [options, sample, current](QPainter& p, const QRectF& r, int i, double width, const QColor& c) {
            sample(p, r, i < 0 ? current() : options[static_cast<std::size_t>(i)], width, c);
        };
        return new MarkChoiceControl(std::move(o), parent);
    }

    bool expanded() const { return popover_ != nullptr; }
    // The open list, or null.
    OptionList* list() const { return list_; }
    PopoverWindow* popover() const { return popover_; }

    void open();
    void closeList();
    // Reads the value again (after the model changed).
    void refresh();

private:
    Options options_;
    QPointer<PopoverWindow> popover_;
    QPointer<OptionList> list_;
};

}  // namespace pemblo
