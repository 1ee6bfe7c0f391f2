#include "main/capture/CapturePanel.h"

#include "platform/core/Screens.h"

#include <QVBoxLayout>

#include <cmath>

namespace pemblo {

CapturePanel::CapturePanel(const QRectF& desktopFrame, Qt::WindowFlags extraFlags)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | extraFlags) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Closing a panel never ends the application, even when no other window is shown.
    setAttribute(Qt::WA_QuitOnClose, false);
    const QRectF qt = Screens::shared().qtFromDesktop(desktopFrame);
    setGeometry(QRect(static_cast<int>(std::lround(qt.x())), static_cast<int>(std::lround(qt.y())),
                      static_cast<int>(std::lround(qt.width())), static_cast<int>(std::lround(qt.height()))));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void CapturePanel::setContentView(QWidget* view) {
    if (content_) {
        layout()->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = view;
    if (view) {
        layout()->addWidget(view);
        view->setGeometry(rect());
    }
}

void CapturePanel::orderFrontRegardless() {
    // A window that is mapped now goes on top of its stacking layer by itself.
    if (isVisible())
        raise();
    else
        show();
}

void CapturePanel::makeKeyAndFocusContent() {
    activateWindow();
    if (content_) content_->setFocus(Qt::OtherFocusReason);
}

}  // namespace pemblo
