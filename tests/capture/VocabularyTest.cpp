/*
 * Checks the small value types and text helpers that capture code shares: area geometry, capture
 * modes, failures, translated texts and shortcut labels. Texts are looked up by their Chinese
 * wording as the key, and a lookup that finds nothing returns that key. The string table is shared
 * by the whole process, so tests that need a particular one install it through TableGuard, while
 * the others read the table normally in force. Failures and messages are also converted to the
 * common Error type and back, to show that each kind is recognised only as itself.
 */
#include "main/capture/CaptureArea.h"
#include "main/capture/CaptureMode.h"
#include "main/common/CaptureFailure.h"
#include "main/common/Localization.h"
#include "main/common/PembloError.h"
#include "main/common/ShortcutText.h"

#include "platform/core/StringTable.h"

#include <gtest/gtest.h>

using namespace pemblo;

namespace {

// The first two rectangles are in desktop coordinates with y pointing up; expected is relative to
// the screen, with y pointing down from its top edge.
struct SourceRectCase {
    QRectF screenFrame, desktopRect, expected;
};

// Swaps the shared string table for the length of a scope. The destructor clears the replacement
// and does not bring back an earlier one, so guards must not be nested: the end of the inner one
// would also drop the outer one's table.
class TableGuard {
public:
    explicit TableGuard(std::optional<QHash<QString, QString>> table) {
        StringTable::replaceForTesting(std::move(table));
    }
    ~TableGuard() { StringTable::replaceForTesting(std::nullopt); }
};

}  // namespace

// The x offset is taken from the screen's left edge, and y is the screen's top minus the region's
// top. For the first case that is -1000 + 1440 = 440 and 900 - (100 + 200) = 600. In the third,
// 2160 - 1150 = 1010, and the width stays 300 although the region ends at 2100, beyond the
// screen's 1920.
TEST(CaptureArea, SourceRectIsDisplayLocalTopDownAndUnclamped) {
    const SourceRectCase cases[] = {
        // A screen left of the main one.
        {{-1440, 0, 1440, 900}, {-1000, 100, 300, 200}, {440, 600, 300, 200}},
        // The top edge of the main screen is source y 0.
        {{0, 0, 1512, 982}, {0, 782, 100, 200}, {0, 0, 100, 200}},
        // A screen above the main one, and a region reaching past its right edge.
        {{0, 1080, 1920, 1080}, {1800, 1100, 300, 50}, {1800, 1010, 300, 50}},
        // Reaching above the top of the screen gives a negative y.
        {{0, 0, 800, 600}, {10, 550, 100, 100}, {10, -50, 100, 100}},
    };
    for (const auto& c : cases) {
        const CaptureArea area(7, c.screenFrame, c.desktopRect);
        EXPECT_EQ(area.sourceRect(), c.expected) << "desktop rect " << c.desktopRect.x() << "," << c.desktopRect.y();
        EXPECT_EQ(area.displayID(), 7u);
    }
}

TEST(CaptureArea, ScreenOfAnUnknownDisplayIsAbsent) {
    // An area can be built for a display that is not connected. Its screen is looked up by ID, so
    // callers must be ready for an empty result.
    const CaptureArea area(0xDEADBEEF, {0, 0, 10, 10}, {0, 0, 1, 1});
    EXPECT_FALSE(area.screen().has_value());
}

TEST(CaptureMode, CasesTitlesIconsAndShortcuts) {
    struct Row {
        CaptureMode mode;
        const char* title;
        const char* icon;
        const char* shortcut;
    };
    // The order matters: rows are compared with allCases() by index, so a new mode needs its row
    // at the same position. The size assertion keeps the loop from reading past the end of this
    // array.
    const Row rows[] = {
        {CaptureMode::screenshot, "区域截图", "viewfinder", "⌃⌥1"},
        {CaptureMode::scrolling, "滚动长截图", "rectangle.portrait.on.rectangle.portrait", "⌃⌥2"},
        {CaptureMode::recording, "区域录屏", "video", "⌃⌥3"},
        {CaptureMode::markedRecording, "标记录屏", "pencil.and.outline", "⌃⌥4"},
    };
    const auto all = CaptureMode::allCases();
    ASSERT_EQ(all.size(), 4u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i], rows[i].mode);
        EXPECT_EQ(rows[i].mode.title(), QString::fromUtf8(rows[i].title));
        EXPECT_EQ(rows[i].mode.icon(), QString::fromUtf8(rows[i].icon));
        EXPECT_EQ(rows[i].mode.shortcut(), QString::fromUtf8(rows[i].shortcut));
    }
    EXPECT_EQ(CaptureMode(CaptureMode::markedRecording).description(),
              QString::fromUtf8("在屏幕上画线、加箭头或写文字"));
}

TEST(Localization, MissingTableOrEntryGivesTheKey) {
    {
        // This is a table that exists but has no entries, which is different from the nullopt that
        // ends a replacement. Each lookup misses and gives back its key.
        TableGuard empty(QHash<QString, QString>{});
        EXPECT_EQ(L("区域截图"), QString::fromUtf8("区域截图"));
        EXPECT_EQ(CaptureFailure::unavailable().errorDescription(),
                  QString::fromUtf8("选中的显示器已断开，请重新框选。"));
    }
    {
        // The entry for "x" is a trap: if an encoder or message payload were looked up like a key,
        // the checks below would see "translated x".
        TableGuard table(QHash<QString, QString>{
            {QString::fromUtf8("区域截图"), QStringLiteral("Region screenshot")},
            {QString::fromUtf8("选中的显示器已断开，请重新框选。"), QStringLiteral("Display gone.")},
            {QStringLiteral("x"), QStringLiteral("translated x")},
        });
        EXPECT_EQ(L("区域截图"), QStringLiteral("Region screenshot"));
        EXPECT_EQ(CaptureMode(CaptureMode::screenshot).title(), QStringLiteral("Region screenshot"));
        EXPECT_EQ(CaptureFailure::unavailable().errorDescription(), QStringLiteral("Display gone."));
        // Payload texts are never looked up again.
        EXPECT_EQ(CaptureFailure::encoder(QStringLiteral("x")).errorDescription(), QStringLiteral("x"));
        EXPECT_EQ(PembloError::message(QStringLiteral("x")).errorDescription(), QStringLiteral("x"));
        // The shortcut is not localised.
        EXPECT_EQ(CaptureMode(CaptureMode::screenshot).shortcut(), QString::fromUtf8("⌃⌥1"));
    }
}

