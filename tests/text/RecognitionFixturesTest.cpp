/*
 * Draws short Chinese and English texts into images, runs recognition on them and compares what
 * comes back with what was drawn. Some tests go through otr::read, which yields text, a table and
 * a count of failed bands; others call TextRecognizer directly to check its lines, words and
 * boxes. Two tests narrow the language data by filling temporary directories with symbolic links
 * to installed model files. They need the Tesseract 5 data under /usr/share, and the drawn text
 * depends on the fonts of the machine.
 */
#include "main/text/OfflineTextRecognition.h"

#include "TextFixtureSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

using namespace pemblo;
namespace otr = pemblo::OfflineTextRecognition;

// Misread characters are pooled over the fixtures, so one weak page can be made up for by others,
// while failed bands, stray spaces and table shape are judged for each fixture.
TEST(RecognitionFixtures, ReadsChineseAndEnglishTextAndTables) {
    int errors = 0;
    int characters = 0;
    std::string report;
    for (const TextFixture& f : textFixtures()) {
        int bands = 0;
        // The callback overwrites bands each time, so the report shows the last total passed, or 0
        // if there was no call.
        const auto result = otr::read(f.image, [&](int, int n) { bands = n; });
        ASSERT_TRUE(result) << f.name.toStdString() << ": " << result.error().description().toStdString();
        EXPECT_EQ(result->failedBands, 0) << f.name.toStdString();
        const QString expected = collapsedWhiteSpace(f.text);
        const QString recognized = collapsedWhiteSpace(result->text);
        const int distance = editDistance(recognized, expected);
        // Multiplying at the end keeps the limit in whole numbers: 500 characters allow 10 errors,
        // since 10 * 50 = 500 passes and 11 * 50 = 550 fails.
        errors += distance;
        // Counts code points, so a character stored as a UTF-16 surrogate pair adds one and not
        // two.
        characters += static_cast<int>(expected.toUcs4().size());
        if (!hasSpaceBetweenChinese(f.text)) {
            EXPECT_FALSE(hasSpaceBetweenChinese(result->text)) << f.name.toStdString() << ":\n"
                                                               << result->text.toStdString();
        }
        if (f.tableRows == 0) {
            EXPECT_TRUE(result->table.empty()) << f.name.toStdString();
        } else {
            EXPECT_EQ(static_cast<int>(result->table.size()), f.tableRows) << f.name.toStdString();
            for (const auto& row : result->table)
                EXPECT_EQ(static_cast<int>(row.size()), f.tableColumns) << f.name.toStdString();
        }
        report += f.name.toStdString() + " (" + std::to_string(bands) + " bands, " + std::to_string(distance) +
                  " errors):\n" + result->text.toStdString() + "\n";
    }
    // At most 2 per cent of the characters misread.
    EXPECT_LE(errors * 50, characters) << errors << " errors in " << characters << " characters\n" << report;
}

