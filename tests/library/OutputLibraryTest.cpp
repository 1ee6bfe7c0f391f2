/*
 * Exercises the library that names, encodes, stores, lists and copies captures, using real files
 * beneath a temporary home folder. Settings choose the image folder and hold the recently saved
 * paths, which recent() merges with the contents of the works folder. Tests that write or move
 * files check the returned result and also what is left on disk, so a failed operation has to keep
 * the existing data and leave no stray file. Clipboard failures come from a fake pasteboard, and
 * disk-full failures from a small mounted file system.
 */
#include "main/common/CaptureFailure.h"
#include "main/library/OutputLibrary.h"
#include "platform/core/SystemError.h"
#include "platform/desktop/Pasteboard.h"
#include "tests/QtPrinters.h"
#include "tests/SmallFilesystem.h"
#include "tests/TempHome.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QImageWriter>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <utility>

using namespace pemblo;
using pemblo::test::SmallFilesystem;
using pemblo::test::TempHome;

namespace {

// ASSERT_TRUE returns from this helper alone, so after a failed open the calling test still runs
// on. The ASSERT macros also require the helper to return void.
void writeFile(const QString& path, const QByteArray& bytes, std::optional<QDateTime> modified = {}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
    // Flushed before the date is set, because buffered bytes written later, on close, would move
    // the modification time to the present and upset the sort tests.
    f.flush();
    if (modified) {
        ASSERT_TRUE(f.setFileTime(*modified, QFileDevice::FileModificationTime));
    }
}

// A file that cannot be opened reads as empty, just like an empty file. Callers therefore compare
// against non-empty contents, which also proves that the file exists.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file in the folder, hidden ones included.
QStringList everything(const QString& folder) {
    // Folders are listed too, and System adds entries such as broken links, so a leftover of
    // another kind also shows. Sorting by name lets tests compare the whole list at once.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

// Reads the setting directly, so tests see the stored strings before recent() filters or merges
// them.
QStringList storedRecent() { return QSettings().value(OutputLibrary::recentSavedImagePathsKey()).toStringList(); }

// Gives file names with their extension, unlike OutputItem::title(), which drops it.
QStringList titles(const QList<OutputItem>& items) {
    QStringList out;
    for (const auto& item : items) out << QFileInfo(item.path()).fileName();
    return out;
}

// Neighbouring pixels differ because each channel steps and wraps at 256: pixel (7, 5) gets red
// 259 % 256 = 3, green 265 % 256 = 9 and blue 12. Full alpha keeps transparency out of the format
// comparisons.
QImage pattern(int w, int h) {
    QImage img(w, h, QImage::Format_RGBA8888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixelColor(x, y, QColor((x * 37) % 256, (y * 53) % 256, (x + y) % 256, 255));
    return img;
}

// Stands in for the system pasteboard and holds one type with its bytes. Setting refuse makes
// writes fail while clear() still works, which shows whether the old contents were dropped before
// the failed write.
class FakePasteboard : public Pasteboard {
public:
    bool refuse = false;
    QString type;
    QByteArray bytes;
    int clears = 0;
    void clear() override {
        ++clears;
        type.clear();
        bytes.clear();
    }
    bool setData(const QString& t, const QByteArray& d) override {
        if (refuse) return false;
        type = t;
        bytes = d;
        return true;
    }
    QByteArray data(const QString& t) const override { return t == type ? bytes : QByteArray(); }
};

}  // namespace

TEST(OutputItem, TitleAndKindFromTheFileName) {
    struct Row {
        const char* path;
        const char* title;
        bool video;
    };
    // Just the last extension counts, whatever its case: "clip.mp4.png" is titled "clip.mp4" and
    // is no video, while ".MP4" is one.
    const Row rows[] = {
        {"/w/区域截图 2024-05-01 14.03.09 A1F3.png", "区域截图 2024-05-01 14.03.09 A1F3", false},
        {"/w/录屏 2024-05-01 14.03.09 0B2C.MP4", "录屏 2024-05-01 14.03.09 0B2C", true},
        {"/w/a.b.mp4", "a.b", true},
        {"/w/clip.mp4.png", "clip.mp4", false},
        {"/w/noext", "noext", false},
    };
    for (const Row& r : rows) {
        const OutputItem item{QUrl::fromLocalFile(QString::fromUtf8(r.path)), QDateTime::currentDateTime()};
        EXPECT_EQ(item.title(), QString::fromUtf8(r.title)) << r.path;
        EXPECT_EQ(item.isVideo(), r.video) << r.path;
        EXPECT_EQ(item.id(), item.url);
    }
}

TEST(OutputLibrary, RecordImageMovesToTheFrontAndKeeps32) {
    TempHome home;
    OutputLibrary::recordImage(QStringLiteral("/a.png"));
    OutputLibrary::recordImage(QStringLiteral("/b.png"));
    OutputLibrary::recordImage(QStringLiteral("/a.png"));
    // Recording "/a.png" again moves its entry to the front instead of adding a second one.
    EXPECT_EQ(storedRecent(), (QStringList{"/a.png", "/b.png"}));

    // Exact strings: another spelling of the same path is another entry.
    OutputLibrary::recordImage(QStringLiteral("/./a.png"));
    EXPECT_EQ(storedRecent(), (QStringList{"/./a.png", "/a.png", "/b.png"}));

    // Starts from an empty list, so the count below comes from the loop alone. Of 33 recorded
    // paths the oldest, "/p1.png", falls off the end, leaving "/p33.png" down to "/p2.png".
    home.clearPreferences();
    for (int i = 1; i <= 33; ++i) OutputLibrary::recordImage(QStringLiteral("/p%1.png").arg(i));
    const QStringList list = storedRecent();
    ASSERT_EQ(list.size(), 32);
    EXPECT_EQ(list.front(), QStringLiteral("/p33.png"));
    EXPECT_EQ(list.back(), QStringLiteral("/p2.png"));

    // A stored value that is no list of strings counts as empty.
    QSettings().setValue(OutputLibrary::recentSavedImagePathsKey(), 42);
    OutputLibrary::recordImage(QStringLiteral("/x.png"));
    EXPECT_EQ(storedRecent(), QStringList{"/x.png"});
}

TEST(OutputLibrary, RecentMergesWorksAndRecordedFilesNewestFirst) {
    TempHome home;
    const auto works = OutputLibrary::folder();
    ASSERT_TRUE(works);
    EXPECT_EQ(*works, home.works());
    const QDir w(*works);
    const QDir d(home.desktop());
    // A base time one day back keeps the file dates in the past; the offsets in seconds then fix
    // the order exactly.
    const QDateTime t0 = QDateTime::currentDateTime().addDays(-1);

    writeFile(w.filePath("old.png"), "1", t0);
    writeFile(w.filePath("Clip.MP4"), "2", t0.addSecs(30));
    writeFile(w.filePath("same-w.jpg"), "3", t0.addSecs(60));
    // These three entries are dated later than most of the images, so if the text file or the
    // hidden files were wrongly listed, they would appear near the top. The folder after them has
    // an image's name but must be skipped as well.
    writeFile(w.filePath("notes.txt"), "x", t0.addSecs(90));
    writeFile(w.filePath(".orvane-0000.png"), "x", t0.addSecs(90));
    writeFile(w.filePath(".recording-1111.mp4"), "x", t0.addSecs(90));
    ASSERT_TRUE(w.mkdir("folder.png"));
    writeFile(d.filePath("Shot.PNG"), "4", t0.addSecs(120));
    writeFile(d.filePath("same-r1.jpeg"), "5", t0.addSecs(60));
    writeFile(d.filePath("same-r2.png"), "6", t0.addSecs(60));

    // Recorded: two images on the Desktop (equal dates, stored order r2 before r1), one in
    // the works folder, one spelled with an extra "." component, and some that don't count.
    OutputLibrary::recordImage(d.filePath("same-r1.jpeg"));
    // Recording puts a path at the front, so r2 ends up before r1 in the stored list. That order
    // breaks their tie on date.
    OutputLibrary::recordImage(d.filePath("same-r2.png"));
    OutputLibrary::recordImage(w.filePath("old.png"));
    // Two spellings of one file make two stored entries, yet recent() must list the file once.
    OutputLibrary::recordImage(home.desktop() + "/./Shot.PNG");
    OutputLibrary::recordImage(d.filePath("Shot.PNG"));
    OutputLibrary::recordImage(d.filePath("gone.png"));
    OutputLibrary::recordImage(w.filePath("folder.png"));

    const QList<OutputItem> items = OutputLibrary::recent();
    // By offset: Shot.PNG at 120, three files at 60, Clip.MP4 at 30 and old.png at 0. Within the
    // tie the works folder's file comes before the recorded ones. The file old.png is both in the
    // works folder and recorded, but appears once.
    EXPECT_EQ(titles(items),
              (QStringList{"Shot.PNG", "same-w.jpg", "same-r2.png", "same-r1.jpeg", "Clip.MP4", "old.png"}));
    EXPECT_EQ(storedRecent().size(), 7);  // the stored list keeps every spelling and vanished file
    ASSERT_EQ(items.size(), 6);
    EXPECT_TRUE(items[4].isVideo());
    EXPECT_FALSE(items[0].isVideo());

    // entries lists one folder only, with the same rule.
    const auto listed = OutputLibrary::entries(*works);
    ASSERT_TRUE(listed);
    EXPECT_EQ(titles(*listed), (QStringList{"same-w.jpg", "Clip.MP4", "old.png"}));
    // A missing folder is a failure, not an empty list, so callers can tell the two apart.
    EXPECT_FALSE(OutputLibrary::entries(w.filePath("missing")));
}

TEST(OutputLibrary, UnknownDatesSortLastAndEqualDatesKeepTheirOrder) {
    const QDateTime now = QDateTime::currentDateTime();
    auto item = [](const char* name, QDateTime date) {
        return OutputItem{QUrl::fromLocalFile(QString::fromLatin1(name)), std::move(date)};
    };
    // The undated item goes in first to prove that it is moved to the end, while a and b share a
    // date and must keep their relative order.
    QList<OutputItem> items{item("/u.png", OutputItem::distantPast()), item("/a.png", now), item("/b.png", now),
                            item("/c.png", now.addSecs(5))};
    OutputLibrary::sortNewestFirst(items);
    EXPECT_EQ(titles(items), (QStringList{"c.png", "a.png", "b.png", "u.png"}));
}

TEST(OutputLibrary, RecentWithAnUnusableWorksFolderStillListsRecordedFiles) {
    TempHome home;
    // The data directory is a regular file: the works folder cannot be made.
    writeFile(home.path() + "/blocker", "x");
    // A path beneath a regular file cannot be created by any user, root included, so this failure
    // does not depend on permissions.
    qputenv("XDG_DATA_HOME", (home.path() + "/blocker").toUtf8());
    EXPECT_FALSE(OutputLibrary::folder());
    writeFile(home.desktop() + "/kept.png", "1");
    OutputLibrary::recordImage(home.desktop() + "/kept.png");
    // The works folder's failure is not passed on here: recent() goes on with the recorded files.
    EXPECT_EQ(titles(OutputLibrary::recent()), QStringList{"kept.png"});
    // The works folder as image folder reports the failure.
    OutputLibrary::setImageFolder(QStringLiteral("library"));
    EXPECT_FALSE(OutputLibrary::imageFolder());
}

TEST(OutputLibrary, ImageFolderFollowsTheSetting) {
    TempHome home;
    EXPECT_EQ(OutputLibrary::imageFolder().value(), home.desktop());
    EXPECT_EQ(OutputLibrary::imageFolderName(home.desktop()), QStringLiteral("桌面"));

    // The works folder does not exist until it is needed; asking for it as the image folder is
    // what creates it.
    EXPECT_FALSE(QFileInfo::exists(home.works()));
    OutputLibrary::setImageFolder(QStringLiteral("library"));
    EXPECT_EQ(OutputLibrary::imageFolder().value(), home.works());
    EXPECT_TRUE(QFileInfo(home.works()).isDir());
    EXPECT_EQ(OutputLibrary::imageFolderName(home.works()), QStringLiteral("作品"));

    const QString vanished = home.path() + "/no/longer/here";
    // A chosen path is returned as it stands, without being created or replaced by the default. A
    // folder that has disappeared therefore shows up later, as a failed write.
    OutputLibrary::setImageFolder(vanished);
    EXPECT_EQ(OutputLibrary::imageFolder().value(), vanished);
    EXPECT_FALSE(QFileInfo::exists(vanished));

    // Passing no value removes the key instead of storing an empty one, which brings back the
    // Desktop default.
    OutputLibrary::setImageFolder(std::nullopt);
    EXPECT_FALSE(QSettings().contains(OutputLibrary::imageSaveDirectoryKey()));
    EXPECT_EQ(OutputLibrary::imageFolder().value(), home.desktop());
}

TEST(OutputLibrary, GeneratedNames) {
    const QRegularExpression hex4(QStringLiteral("^[0-9A-F]{4}$"));
    const QDateTime moment(QDate(2024, 5, 1), QTime(14, 3, 9));
    const QString shot = OutputLibrary::filename(QStringLiteral("区域截图"), QStringLiteral("png"), moment);
    // The size is checked first because the slice below depends on it: the last eight characters
    // are four hex digits followed by ".png", so mid(size - 8, 4) picks out the digits.
    ASSERT_EQ(shot.size(), QStringLiteral("区域截图 2024-05-01 14.03.09 A1F3.png").size());
    EXPECT_TRUE(shot.startsWith(QStringLiteral("区域截图 2024-05-01 14.03.09 "))) << shot.toStdString();
    EXPECT_TRUE(shot.endsWith(QStringLiteral(".png")));
    EXPECT_TRUE(hex4.match(shot.mid(shot.size() - 8, 4)).hasMatch()) << shot.toStdString();

    const QRegularExpression movie(
        QStringLiteral("^录屏 \\d{4}-\\d{2}-\\d{2} \\d{2}\\.\\d{2}\\.\\d{2} [0-9A-F]{4}\\.mp4$"));
    QString a, b;
    // Tries again if the clock ticks between the two calls. The first 23 characters are the
    // two-character prefix, a space, the 10-character date, a space, the 8-character time and one
    // more space.
    do {  // two names within one second
        a = OutputLibrary::filename(QStringLiteral("录屏"), QStringLiteral("mp4"));
        b = OutputLibrary::filename(QStringLiteral("录屏"), QStringLiteral("mp4"));
    } while (a.left(23) != b.left(23));
    EXPECT_TRUE(movie.match(a).hasMatch()) << a.toStdString();
    EXPECT_TRUE(movie.match(b).hasMatch()) << b.toStdString();
    EXPECT_EQ(a.left(23), b.left(23));
    EXPECT_EQ(a.right(4), b.right(4));

    const QString uuid = OutputLibrary::uuidString();
    // 32 hex digits and four hyphens, with no braces around them; QUuid's default text form would
    // have 38 characters.
    EXPECT_EQ(uuid.size(), 36);
    EXPECT_EQ(uuid, uuid.toUpper());
}

// Listing the folder after each write also catches temporary files, which a check of the target's
// contents would miss.
TEST(OutputLibrary, WriteNeverReplacesUnlessAsked) {
    TempHome home;
    const QString target = home.desktop() + "/shot.png";
    writeFile(target, "original bytes");

    // Refusal is reported as a failed result, so the caller has to check it; the existing bytes
    // are left untouched.
    const auto refused = OutputLibrary::writeImage("new", target, false);
    EXPECT_FALSE(refused);
    EXPECT_EQ(readFile(target), QByteArray("original bytes"));
    EXPECT_EQ(everything(home.desktop()), QStringList{"shot.png"});

    ASSERT_TRUE(OutputLibrary::writeImage("replaced", target, true));
    EXPECT_EQ(readFile(target), QByteArray("replaced"));
    EXPECT_EQ(everything(home.desktop()), QStringList{"shot.png"});

    const QString fresh = home.desktop() + "/fresh.png";
    ASSERT_TRUE(OutputLibrary::writeImage("fresh", fresh, false));
    EXPECT_EQ(readFile(fresh), QByteArray("fresh"));
    EXPECT_EQ(everything(home.desktop()), (QStringList{"fresh.png", "shot.png"}));

    // A folder that is gone: both modes fail and leave nothing.
    for (bool replace : {false, true}) {
        EXPECT_FALSE(OutputLibrary::writeImage("x", home.path() + "/gone/x.png", replace)) << replace;
    }
    // The missing parent folder must not be created as a side effect of the attempt.
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/gone"));
}

TEST(OutputLibrary, EncodesAtEveryScaleAndFormat) {
    // Odd dimensions expose the rounding. At 75% the width is 150.75 and becomes 150, and the
    // height 74.25 becomes 74; at 50%, 100.5 and 49.5 become 100 and 49. Fractions are dropped,
    // not rounded to the nearest.
    const QImage source = pattern(201, 99);
    struct Row {
        StillFormat format;
        StillScale scale;
        QSize size;
        QByteArray reader;
    };
    const Row rows[] = {
        {StillFormat::png, StillScale::full, {201, 99}, "png"},
        {StillFormat::png, StillScale::medium, {150, 74}, "png"},
        {StillFormat::png, StillScale::half, {100, 49}, "png"},
        {StillFormat::jpeg, StillScale::full, {201, 99}, "jpeg"},
        {StillFormat::jpeg, StillScale::medium, {150, 74}, "jpeg"},
        {StillFormat::jpeg, StillScale::half, {100, 49}, "jpeg"},
    };
    for (const Row& r : rows) {
        const auto data = OutputLibrary::encode(source, r.format, r.scale);
        ASSERT_TRUE(data) << r.format.rawValue().toStdString() << int(r.scale);
        // QBuffer accepts just a non-const array. The cast is for that constructor: the reader
        // opens the buffer for reading and does not change the bytes.
        QBuffer buffer(const_cast<QByteArray*>(&*data));
        QImageReader reader(&buffer);
        // With no format given, the reader detects it from the bytes, so this checks the real
        // encoding and not a label.
        EXPECT_EQ(reader.format(), r.reader);
        EXPECT_EQ(reader.size(), r.size) << r.format.rawValue().toStdString() << int(r.scale);
    }

    // PNG keeps every pixel.
    const QImage back = QImage::fromData(*OutputLibrary::encode(source, StillFormat::png, StillScale::full));
    // The decoder may return another pixel format, and QImage comparison takes the format into
    // account, so both sides are brought to the source's format first.
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGBA8888), source);

