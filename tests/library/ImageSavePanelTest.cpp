/*
 * Checks how the save panel turns a typed name into a file name, and when it passes a destination
 * to its save callback. A table covers the naming rules; the other tests drive a live panel
 * through a fixture whose callbacks merely record what they receive. Calling confirm() saves,
 * raises the replace question or refuses, depending on the name and on what already sits at the
 * target path in a temporary folder. A pending question lasts between calls, so the order of
 * confirm(), reject() and the setters decides the outcome.
 */
#include "main/library/ImageSavePanel.h"
#include "tests/QtPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pemblo;

// The length limit counts UTF-8 bytes with the extension included: 251 letters plus ".png" make
// 255 and pass, 252 make 256 and fail, while 83 three-byte characters make 253 and pass. One
// trailing image extension is swapped for the format's own, so "a.jpeg.png" becomes "a.jpeg.jpg",
// but an unrelated one such as ".gif" stays.
TEST(ImageSavePanel, FileNames) {
    struct Case {
        QString name;
        StillFormat format;
        std::optional<QString> file;
    };
    // Built from a QChar because a null inside a plain string literal would end the QString there,
    // and the case would test just "a".
    const QString nul(QChar(0));
    const Case cases[] = {
        {"  Report  ", StillFormat::png, "Report.png"},
        {"  Report  ", StillFormat::jpeg, "Report.jpg"},
        {"Photo.JPG", StillFormat::png, "Photo.png"},
        {"Photo.JPG", StillFormat::jpeg, "Photo.jpg"},
        {"a.jpeg.png", StillFormat::jpeg, "a.jpeg.jpg"},
        {"shot.gif", StillFormat::png, "shot.gif.png"},
        {"a .png", StillFormat::png, "a .png"},
        {"png.png", StillFormat::png, "png.png"},
        {".hidden", StillFormat::png, ".hidden.png"},
        {"tab\there", StillFormat::png, "tab\there.png"},
        {"", StillFormat::png, std::nullopt},
        {"   ", StillFormat::png, std::nullopt},
        {".", StillFormat::png, std::nullopt},
        {"..", StillFormat::png, std::nullopt},
        {".png", StillFormat::png, ".png.png"},
        {"a/b", StillFormat::png, std::nullopt},
        {"a:b", StillFormat::png, std::nullopt},
        {"a" + nul + "b", StillFormat::png, std::nullopt},
        {"a\nb", StillFormat::png, std::nullopt},
        {QStringLiteral("a\u2028b"), StillFormat::png, std::nullopt},
        {QString(251, QLatin1Char('x')), StillFormat::png, QString(251, QLatin1Char('x')) + ".png"},
        {QString(252, QLatin1Char('x')), StillFormat::png, std::nullopt},
        {QString(300, QLatin1Char('x')), StillFormat::png, std::nullopt},
        // 84 three-byte characters and ".png" make 256 bytes.
        {QString(84, QChar(0x56FE)), StillFormat::png, std::nullopt},
        {QString(83, QChar(0x56FE)), StillFormat::png, QString(83, QChar(0x56FE)) + ".png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(ImageSavePanel::fileName(c.name, c.format), c.file);
    }
}

namespace {

// The panel's callbacks capture this, so a Sheet has to stay at one address. The panel is declared
// last and is therefore destroyed first, while the counters its callbacks write to still exist.
struct Sheet {
    QTemporaryDir dir;
    int cancels = 0;
    std::vector<ImageSavePanel::Destination> saves;
    QImage image{1201, 799, QImage::Format_RGB32};
    std::unique_ptr<ImageSavePanel> panel;

    Sheet() {
        panel = std::make_unique<ImageSavePanel>(
            image, ImageSavePanel::Draft("shot", dir.path()), ScreenshotExportPreset::balanced, [this] { ++cancels; },
            [this](const ImageSavePanel::Destination& d) { saves.push_back(d); });
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
};

}  // namespace

TEST(ImageSavePanel, StartsFromDraftAndPresetAndValidatesAsTheNameChanges) {
    Sheet s;
    EXPECT_EQ(s.panel->name(), "shot");
    EXPECT_EQ(s.panel->format(), StillFormat::png);
    EXPECT_EQ(s.panel->scale(), StillScale::medium);
    EXPECT_TRUE(s.panel->confirmButton()->isEnabled());
    s.panel->setName("a/b");
    EXPECT_FALSE(s.panel->confirmButton()->isEnabled());
    // Calling confirm() directly bypasses the disabled button, so the panel itself has to refuse
    // the invalid name.
    s.panel->confirm();
    EXPECT_TRUE(s.saves.empty());
}

TEST(ImageSavePanel, FreeNameSavesAtOnceAnExistingFileAsksFirst) {
    Sheet s;
    s.panel->confirm();
    ASSERT_EQ(s.saves.size(), 1u);
    EXPECT_EQ(s.saves[0],
              (ImageSavePanel::Destination{s.path("shot.png"), StillFormat::png, StillScale::medium, false}));

    // An empty file is enough, since the question depends on the path being taken. The PNG name
    // differs, so the clash appears once the format switches to JPEG.
    QFile existing(s.path("shot.jpg"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    s.panel->setFormat(StillFormat::jpeg);
    s.panel->confirm();
    // Still one save: this confirm() raised the question and passed nothing on.
    EXPECT_EQ(s.saves.size(), 1u);
    ASSERT_TRUE(s.panel->existing());
    EXPECT_EQ(s.panel->notice(), "文件已存在，要替换吗？");
    EXPECT_EQ(s.panel->confirmButton()->text(), "替换");

    // Cancelling withdraws the question only; a second cancel cancels.
    s.panel->reject();
    EXPECT_FALSE(s.panel->existing());
    EXPECT_EQ(s.cancels, 0);
    s.panel->reject();
    EXPECT_EQ(s.cancels, 1);

    // Asked again, a change withdraws it; picking the chip already selected does not.
    s.panel->confirm();
    ASSERT_TRUE(s.panel->existing());
    s.panel->setFormat(StillFormat::jpeg);
    EXPECT_TRUE(s.panel->existing());
    s.panel->setScale(StillScale::half);
    EXPECT_FALSE(s.panel->existing());

    // Confirmed replacement: the same target with replace.
    s.panel->confirm();
    // The scale change withdrew the question, so the first of these two calls asks again and the
    // second answers it. Together they add one save, with the replace flag set.
    s.panel->confirm();
    ASSERT_EQ(s.saves.size(), 2u);
    EXPECT_EQ(s.saves[1], (ImageSavePanel::Destination{s.path("shot.jpg"), StillFormat::jpeg, StillScale::half, true}));
}

// A folder cannot be replaced by an image, so this path skips the question and shows a notice
// instead. The button stays disabled until the name changes, which also clears the notice.
TEST(ImageSavePanel, NameTakenByAFolderIsRefusedNotReplaced) {
    Sheet s;
    ASSERT_TRUE(QDir(s.dir.path()).mkdir("shot.png"));
    s.panel->confirm();
    EXPECT_TRUE(s.saves.empty());
    EXPECT_FALSE(s.panel->existing());
    EXPECT_FALSE(s.panel->notice().isEmpty());
    EXPECT_FALSE(s.panel->confirmButton()->isEnabled());
    s.panel->setName("other");
    EXPECT_TRUE(s.panel->notice().isEmpty());
    s.panel->confirm();
    ASSERT_EQ(s.saves.size(), 1u);
    EXPECT_EQ(s.saves[0].url, s.path("other.png"));
}

TEST(ImageSavePanel, GrowsForTheReplaceQuestionAndShrinksBackWhenItIsWithdrawn) {
    Sheet s;
    QFile existing(s.path("shot.png"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    s.panel->show();
    QCoreApplication::processEvents();
    // Read after the events are processed, so that the shown panel has its settled height; the
    // later comparisons are exact and depend on this baseline.
    const int plain = s.panel->height();
    s.panel->confirm();
    ASSERT_TRUE(s.panel->existing());
    QCoreApplication::processEvents();
    EXPECT_GT(s.panel->height(), plain);
    // Withdrawn by editing the name, and by cancelling.
    s.panel->setName("shot2");
    QCoreApplication::processEvents();
    EXPECT_EQ(s.panel->height(), plain);
    s.panel->setName("shot");
    // Returning to the taken name raises the question a second time, so that reject() has
    // something to withdraw. Its height must then match the baseline as it did after the rename.
    s.panel->confirm();
    s.panel->reject();
    QCoreApplication::processEvents();
    EXPECT_EQ(s.panel->height(), plain);
    EXPECT_EQ(s.panel->width(), 400);
}
