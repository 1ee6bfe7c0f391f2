#include "main/text/OfflineTextRecognition.h"

#include "main/text/CancellationError.h"

#include <gtest/gtest.h>

#include <QPainter>

using namespace pemblo;
namespace otr = pemblo::OfflineTextRecognition;

namespace {

// A recognizer that answers each band from a script, in call order, and keeps the images.
struct Script {
    std::vector<Expected<std::vector<RecognizedLine>>> bands;
    std::vector<QImage> images;
    int created = 0;
};

class ScriptedRecognizer : public TextRecognizer {
public:
    explicit ScriptedRecognizer(Script& s) : script_(s) {}
    Expected<std::vector<RecognizedLine>> recognize(const QImage& image) override {
        script_.images.push_back(image.copy());
        const size_t call = script_.images.size() - 1;
        if (call >= script_.bands.size()) return std::vector<RecognizedLine>{};
        return script_.bands[call];
    }

private:
    Script& script_;
};

otr::RecognizerFactory scripted(Script& s) {
    return [&s] {
        ++s.created;
        return std::make_unique<ScriptedRecognizer>(s);
    };
}

// A line in band pixels; its words get the given boxes.
RecognizedLine line(const QString& text, double x, double y, double w = 200, double h = 20,
                    std::vector<RecognizedWord> words = {}) {
    return RecognizedLine{text, QRectF(x, y, w, h), std::move(words)};
}

std::vector<RecognizedLine> lines(std::initializer_list<RecognizedLine> l) { return l; }

// A plain white band of the requested size.
otr::BandImage whiteBands(int width, std::vector<std::pair<int, int>>* asked = nullptr) {
    return [width, asked](int top, int height) -> Expected<QImage> {
        if (asked) asked->emplace_back(top, height);
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    };
}

Expected<otr::Result> readScripted(Script& s, int width, int height, const otr::Progress& progress = {}) {
    return otr::read(width, height, progress, whiteBands(width), {}, scripted(s));
}

}  // namespace

TEST(BandPlan, BandsForHeightsAndWidths) {
    struct Case {
        int width, height;
        int bandHeight, overlap, count;
        std::vector<std::pair<int, int>> bands;  // top, height; checked when given
    } cases[] = {
        {1000, 1800, 1800, 240, 1, {{0, 1800}}},
        {1000, 1801, 1800, 240, 2, {{0, 1800}, {1560, 241}}},
        {1000, 5000, 1800, 240, 4, {{0, 1800}, {1560, 1800}, {3120, 1800}, {4680, 320}}},
        {1000, 100, 1800, 240, 1, {{0, 100}}},
        {1, 1, 1800, 240, 1, {{0, 1}}},
        {4000, 3000, 1500, 240, 3, {{0, 1500}, {1260, 1500}, {2520, 480}}},
        {6250, 960, 960, 240, 1, {}},
        {6251, 960, 959, 239, 2, {{0, 959}, {720, 240}}},
        {8000, 750, 750, 187, 1, {}},
        {30000, 300, 256, 64, 2, {{0, 256}, {192, 108}}},
        {3334, 1799, 1799, 240, 1, {}},
        {3333, 1800, 1800, 240, 1, {}},
    };
    for (const Case& c : cases) {
        const auto plan = otr::BandPlan::forImage(c.width, c.height);
        EXPECT_EQ(plan.bandHeight, c.bandHeight) << c.width << "x" << c.height;
        EXPECT_EQ(plan.overlap, c.overlap) << c.width << "x" << c.height;
        EXPECT_EQ(plan.count, c.count) << c.width << "x" << c.height;
        if (c.bands.empty()) continue;
        // The loop asks for exactly these rows, reporting progress before each band.
        Script s;
        std::vector<std::pair<int, int>> asked;
        std::vector<std::pair<int, int>> progress;
        const auto result = otr::read(
            c.width, c.height, [&](int i, int n) { progress.emplace_back(i, n); }, whiteBands(1, &asked), {},
            scripted(s));
        ASSERT_TRUE(result);
        EXPECT_EQ(asked, c.bands) << c.width << "x" << c.height;
        ASSERT_EQ(progress.size(), c.bands.size());
        for (size_t i = 0; i < progress.size(); ++i)
            EXPECT_EQ(progress[i], std::make_pair(static_cast<int>(i + 1), c.count));
        EXPECT_EQ(s.created, 1);  // one engine for the whole run
    }
}

