#include "main/home/HomeWindow.h"

#include "main/common/Localization.h"
#include "main/style/Palette.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace pemblo {

HomeWindow::HomeWindow(QWidget* parent) : QWidget(parent, Qt::Window), content_(new QWidget(this)) {
    setWindowTitle(L("Pemblo"));
    setObjectName(QStringLiteral("home"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, palette::deskInk);
    setPalette(pal);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, topPadding, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content_);

    // The window manager draws the frame outside our area, so the least size is the area's.
    setMinimumSize(minimumFrameSize);
    resize(contentSize);
    center();
}

void HomeWindow::setView(QWidget* view) {
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view);
}

void HomeWindow::center() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}

}  // namespace pemblo
