// What the user is told after a recording in which system sound was missing for a while,
// and a recording over a fake screen whose sound stops in the middle.

#include "main/common/Localization.h"
#include "main/recording/RecordingWriter.h"
#include "main/shell/Studio.h"
#include "tests/TempHome.h"
#include "tests/shell/ShellSupport.h"

#include <gtest/gtest.h>

using namespace pemblo;

TEST(RecordingSoundGaps, OnlyStretchesAfterTheStartAreTold) {
    constexpr std::int64_t s = 1'000'000'000LL;
    EXPECT_TRUE(Studio::soundGapText({}).isEmpty());
    // The sound server's late first samples are no loss.
    EXPECT_TRUE(Studio::soundGapText({{0, 2 * s}}).isEmpty());
    const QString lead = L("录屏已保存，但这几段没有录到系统声音：");
    EXPECT_EQ(Studio::soundGapText({{0, 5 * s}}), lead + QStringLiteral("00:00–00:05"));
    EXPECT_EQ(Studio::soundGapText({{0, s}, {12 * s, 3 * s}, {75 * s, 61 * s}}),
              lead + QStringLiteral("00:12–00:15、01:15–02:16"));
}