TEST(OfflineTextRecognition, MergesLinesReadTwiceInAnOverlap) {
    // 1000 x 1801: band 0 covers rows 0..1799, band 1 rows 1560..1800 (boundary 1800). A line
    // at band-0 row y has the edge margin min(y, 1780 - y); in band 1 min(y - 1560, 221 - (y - 1560)).
    struct Case {
        const char* name;
        QString earlier;
        double earlierY;  // in the whole image
        QString later;
        double laterY;
        QString text;
    } cases[] = {
        {"equal keys, the earlier copy has the larger margin", "Hello World", 1600, "hello  world", 1600,
         "Hello World"},
        {"equal keys, the later copy has the larger margin", "Hello World", 1770, "hello  world", 1770, "hello  world"},
        {"equal margins, the longer key wins", "abcd", 1770, "abcde", 1771, "abcde"},
        {"equal keys and margins, the earlier copy stays", "Same", 1770, "same", 1771, "Same"},
        {"width folding", "ＡＢＣＤ", 1600, "abcd", 1600, "ＡＢＣＤ"},
        // At the same place, reads that agree in at least half their characters are one line
        // read twice, however short or far apart by edits.
        {"three characters inside four at the same place", "abc", 1600, "abcd", 1600, "abc"},
        {"two edits apart, the copy with the larger margin stays", "合计 12.4 元", 1600, "合计 124 兀", 1600,
         "合计 12.4 元"},
        {"two edits apart, the later copy has the larger margin", "合计 12.4 元", 1770, "合计 124 兀", 1770,
         "合计 124 兀"},
        {"different reads at the same place", "abcdef", 1600, "uvwxyz", 1600, "abcdef uvwxyz"},
        {"the remains of a line on a band's edge", "Nn号会计 17 A04", 1780, "D号合计17.4%", 1775, "D号合计17.4%"},
        {"six characters, one substituted", "abcdef", 1600, "abcxef", 1600, "abcdef"},
        {"five characters, one substituted", "abcde", 1600, "abxde", 1600, "abcde"},
        {"six characters and one inserted", "文字识别结果", 1600, "文字识别的结果", 1600, "文字识别结果"},
        {"boxes too far apart", "Hello", 1600, "Hello", 1614, "Hello\nHello"},
    };
    for (const Case& c : cases) {
        Script s;
        s.bands = {lines({line(c.earlier, 100, c.earlierY)}), lines({line(c.later, 100, c.laterY - 1560)})};
        const auto result = readScripted(s, 1000, 1801);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->text, c.text) << c.name;
    }
}

TEST(OfflineTextRecognition, OnlyTheLinesOfThePreviousBandAreSearched) {
    // 1000 x 2400: band 1 starts at 1560 and is 840 rows high; its overlap ends at 1800.
    Script s;
    s.bands = {
        lines({line("Top line", 100, 100), line("Overlap", 100, 1600)}),
        // "overlap" repeats a line of band 0 and is dropped. "twice" repeats a line that this
        // band appended itself, which is never searched, so both stay. "Below" lies under the
        // overlap and is appended without a search.
        lines({line("overlap", 100, 40), line("Twice", 100, 140), line("twice", 100, 141), line("Below", 100, 300)}),
    };
    const auto result = readScripted(s, 1000, 2400);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "Top line\nOverlap\nTwice twice\nBelow");
}

