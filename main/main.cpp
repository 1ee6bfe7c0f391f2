#include "main/AppInfo.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    pemblo::applyAppInfo();
    QWidget home;
    home.setWindowTitle(QStringLiteral("Pemblo"));
    home.resize(900, 620);
    home.show();
    return app.exec();
}
