/*
 * Answers repeated height queries from a small ring of results, emptied whenever the label's
 * inputs differ from those it was filled for.
 */
#include "main/style/WrappedLabel.h"

namespace pemblo {

WrappedLabel::WrappedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { setWordWrap(true); }

WrappedLabel::Inputs WrappedLabel::inputs() const {
    return {text(), font(), contentsMargins(), margin(), indent(), frameWidth(), alignment(), textFormat(), wordWrap()};
}

int WrappedLabel::heightForWidth(int width) const {
    Inputs now = inputs();
    // Checked on every call, so changes made through QLabel's own setters need no hook here.
    if (!(now == answeredFor_)) {
        answeredFor_ = std::move(now);
        answers_.fill(Answer{});
        next_ = 0;
    }
    for (const Answer& a : answers_)
        if (a.width == width) return a.height;
    const int height = QLabel::heightForWidth(width);
    answers_[next_] = {width, height};
    // With eight slots, next_ goes from 7 back to 0, so a ninth width replaces the oldest answer.
    next_ = (next_ + 1) % answers_.size();
    return height;
}

}  // namespace pemblo