TEST(OfflineTextRecognition, RowsFormAroundTheirFirstLine) {
    struct Case {
        double secondMid;
        QString text;
    } cases[] = {{109, "a b"}, {109.0001, "a\nb"}, {91, "b a"}};
    for (const Case& c : cases) {
        Script s;
        // Both lines 20 high: the limit is 0.45 x 20 = 9. The row reads left to right.
        s.bands = {lines({line("a", 10, 90), line("b", c.secondMid < 100 ? 0 : 300, c.secondMid - 10)})};
        const auto result = readScripted(s, 1000, 400);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->text, c.text) << c.secondMid;
    }
    // The first line is the reference, not the latest one.
    Script s;
    s.bands = {lines({line("one", 0, 0), line("two", 300, 8), line("three", 600, 16)})};
    EXPECT_EQ(readScripted(s, 1000, 400)->text, "one two\nthree");
}

TEST(OfflineTextRecognition, WideGapsInALineSplitItIntoCells) {
    const auto row = [](double y, double gap, bool boxed) {
        // Two words 20 high: "Name" at 10..90 and a value `gap` pixels further right.
        const QRectF value(90 + gap, y, 60, 20);
        return line(QString("Name") + QString(" ") + "Value", 10, y, 140 + gap, 20,
                    {{"Name", QRectF(10, y, 80, 20)}, {"Value", boxed ? value : QRectF()}});
    };
    struct Case {
        double gap;
        bool boxed;
        bool table;
    } cases[] = {{17, true, true}, {16.9, true, false}, {5, true, false}, {40, false, false}};
    for (const Case& c : cases) {
        Script s;
        s.bands = {lines({row(10, c.gap, c.boxed), row(40, c.gap, c.boxed), row(70, c.gap, c.boxed)})};
        const auto result = readScripted(s, 1000, 200);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->text, "Name Value\nName Value\nName Value");
        if (c.table)
            EXPECT_EQ(result->table, ScreenshotTable::Table(3, {"Name", "Value"})) << c.gap;
        else
            EXPECT_TRUE(result->table.empty()) << c.gap;
    }
}

TEST(OfflineTextRecognition, RulesInTheBandsReachTheTable) {
    // Three rows of two cells and a wrapped second cell; a rule drawn between the first row
    // and its wrapped line keeps them apart.
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    const auto cellLine = [](double y, const std::vector<std::pair<double, QString>>& cells) {
        RecognizedLine l{QString(), QRectF(), {}};
        QStringList texts;
        for (const auto& [x, t] : cells) {
            l.words.push_back({t, QRectF(x, y, 60, 20)});
            l.bounds = l.bounds.isNull() ? QRectF(x, y, 60, 20) : l.bounds.united(QRectF(x, y, 60, 20));
            texts << t;
        }
        l.text = texts.join(QLatin1Char(' '));
        return l;
    };
    const auto bands = lines({cellLine(10, {{10, "a"}, {200, "one"}}), cellLine(32, {{200, "wrap"}}),
                              cellLine(62, {{10, "b"}, {200, "two"}}), cellLine(92, {{10, "c"}, {200, "three"}})});
    Script plain;
    plain.bands = {bands};
    EXPECT_EQ(otr::read(image, {}, {}, scripted(plain))->table,
              (ScreenshotTable::Table{{"a", "one wrap"}, {"b", "two"}, {"c", "three"}}));

    QPainter p(&image);
    p.fillRect(0, 31, 400, 1, Qt::black);
    p.end();
    Script ruled;
    ruled.bands = {bands};
    EXPECT_EQ(otr::read(image, {}, {}, scripted(ruled))->table,
              (ScreenshotTable::Table{{"a", "one"}, {"", "wrap"}, {"b", "two"}, {"c", "three"}}));
}

TEST(OfflineTextRecognition, ReadsTheRowsOfTheImageBandByBand) {
    // Every row of the image has its own colour; each band must hold exactly its rows.
    QImage image(20, 2000, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgba(y % 256, y / 256, x, 200));
    Script s;
    const auto result = otr::read(image, {}, {}, scripted(s));
    ASSERT_TRUE(result);
    ASSERT_EQ(s.images.size(), 2u);
    EXPECT_EQ(s.images[0].convertToFormat(QImage::Format_ARGB32), image.copy(0, 0, 20, 1800));
    EXPECT_EQ(s.images[1].convertToFormat(QImage::Format_ARGB32), image.copy(0, 1560, 20, 440));
}

