/*
 * Pins the values and arithmetic behind the export and recording choices: the raw values that turn
 * back into a choice, the texts shown for it, and the pixel sizes and bitrates it yields. The
 * calculations run from tables of input and expected output. Sizes are cut to whole pixels, kept
 * above a minimum and, for video, made even, while bitrates are held between a floor and a
 * ceiling.
 */
#include "main/library/ScreenshotExportPreset.h"
#include "main/library/StillFormat.h"
#include "main/library/StillScale.h"
#include "main/library/VideoQuality.h"

#include <gtest/gtest.h>

#include <limits>

using namespace pemblo;

TEST(Presets, RawValuesMatchExactly) {
    EXPECT_EQ(ScreenshotExportPreset::fromRawValue(QStringLiteral("compact")), ScreenshotExportPreset::compact);
    EXPECT_EQ(VideoQuality::fromRawValue(QStringLiteral("balanced")), VideoQuality::balanced);
    EXPECT_EQ(StillFormat::fromRawValue(QStringLiteral("jpeg")), StillFormat::jpeg);
    EXPECT_EQ(StillScale::fromRawValue(75), StillScale::medium);
    // No trimming and no case folding: a near miss gives no value rather than the closest one. The
    // same goes for the numbers below, where 80 does not become 75.
    for (const char* bad : {"Original", "", "ORIGINAL", " original", "original "}) {
        EXPECT_FALSE(ScreenshotExportPreset::fromRawValue(QString::fromUtf8(bad))) << bad;
        EXPECT_FALSE(VideoQuality::fromRawValue(QString::fromUtf8(bad))) << bad;
    }
    EXPECT_FALSE(StillFormat::fromRawValue(QStringLiteral("jpg")));
    EXPECT_FALSE(StillFormat::fromRawValue(QStringLiteral("PNG")));
    for (std::int64_t bad : {80, 0, -100, 101}) EXPECT_FALSE(StillScale::fromRawValue(bad)) << bad;
}

TEST(Presets, CasesInOrderWithTheirProperties) {
    const auto exports = ScreenshotExportPreset::allCases();
    ASSERT_EQ(exports.size(), 3u);
    struct ExportRow {
        const char* raw;
        const char* title;
        StillFormat format;
        StillScale scale;
        const char* technicalSummary;
    };
    const ExportRow rows[] = {
        {"original", "原始像素", StillFormat::png, StillScale::full, "PNG / 100%"},
        {"balanced", "均衡", StillFormat::png, StillScale::medium, "PNG / 75%"},
        {"compact", "体积优先", StillFormat::jpeg, StillScale::half, "JPEG / 50%"},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(exports[i].rawValue(), QString::fromUtf8(rows[i].raw));
        EXPECT_EQ(exports[i].title(), QString::fromUtf8(rows[i].title));
        EXPECT_EQ(exports[i].format(), rows[i].format);
        EXPECT_EQ(exports[i].scale(), rows[i].scale);
        EXPECT_EQ(exports[i].technicalSummary(), QString::fromUtf8(rows[i].technicalSummary));
    }
    EXPECT_EQ(ScreenshotExportPreset(ScreenshotExportPreset::compact).label(),
              QString::fromUtf8("体积优先 · JPEG / 50%"));
    EXPECT_EQ(label(VideoQuality(VideoQuality::balanced)), QString::fromUtf8("均衡 · 长边 ≤ 1920 px / 30 fps"));

    const auto qualities = VideoQuality::allCases();
    EXPECT_EQ(qualities[0], VideoQuality::original);
    EXPECT_EQ(qualities[2], VideoQuality::compact);
    EXPECT_EQ(qualities[0].title(), QString::fromUtf8("清晰优先"));
    EXPECT_EQ(qualities[0].technicalSummary(), QString::fromUtf8("最高 4K / 30 fps"));
    EXPECT_EQ(qualities[2].technicalSummary(), QString::fromUtf8("长边 ≤ 1280 px / 24 fps"));
    EXPECT_EQ(qualities[0].fps(), 30);
    EXPECT_EQ(qualities[1].fps(), 30);
    EXPECT_EQ(qualities[2].fps(), 24);

    // The file extension differs from the raw value: fromRawValue() takes "jpeg" and refuses
    // "jpg".
    EXPECT_EQ(StillFormat(StillFormat::jpeg).ext(), QStringLiteral("jpg"));
    EXPECT_EQ(StillFormat(StillFormat::png).type(), QStringLiteral("image/png"));
    EXPECT_EQ(StillFormat::allCases()[0], StillFormat::png);
    EXPECT_EQ(StillScale::allCases()[2], StillScale::half);
}

