/*
 * Lets GoogleMock remove its own flags from argv first, then runs every test inside one
 * QApplication.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("PembloTests"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pemblo"));
    return RUN_ALL_TESTS();
}