TEST(Localization, BundledTableGivesLinuxWordsForEveryPlatformText) {
    const auto table = StringTable::bundled();
    ASSERT_TRUE(table.has_value()) << "the bundled string table is missing or is no JSON object";
    // Texts that name the other platform's settings, file manager or version.
    const char* needed[] = {
        "请在系统设置的「隐私与安全性 → 屏幕录制」中允许Pemblo，然后退出并重新打开应用。",
        "需要屏幕录制权限",
        "在访达中显示",
        "在访达中查看",
        "macOS 14+",
    };
    for (const char* key : needed) {
        const QString k = QString::fromUtf8(key);
        EXPECT_TRUE(table->contains(k)) << "no entry for " << key;
        // No guard is active here, so this shows that L reads the bundled table and not just that
        // the entry exists.
        EXPECT_EQ(L(k), table->value(k, k)) << key;
    }
    // No entry still names the other platform's things.
    const char* foreign[] = {"访达", "系统设置", "隐私与安全性", "macOS", "Mac", "程序坞", "Dock", "⌘", "⌥", "⌃", "⇧"};
    // Only the values are searched, since the keys keep the other platform's names. The match is
    // case sensitive and finds parts of words, so "Mac" does not cover "macOS" and both are
    // listed.
    for (auto it = table->cbegin(); it != table->cend(); ++it) {
        EXPECT_FALSE(it.value().isEmpty()) << it.key().toStdString();
        for (const char* word : foreign)
            EXPECT_FALSE(it.value().contains(QString::fromUtf8(word))) << it.value().toStdString();
    }
}

TEST(Localization, ShortcutLabelsReadAsCtrlAltEverywhere) {
    // Both ⌃ and ⌘ turn into Ctrl, and the modifiers come out in a fixed order whatever order the
    // label uses: "⌥⌃0" and "⌃⌥0" read the same. Symbols inside a sentence are replaced in place,
    // and text without any, including the empty string, passes through unchanged.
    const struct {
        const char* label;
        const char* shown;
    } rows[] = {
        {"⌃⌥1", "Ctrl+Alt+1"},
        {"⌃⌥1–4", "Ctrl+Alt+1–4"},
        {"⇧⌘S", "Ctrl+Shift+S"},
        {"⌘Q", "Ctrl+Q"},
        {"⌥⌃0", "Ctrl+Alt+0"},
        {"快捷键未注册（⌃⌥2、⌃⌥0），请检查按键冲突。", "快捷键未注册（Ctrl+Alt+2、Ctrl+Alt+0），请检查按键冲突。"},
        {"Esc", "Esc"},
        {"", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(displayShortcut(QString::fromUtf8(row.label)), QString::fromUtf8(row.shown)) << row.label;
    // Ties the two helpers together: the key sequence parsed from a label must print as the text
    // shown to the user. PortableText keeps the comparison independent of the system language.
    for (CaptureMode mode : CaptureMode::allCases())
        EXPECT_EQ(shortcutKeys(mode.shortcut()).toString(QKeySequence::PortableText), displayShortcut(mode.shortcut()));
    EXPECT_EQ(shortcutKeys(QString::fromUtf8("⇧⌘S")), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
}

TEST(CaptureFailure, DescriptionsAndRoundTripThroughError) {
    // Without the empty table, the permission text would come out in its bundled wording and not
    // as the key listed below.
    TableGuard empty(QHash<QString, QString>{});
    struct Row {
        CaptureFailure failure;
        const char* text;
    };
    const Row rows[] = {
        {CaptureFailure::encoder(QStringLiteral("x")), "x"},
        {CaptureFailure::permission(),
         "请在系统设置的「隐私与安全性 → 屏幕录制」中允许Pemblo，然后退出并重新打开应用。"},
        {CaptureFailure::unavailable(), "选中的显示器已断开，请重新框选。"},
        {CaptureFailure::empty(), "没有收到可保存的画面，请重新采集。"},
        {CaptureFailure::tooLarge(), "已达到长图的像素上限，请先保存，再继续截取下一段。"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.failure.errorDescription(), QString::fromUtf8(row.text));
        // The conversion to Error must keep the description, and from() must recover an equal
        // failure. PembloError::from() has to refuse the same error, so code handling an Error can
        // try one kind after the other.
        const Error error = row.failure;
        EXPECT_EQ(error.description(), QString::fromUtf8(row.text));
        const auto back = CaptureFailure::from(error);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, row.failure);
        EXPECT_FALSE(PembloError::from(error).has_value());
    }
    // The reverse direction: a plain message keeps its text and is not mistaken for a capture
    // failure.
    const Error message = PembloError::message(QString::fromUtf8("无法分析这张截图。"));
    EXPECT_EQ(message.description(), QString::fromUtf8("无法分析这张截图。"));
    EXPECT_FALSE(CaptureFailure::from(message).has_value());
    EXPECT_EQ(PembloError::from(message)->text(), QString::fromUtf8("无法分析这张截图。"));
}