TEST(StillScale, Dimensions) {
    struct Row {
        StillScale scale;
        std::int64_t w, h, ew, eh;
    };
    // Each side is scaled and cut down, then raised to at least 1: 1001 * 75 / 100 = 750.75 gives
    // 750, and half of 1 would be cut to 0 but gives 1.
    const Row rows[] = {
        {StillScale::full, 1234, 567, 1234, 567},
        {StillScale::medium, 1001, 3, 750, 2},
        {StillScale::half, 1, 1, 1, 1},
        {StillScale::full, 0, 0, 1, 1},
        {StillScale::medium, 0, 0, 1, 1},
        {StillScale::half, 0, 0, 1, 1},
        {StillScale::half, 3025, 1965, 1512, 982},
    };
    for (const auto& r : rows) EXPECT_EQ(r.scale.dimensions(r.w, r.h), std::make_pair(r.ew, r.eh)) << r.w << "x" << r.h;
}

TEST(VideoQuality, DimensionsAndBitrates) {
    using Q = VideoQuality;
    struct Row {
        std::int64_t w, h;
        std::pair<std::int64_t, std::int64_t> original, balanced, compact;
    };
    // The longer side is limited to 3840, 1920 or 1280, and original also limits the shorter one
    // to 2160. Nothing is enlarged except to reach the minimum of 2, and each side is cut to an
    // even number. For 3456 x 2234 in original the shorter side decides: 3456 * 2160 / 2234 =
    // 3341.5, cut to 3340.
    const Row rows[] = {
        {5120, 2880, {3840, 2160}, {1920, 1080}, {1280, 720}},
        {3024, 1964, {3024, 1964}, {1920, 1246}, {1280, 830}},
        {3456, 2234, {3340, 2160}, {1920, 1240}, {1280, 826}},
        {4000, 1000, {3840, 960}, {1920, 480}, {1280, 320}},
        {1000, 3000, {1000, 3000}, {640, 1920}, {426, 1280}},
        {801, 601, {800, 600}, {800, 600}, {800, 600}},
        {0, 0, {2, 2}, {2, 2}, {2, 2}},
        {1, 5000, {2, 3840}, {2, 1920}, {2, 1280}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(Q(Q::original).dimensions(r.w, r.h), r.original) << r.w << "x" << r.h;
        EXPECT_EQ(Q(Q::balanced).dimensions(r.w, r.h), r.balanced) << r.w << "x" << r.h;
        EXPECT_EQ(Q(Q::compact).dimensions(r.w, r.h), r.compact) << r.w << "x" << r.h;
    }
    struct Rate {
        std::int64_t w, h, original, balanced, compact;
    };
    // Pixels times 8, 5 or 3, then clamped. 1920 x 1080 has 2,073,600 pixels, so original gives
    // 16,588,800. At 3840 x 2160 the product of 66,355,200 is cut to 58,000,000, while 640 x 360
    // in balanced gives 1,152,000 and is raised to 1,500,000.
    const Rate rates[] = {
        {3840, 2160, 58'000'000, 22'000'000, 22'000'000},
        {1920, 1080, 16'588'800, 10'368'000, 6'220'800},
        {640, 360, 1'843'200, 1'500'000, 1'500'000},
        {0, 0, 1'500'000, 1'500'000, 1'500'000},
    };
    for (const auto& r : rates) {
        EXPECT_EQ(Q(Q::original).bitrate(r.w, r.h), r.original);
        EXPECT_EQ(Q(Q::balanced).bitrate(r.w, r.h), r.balanced);
        EXPECT_EQ(Q(Q::compact).bitrate(r.w, r.h), r.compact);
    }
    // Outside the domain the results saturate instead of bringing the application down.
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    // The product of the sides does not fit in 64 bits. Two positive sides have to end at the
    // ceiling and a negative one at the floor, so an overflow must not flip the sign.
    EXPECT_EQ(Q(Q::original).bitrate(huge, huge), 58'000'000);
    EXPECT_EQ(Q(Q::compact).bitrate(huge, -huge), 1'500'000);
    const auto d = Q(Q::balanced).dimensions(huge, huge);
    EXPECT_GT(d.first, 0);
    // Dividing before multiplying keeps the value in range; huge * 50 would overflow.
    EXPECT_EQ(StillScale(StillScale::half).dimensions(huge, huge).first, huge / 100 * 50);
}
