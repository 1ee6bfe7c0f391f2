#include "main/home/HomeWindow.h"

#include "main/common/Localization.h"
#include "main/style/Palette.h"
#include "main/style/Shapes.h"
#include "platform/core/FreeMemory.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPixmapCache>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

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
    if (view_) view_->deleteLater();
    if (!content_->layout()) {
        auto* layout = new QVBoxLayout(content_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    content_->layout()->addWidget(view);
    view_ = view;
}

void HomeWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (!event->isAccepted()) return;
    // Once the close has been carried out: the view with its artwork and caches goes, and
    // with the native window its backing store.
    QMetaObject::invokeMethod(this, &HomeWindow::release, Qt::QueuedConnection);
}

void HomeWindow::release() {
    if (isVisible() || !view_) return;
    // Once the view has gone, the shadows and pictures it drew go too, then what is handed back
    // at rest and the fonts' files (the receiver of released() lets the fonts' engines go when
    // nothing else shows text).
    connect(view_, &QObject::destroyed, this, [this] {
        QTimer::singleShot(0, this, [this] {
            dropShadowCaches();
            QPixmapCache::clear();
            Q_EMIT released();
            returnMemoryAtRest(true);
            releaseFontPages();
            // The decoders its artwork was read with and ICU, which wrote its date: nothing at
            // rest reads a picture or writes a date.
            releaseLibraryCode({"libpng16.so", "libwebp", "libsharpyuv.so", "libqwebp.so", "libicui18n.so",
                                "libicuuc.so", "libicudata.so"});
        });
    });
    view_->deleteLater();
    view_ = nullptr;
    destroy();
}

bool HomeWindow::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // The frame comes when the window manager takes the window in (it moves it into the
    // frame) and goes with it.
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::WindowStateChange: followDecoration(); break;
        default: break;
    }
    return handled;
}

void HomeWindow::followDecoration() {
    const QWindow* handle = windowHandle();
    const bool decorated = handle && isVisible() && handle->frameMargins().top() > 0;
    const int padding = decorated ? 0 : topPadding;
    if (layout()->contentsMargins().top() != padding) layout()->setContentsMargins(0, padding, 0, 0);
}

void HomeWindow::center() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}

}  // namespace pemblo