    // JPEG is written at quality 0.95: the same bytes as a quality-95 encoding, unlike 90.
    auto jpeg = [&](int quality) {
        QByteArray bytes;
        QBuffer b(&bytes);
        b.open(QIODevice::WriteOnly);
        QImageWriter writer(&b, "jpeg");
        writer.setQuality(quality);
        writer.write(source);
        return bytes;
    };
    const QByteArray ours = *OutputLibrary::encode(source, StillFormat::jpeg, StillScale::full);
    EXPECT_EQ(ours, jpeg(95));
    EXPECT_NE(ours, jpeg(90));

    // A null image gives an encoder failure carrying a message for the user, not empty data.
    const auto empty = OutputLibrary::encode(QImage(), StillFormat::png, StillScale::full);
    ASSERT_FALSE(empty);
    EXPECT_EQ(CaptureFailure::from(empty.error()), CaptureFailure::encoder(QStringLiteral("无法导出图片。")));
}

TEST(OutputLibrary, CopyPutsPngOnThePasteboardAndChecksTheWrite) {
    const QImage source = pattern(12, 7);
    {  // the platform's clipboard
        // Runs before the fake is installed, so that the copy goes through the real clipboard and
        // is decoded back from there.
        ASSERT_TRUE(OutputLibrary::copy(source));
        const QByteArray held = Pasteboard::general().data(QStringLiteral("image/png"));
        EXPECT_EQ(QImage::fromData(held, "png").convertToFormat(QImage::Format_RGBA8888), source);
    }

    FakePasteboard fake;
    Pasteboard::replaceGeneralForTesting(&fake);
    // Puts the real pasteboard back even when an ASSERT leaves the test early. It is declared
    // after the fake and so destroyed before it, which means the global pointer does not outlive
    // the object it points to.
    struct Guard {
        ~Guard() { Pasteboard::replaceGeneralForTesting(nullptr); }
    } guard;

    fake.refuse = true;
    fake.type = QStringLiteral("text/plain");
    fake.bytes = "old";
    const auto refused = OutputLibrary::copy(source);
    ASSERT_FALSE(refused);
    EXPECT_EQ(CaptureFailure::from(refused.error()), CaptureFailure::encoder(QStringLiteral("无法复制到剪贴板。")));
    // The old text is gone although the write failed: copy() clears the pasteboard before it sets
    // the new data.
    EXPECT_TRUE(fake.bytes.isEmpty());
    EXPECT_TRUE(fake.type.isEmpty());

    // An image that cannot be encoded leaves the pasteboard alone.
    fake.refuse = false;
    fake.type = QStringLiteral("text/plain");
    fake.bytes = "old";
    fake.clears = 0;
    // Encoding has to come before clearing. In the reverse order, an image that cannot be encoded
    // would cost the user the current clipboard contents.
    EXPECT_FALSE(OutputLibrary::copy(QImage()));
    EXPECT_EQ(fake.clears, 0);
    EXPECT_EQ(fake.bytes, QByteArray("old"));

    ASSERT_TRUE(OutputLibrary::copy(source));
    EXPECT_EQ(fake.type, QStringLiteral("image/png"));
    // PNG data opens with the byte 0x89 and the letters PNG. The hex escape stops at P, which is
    // not a hex digit.
    EXPECT_TRUE(fake.bytes.startsWith("\x89PNG"));
}

