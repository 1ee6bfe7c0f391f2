/*
 * Checks that default-constructed QSettings store their file under the home of the TempHome alive
 * at that moment, and that both homes are gone after their scopes end.
 */
#include "tests/TempHome.h"

#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

using pemblo::test::TempHome;

TEST(TempHome, PreferencesGoToTheCurrentHomeAndNothingIsLeftBehind) {
    QString first, second;
    {
        TempHome home;
        first = home.path();
        QSettings().setValue(QStringLiteral("systemAudio"), true);
    }
    {
        TempHome home;
        second = home.path();
        QSettings settings;
        settings.setValue(QStringLiteral("systemAudio"), false);
        settings.sync();
        EXPECT_TRUE(QFileInfo::exists(settings.fileName()));
        EXPECT_TRUE(settings.fileName().startsWith(second)) << settings.fileName().toStdString();
    }
    // Neither TempHome is alive here, so a late write that recreated a removed home would show up
    // below.
    QSettings().sync();
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_FALSE(QFileInfo::exists(second));
}
