#pragma once
// A small switch-style toggle: a capsule track with a round knob, green when on. Its text is
// its accessible name; it draws no label of its own.

#include <QAbstractButton>

namespace pemblo {

class SwitchToggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchToggle(const QString& name, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {32, 19}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace pemblo