TEST(OutputLibrary, PlaceMovie) {
    TempHome home;
    const QDir d(home.desktop());
    const QString source = home.path() + "/staged.mp4";

    // Onto a free name: moved.
    writeFile(source, "movie one");
    ASSERT_TRUE(OutputLibrary::placeMovie(source, d.filePath("a.mp4")));
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(readFile(d.filePath("a.mp4")), QByteArray("movie one"));

    // Onto an existing file: replaced, source gone, no hidden copy left.
    writeFile(source, "movie two");
    ASSERT_TRUE(OutputLibrary::placeMovie(source, d.filePath("a.mp4")));
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(readFile(d.filePath("a.mp4")), QByteArray("movie two"));
    EXPECT_EQ(everything(home.desktop()), QStringList{"a.mp4"});

    // Into a folder that cannot take it: fails, the source stays.
    writeFile(source, "movie three");
    writeFile(home.path() + "/plain-file", "x");
    // The parent of this path is a regular file, so the move fails for root as well and the loop
    // has at least one case.
    QStringList unwritable{home.path() + "/plain-file/b.mp4"};
    if (::geteuid() != 0) {  // permissions do not bind root
        ASSERT_TRUE(d.mkdir("locked"));
        // Readable and searchable but not writable: the move must fail, while the folder can still
        // be listed below to show that nothing was left in it.
        QFile::setPermissions(d.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        writeFile(d.filePath("a.mp4"), "kept");
        unwritable << d.filePath("locked/b.mp4");
    }
    for (const QString& dest : unwritable) {
        EXPECT_FALSE(OutputLibrary::placeMovie(source, dest)) << dest.toStdString();
        // The staged file may be the sole copy of a recording, so a failed move must leave it
        // whole. The next pass of the loop also needs it as its source.
        EXPECT_EQ(readFile(source), QByteArray("movie three"));
    }
    if (::geteuid() != 0) {
        EXPECT_TRUE(everything(d.filePath("locked")).isEmpty());
        QFile::setPermissions(d.filePath("locked"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // A missing source over an existing destination: fails and the destination stays.
    writeFile(d.filePath("keep.mp4"), "keep");
    // This holds just if the existing movie is not removed before the source is known to be
    // usable.
    EXPECT_FALSE(OutputLibrary::placeMovie(home.path() + "/nothing.mp4", d.filePath("keep.mp4")));
    EXPECT_EQ(readFile(d.filePath("keep.mp4")), QByteArray("keep"));
    // The folder's exact contents depend on whether the test runs as root, so the names are joined
    // and searched for the hidden prefix instead of being compared with a fixed list.
    EXPECT_FALSE(everything(home.desktop()).join(',').contains(".orvane-"));
}

TEST(OutputLibrary, LocationAsksInTheWorksFolder) {
    TempHome home;
    QString seenDirectory;
    QString seenTitle;
    // Has to be called before location(), which blocks while its dialog is open. The zero timer
    // fires inside the dialog's own event loop, finds the dialog, notes its folder and title and
    // then answers it.
    auto answer = [&](bool accept) {
        QTimer::singleShot(0, [&, accept] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            seenDirectory = dialog->directory().absolutePath();
            seenTitle = dialog->windowTitle();
            // QFileDialog makes accept() protected, whereas QDialog declares it public, so the
            // call goes through the base class pointer.
            QDialog* asDialog = dialog;
            if (accept)
                asDialog->accept();
            else
                asDialog->reject();
        });
    };
    answer(true);
    const auto chosen =
        OutputLibrary::location(QStringLiteral("录屏 1.mp4"), QStringLiteral("video/mp4"), QStringLiteral("保存录屏"));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(seenDirectory, home.works());
    EXPECT_EQ(seenTitle, QStringLiteral("保存录屏"));
    // The result has two layers: the outer one says whether asking worked, the inner one holds the
    // chosen path.
    EXPECT_EQ(chosen->value_or(QString()), home.works() + "/录屏 1.mp4");

    answer(false);
    const auto cancelled = OutputLibrary::location(QStringLiteral("x.mp4"), QStringLiteral("video/mp4"), std::nullopt);
    // Cancelling counts as success with no path, so callers must check the inner value before
    // using it and need not report an error.
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(cancelled->has_value());
}

TEST(OutputLibrary, ImageFolderTakesOnlyAnAbsoluteFolder) {
    TempHome home;
    // Values that name no folder: the default folder, never the working directory.
    const QVariant unusable[] = {QString(), QStringLiteral("relative/folder"), QStringLiteral("."),
                                 QStringList{QStringLiteral("/a"), QStringLiteral("/b")}, 42};
    for (const QVariant& value : unusable) {
        // Written straight to the settings to imitate a damaged or foreign value. The list and the
        // number test the stored type, the strings test the form of the path.
        QSettings().setValue(OutputLibrary::imageSaveDirectoryKey(), value);
        EXPECT_EQ(OutputLibrary::imageFolder().value(), home.desktop()) << value.toString().toStdString();
    }
    OutputLibrary::setImageFolder(home.path() + "/chosen");
    EXPECT_EQ(OutputLibrary::imageFolder().value(), home.path() + "/chosen");
}

TEST(OutputLibrary, PlacingAMovieOntoItsOwnPathKeepsIt) {
    TempHome home;
    const QDir d(home.desktop());
    const QString movie = d.filePath("a.mp4");
    writeFile(movie, "the movie");
    ASSERT_TRUE(QFile::link(home.desktop(), home.path() + "/linked"));
    // The same file written another way: through ".", through a linked folder.
    for (const QString& same : {d.path() + "/./a.mp4", home.path() + "/linked/a.mp4", home.desktop() + "//a.mp4"}) {
        EXPECT_TRUE(OutputLibrary::placeMovie(movie, same)) << same.toStdString();
        EXPECT_EQ(readFile(movie), QByteArray("the movie")) << same.toStdString();
    }
    EXPECT_EQ(everything(home.desktop()), QStringList{"a.mp4"});
}

TEST(OutputLibrary, FullDiskFailuresSayWhyAndLeaveNoPartialFile) {
    SmallFilesystem small(64);
    // Mounting needs rights that many environments lack, so the test is skipped there and not
    // counted as failed.
    if (!small.mounted()) GTEST_SKIP() << "no right to mount a small file system here";
    TempHome home;
    const QString full = systemErrorText(ENOSPC);
    const QByteArray big(200 * 1024, 'm');

    // An image that does not fit.
    const auto image = OutputLibrary::writeImage(big, small.path() + "/shot.png", false);
    ASSERT_FALSE(image);
    EXPECT_TRUE(image.error().description().contains(full)) << image.error().description().toStdString();
    EXPECT_TRUE(everything(small.path()).isEmpty());

    // A movie moved from another file system onto a free name, and over an existing file.
    const QString source = home.path() + "/staged.mp4";
    writeFile(source, big);
    writeFile(small.path() + "/old.mp4", "old");
    // The two names take the different routes, a free target and a replacement. Both must fail
    // with the disk-full text, and the source must survive the first failure to serve the second.
    for (const QString& name : {QStringLiteral("new.mp4"), QStringLiteral("old.mp4")}) {
        const auto placed = OutputLibrary::placeMovie(source, small.path() + "/" + name);
        ASSERT_FALSE(placed) << name.toStdString();
        EXPECT_TRUE(placed.error().description().contains(full)) << placed.error().description().toStdString();
        EXPECT_EQ(readFile(source), big) << "the movie stays where it was";
    }
    // Neither a partial new.mp4 nor a temporary copy may remain, as it would go on using up the
    // little space there is.
    EXPECT_EQ(everything(small.path()), QStringList{"old.mp4"});
    EXPECT_EQ(readFile(small.path() + "/old.mp4"), QByteArray("old"));

    // One that fits crosses over whole.
    writeFile(source, "small movie");
    // A rename cannot cross file systems, so success here means that the bytes were copied and the
    // source removed afterwards.
    ASSERT_TRUE(OutputLibrary::placeMovie(source, small.path() + "/new.mp4"));
    EXPECT_EQ(readFile(small.path() + "/new.mp4"), QByteArray("small movie"));
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(everything(small.path()), (QStringList{"new.mp4", "old.mp4"}));
}

TEST(OutputLibrary, FolderErrorsCarryTheSystemsReason) {
    TempHome home;
    writeFile(home.path() + "/plain-file", "x");
    qputenv("XDG_DATA_HOME", (home.path() + "/plain-file").toUtf8());
    const auto works = OutputLibrary::folder();
    ASSERT_FALSE(works);
    EXPECT_TRUE(works.error().description().contains(systemErrorText(ENOTDIR)))
        << works.error().description().toStdString();

    // Two ways in which a listing can fail: the path does not exist, or it exists but is no
    // folder. Each must carry its own system text, so that the message tells the user which one
    // happened.
    const struct {
        QString folder;
        int errnum;
    } listings[] = {{home.path() + "/missing", ENOENT}, {home.path() + "/plain-file", ENOTDIR}};
    for (const auto& row : listings) {
        const auto listed = OutputLibrary::entries(row.folder);
        ASSERT_FALSE(listed);
        EXPECT_TRUE(listed.error().description().contains(systemErrorText(row.errnum)))
            << listed.error().description().toStdString();
    }
    EXPECT_EQ(systemErrorText(ENOSPC), QStringLiteral("磁盘已满"));
    // The text for this less common error must contain its number, so that a report of it can
    // still be identified.
    EXPECT_TRUE(systemErrorText(EHWPOISON).contains(QString::number(EHWPOISON)));
}

TEST(OutputLibrary, LinksAreNeverWorks) {
    TempHome home;
    QTemporaryDir outside;
    writeFile(outside.filePath("secret.png"), "not ours");
    // Called for its side effect: it creates the works folder that the next lines write into.
    ASSERT_TRUE(OutputLibrary::folder());
    writeFile(home.works() + "/real.png", "ours");
    // The link's target exists and has an image extension, so the entry can be turned down just
    // for being a link. Following it would list a file from outside the folder as one of the
    // user's works.
    ASSERT_TRUE(QFile::link(outside.filePath("secret.png"), home.works() + "/link.png"));
    ASSERT_TRUE(QFile::link(outside.filePath("secret.png"), home.desktop() + "/recorded.png"));
    OutputLibrary::recordImage(home.desktop() + "/recorded.png");

    EXPECT_FALSE(OutputLibrary::item(home.works() + "/link.png"));
    EXPECT_EQ(titles(OutputLibrary::entries(home.works()).value()), QStringList{"real.png"});
    // A recorded path gets the same test as a folder entry, so recording a link does not bring it
    // into the list.
    EXPECT_EQ(titles(OutputLibrary::recent()), QStringList{"real.png"});
}