TEST(RecognitionFixtures, LinesAndWordsInImagePixels) {
    auto recognizer = TextRecognizer::chineseAndEnglish();
    ASSERT_TRUE(recognizer);

    // On a transparent ground: the engine must see the text over white, not over black.
    QImage image(640, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(18);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(40, 40, QStringLiteral("识别结果"));
    p.drawText(400, 40, QStringLiteral("Value"));
    p.drawText(40, 90, QStringLiteral("文字识别在本机完成"));
    p.end();

    const auto lines = recognizer->recognize(image);
    ASSERT_TRUE(lines);
    std::vector<RecognizedLine> read;
    for (const auto& l : *lines)
        if (!l.text.trimmed().isEmpty()) read.push_back(l);
    // Two and not three, because the texts on baseline 40 may come back as one line or as two; the
    // flattened word list below is the same either way.
    ASSERT_GE(read.size(), 2u);
    QStringList words;
    for (const auto& l : read)
        for (const auto& w : l.words) {
            words << w.text;
            EXPECT_FALSE(w.bounds.isEmpty()) << w.text.toStdString();
            EXPECT_TRUE(l.bounds.adjusted(-1, -1, 1, 1).contains(w.bounds)) << w.text.toStdString();
        }
    EXPECT_EQ(words, (QStringList{"识别结果", "Value", "文字识别在本机完成"}));
    // Boxes are where the text was drawn (baseline 40 at 18 px; "Value" starts at x 400).
    const auto value =
        std::find_if(read.begin(), read.end(), [](const RecognizedLine& l) { return l.text.contains("Value"); });
    ASSERT_NE(value, read.end());
    // back() rather than front(): "Value" is the rightmost text on its baseline, so it comes last
    // even if its line also holds the Chinese words at x 40.
    const QRectF box = value->words.back().bounds;
    EXPECT_NEAR(box.left(), 400, 3);
    EXPECT_GT(box.top(), 20);
    EXPECT_LT(box.bottom(), 46);
}

TEST(RecognitionFixtures, RemainsOfCutLinesAreLeftOut) {
    // A whole line, and below it the upper part of a line that the image's edge cuts off.
    const TextFixture whole = linesFixture("cut", {"第一行完整的文字内容。", "第二行只露出上半部分。"}, 20, 400, 40);
    const QImage cut = whole.image.copy(0, 0, whole.image.width(), 24 + 40 + 12);
    auto recognizer = TextRecognizer::chineseAndEnglish();
    ASSERT_TRUE(recognizer);
    const auto lines = recognizer->recognize(cut);
    ASSERT_TRUE(lines);
    QStringList texts;
    for (const auto& l : *lines)
        if (!l.text.trimmed().isEmpty()) texts << l.text.trimmed();
    // A guess at the cut line would add a second entry, so comparing the whole list catches it.
    EXPECT_EQ(texts, QStringList{"第一行完整的文字内容。"});
}

TEST(RecognitionFixtures, BothLanguagesMustBeLoaded) {
    QTemporaryDir both;
    QTemporaryDir englishOnly;
    ASSERT_TRUE(both.isValid() && englishOnly.isValid());
    const QString data = QStringLiteral("/usr/share/tesseract-ocr/5/tessdata/");
    // link() makes a symbolic link on Unix and succeeds even if the target is absent, so a missing
    // model shows up only when the recognizer is loaded.
    ASSERT_TRUE(QFile::link(data + "eng.traineddata", both.filePath("eng.traineddata")));
    ASSERT_TRUE(QFile::link(data + "chi_sim.traineddata", both.filePath("chi_sim.traineddata")));
    ASSERT_TRUE(QFile::link(data + "eng.traineddata", englishOnly.filePath("eng.traineddata")));

    EXPECT_TRUE(TextRecognizer::chineseAndEnglish(both.path()));
    // The engine starts with English alone; the missing language is still noticed.
    EXPECT_FALSE(TextRecognizer::chineseAndEnglish(englishOnly.path()));

    int progressCalls = 0;
    const QString path = englishOnly.path();
    // The last argument supplies the recognizer, so read() meets the directory without Chinese
    // data.
    const auto result = otr::read(
        QImage(100, 100, QImage::Format_RGB32), [&](int, int) { ++progressCalls; }, {},
        [path] { return TextRecognizer::chineseAndEnglish(path); });
    ASSERT_FALSE(result);
    EXPECT_TRUE(otr::LanguagesUnavailable::is(result.error()));
    EXPECT_EQ(result.error().description(), QStringLiteral("当前系统无法使用简体中文和英文文字识别。"));
    EXPECT_EQ(progressCalls, 0);
}

TEST(RecognitionFixtures, ReadsWithTheScriptModelAloneWhenTheOthersAreMissing) {
    // Lines the script model doubts or reads with words its dictionary lacks would be read
    // again by the Chinese or the English model; without them the script model's reading
    // stands.
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/tesseract-ocr/5/tessdata/HanS.traineddata"),
                            data.filePath(QStringLiteral("HanS.traineddata"))));
    const TextFixture f = linesFixture("script model alone", {"杨帆 已完成", "API review"}, 13, 300, 30);
    const QString path = data.path();
    const auto result = otr::read(f.image, {}, {}, [path] { return TextRecognizer::chineseAndEnglish(path); });
    ASSERT_TRUE(result) << result.error().description().toStdString();
    EXPECT_EQ(result->failedBands, 0);
    const QStringList lines = result->text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << result->text.toStdString();
    // Only the later part of each line is checked, so a misread first word does not fail the test.
    EXPECT_TRUE(lines[0].contains(QStringLiteral("已完成"))) << result->text.toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("review"))) << result->text.toStdString();
}