TEST(OfflineTextRecognition, FailedBandsAreCountedAndTheRestIsKept) {
    // 1000 x 5000: four bands at 0, 1560, 3120, 4680.
    Script s;
    s.bands = {lines({line("first", 100, 100)}), Error::platform("engine failed"), lines({line("third", 100, 300)}),
               lines({line("fourth", 100, 300)})};
    auto result = readScripted(s, 1000, 5000);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->failedBands, 1);
    EXPECT_EQ(result->text, "first\nthird\nfourth");

    // A band whose image cannot be had counts the same, and the engine never sees it.
    Script crop;
    crop.bands = {lines({line("first", 100, 100)}), lines({line("second", 100, 300)})};
    const auto failing = [](int top, int height) -> Expected<QImage> {
        if (top == 1560) return Error::platform("no image");
        QImage image(1000, height, QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    };
    result = otr::read(1000, 5000, {}, failing, {}, scripted(crop));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->failedBands, 1);
    EXPECT_EQ(crop.images.size(), 3u);
    EXPECT_EQ(result->text, "first\nsecond");

    // Every band failing: nothing found, nothing thrown.
    Script none;
    none.bands = {Error::platform("x"), Error::platform("y")};
    result = readScripted(none, 1000, 1801);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->failedBands, 2);
    EXPECT_TRUE(result->text.isEmpty());
    EXPECT_TRUE(result->table.empty());
}

TEST(OfflineTextRecognition, NoTextGivesAnEmptyResult) {
    Script s;
    s.bands = {lines({line("   ", 0, 0), line("\n\t", 0, 40)}), lines({})};
    const auto result = readScripted(s, 1000, 1801);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->text.isEmpty());
    EXPECT_TRUE(result->table.empty());
    EXPECT_EQ(result->failedBands, 0);

    Script trimmed;
    trimmed.bands = {lines({line("  spaced out \n", 0, 0)})};
    EXPECT_EQ(readScripted(trimmed, 100, 100)->text, "spaced out");
}

TEST(OfflineTextRecognition, CancellationBeforeABand) {
    std::stop_source stop;
    Script s;
    s.bands = {lines({line("first", 0, 0)}), lines({line("second", 0, 0)}), lines({line("third", 0, 0)})};
    const auto result = otr::read(
        1000, 5000,
        [&](int band, int) {
            if (band == 2) stop.request_stop();
        },
        whiteBands(1000), stop.get_token(), scripted(s));
    ASSERT_FALSE(result);
    EXPECT_TRUE(CancellationError::is(result.error()));
    EXPECT_EQ(s.images.size(), 2u);  // the band under way ran to its end

    // Cancelled while the last band runs: not noticed, the whole result comes back.
    std::stop_source late;
    Script t;
    t.bands = {lines({line("only", 0, 0)})};
    const auto full = otr::read(
        1000, 100, [&](int, int) { late.request_stop(); }, whiteBands(1000), late.get_token(), scripted(t));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->text, "only");
}

TEST(OfflineTextRecognition, MissingLanguagesFailBeforeAnyBand) {
    int progressCalls = 0;
    int bandCalls = 0;
    const auto result = otr::read(
        100, 100, [&](int, int) { ++progressCalls; },
        [&](int, int) -> Expected<QImage> {
            ++bandCalls;
            return QImage(100, 100, QImage::Format_RGB32);
        },
        {}, [] { return std::unique_ptr<TextRecognizer>(); });
    ASSERT_FALSE(result);
    EXPECT_TRUE(otr::LanguagesUnavailable::is(result.error()));
    EXPECT_EQ(result.error().description(), QString("当前系统无法使用简体中文和英文文字识别。"));
    EXPECT_EQ(progressCalls, 0);
    EXPECT_EQ(bandCalls, 0);
}

