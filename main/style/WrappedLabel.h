#pragma once
// A label whose text wraps at word boundaries. While a window is being put together its layouts
// ask a wrapped label for its height at the same few widths again and again, and QLabel lays the
// whole text out anew for every question; this label keeps its last answers for as long as the
// text, font and margins they were worked out for stay the same.

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QString>

#include <array>

namespace pemblo {

class WrappedLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappedLabel(const QString& text = QString(), QWidget* parent = nullptr);

    int heightForWidth(int width) const override;

private:
    // What QLabel's answer depends on besides the width.
    struct Inputs {
        QString text;
        QFont font;
        QMargins margins;
        int margin = 0;
        int indent = 0;
        int frameWidth = 0;
        Qt::Alignment alignment;
        Qt::TextFormat format = Qt::AutoText;
        bool wordWrap = false;
        bool operator==(const Inputs&) const = default;
    };
    Inputs inputs() const;

    struct Answer {
        int width = -1;
        int height = 0;
    };
    mutable Inputs answeredFor_;
    mutable std::array<Answer, 8> answers_{};
    mutable size_t next_ = 0;
};

}  // namespace pemblo
