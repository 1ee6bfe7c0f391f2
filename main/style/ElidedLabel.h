#pragma once
// A one-line label that shows its whole text when it has the room and elides it to the width
// it has been given otherwise, again on every resize. It asks the layout for the whole text's
// width and accepts being squeezed down to a few characters.

#include <QLabel>
#include <QString>

namespace pemblo {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideMiddle, QWidget* parent = nullptr);

    // The whole text; text() is what is shown.
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    Qt::TextElideMode mode_;
    QString full_;
};

}  // namespace pemblo