TEST(OfflineTextRecognition, OneEditAndComparisonKeys) {
    struct Edit {
        QString a, b;
        bool within;
    } edits[] = {
        {"", "", true},
        {"abc", "abc", true},
        {"ab", "ba", false},
        {"abc", "xabc", true},
        {"abc", "abxc", true},
        {"abc", "abcx", true},
        {"abc", "a", false},
        {"", "x", true},
        {"aaaa", "aaa", true},
        {"识别结果", "识别果", true},
        {QString("e") + QChar(0x301) + "tat", "etat", true},  // one user-perceived character
        {QString("e") + QChar(0x301) + "tat", "eta", false},
    };
    for (const Edit& e : edits) {
        EXPECT_EQ(otr::differsByOneEdit(e.a, e.b), e.within) << e.a.toStdString() << " / " << e.b.toStdString();
        EXPECT_EQ(otr::differsByOneEdit(e.b, e.a), e.within) << e.b.toStdString() << " / " << e.a.toStdString();
    }
    // Reads alike: edit distance at most half the longer length.
    const struct {
        QString a, b;
        bool alike;
    } reads[] = {{"abcd", "abxy", true}, {"abcd", "axyz", false}, {"合计12.4元", "合计124兀", true},
                 {"a", "b", false},      {"", "", false},         {"abc", "", false}};
    for (const auto& r : reads) {
        EXPECT_EQ(otr::readsAlike(r.a, r.b), r.alike) << r.a.toStdString() << " / " << r.b.toStdString();
        EXPECT_EQ(otr::readsAlike(r.b, r.a), r.alike) << r.b.toStdString() << " / " << r.a.toStdString();
    }
    EXPECT_EQ(otr::comparisonKey(QString("  Ｈｅｌｌｏ") + QChar(0x3000) + "Ｗorld \t2 "), "helloworld2");
    EXPECT_EQ(otr::comparisonKey("文字 识别"), "文字识别");
    EXPECT_EQ(otr::comparisonKey("STRASSE"), otr::comparisonKey("strasse"));
}

TEST(OfflineTextRecognition, ACellWrappedAcrossATallRowJoinsItsRow) {
    // Rows of cells 14 high every 40 pixels; the third row's last cell wraps onto two lines
    // 19 apart, centred on the row, the row's other cells centred beside them.
    const auto row = [](double centre, const QString& a, const QString& b) {
        return std::vector<RecognizedLine>{line(a, 10, centre - 7, 80, 14), line(b, 200, centre - 7, 80, 14)};
    };
    std::vector<RecognizedLine> band;
    for (const auto& [centre, a, b, c] :
         std::vector<std::tuple<double, QString, QString, QString>>{{20, "任务", "状态", "备注"},
                                                                    {60, "登录页", "进行中", "按计划"},
                                                                    {110, "支付接口", "延期", ""},
                                                                    {160, "数据看板", "已完成", "已上线"},
                                                                    {200, "推送服务", "待开始", "等待"}}) {
        for (RecognizedLine& l : row(centre, a, b)) band.push_back(l);
        if (!c.isEmpty()) band.push_back(line(c, 400, centre - 7, 80, 14));
    }
    band.push_back(line("需求变更，", 400, 110 - 9.5 - 7, 70, 14));
    band.push_back(line("延期两周", 400, 110 + 9.5 - 7, 56, 14));
    Script s;
    s.bands = {band};
    const auto result = readScripted(s, 1000, 400);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text,
              "任务 状态 备注\n登录页 进行中 按计划\n支付接口 延期 需求变更，延期两周\n数据看板 已完成 已上线\n"
              "推送服务 待开始 等待");
    ASSERT_EQ(result->table.size(), 5u);
    EXPECT_EQ(result->table[2], (ScreenshotTable::Row{"支付接口", "延期", "需求变更，延期两周"}));

    // Latin lines join with a space, also beside a row of one cell.
    Script latin;
    latin.bands = {lines(
        {line("Task", 10, 53, 80, 14), line("Waiting for", 400, 43.5, 80, 14), line("API review", 400, 62.5, 80, 14)})};
    EXPECT_EQ(readScripted(latin, 1000, 400)->text, "Task Waiting for API review");
}
