#include "platform/ocr/tesseract/TesseractRecognizer.h"

#include "platform/core/Geometry.h"
#include "platform/ocr/tesseract/ScreenTextLines.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>

namespace pemblo {

namespace {

struct TessText {
    explicit TessText(char* p) : text(p) {}
    ~TessText() { delete[] text; }
    TessText(const TessText&) = delete;
    TessText& operator=(const TessText&) = delete;
    QString toString() const { return text ? QString::fromUtf8(text) : QString(); }
    char* text;
};

QRectF boxOf(const tesseract::PageIterator& it, tesseract::PageIteratorLevel level) {
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!it.BoundingBox(level, &left, &top, &right, &bottom)) return {};
    return QRectF(left, top, right - left, bottom - top);
}

QString withoutWhiteSpace(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!c.isSpace()) out += c;
    return out;
}

// Scripts written without spaces, with their punctuation and full-width forms.
bool isCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

bool isFullWidthPunctuation(char32_t c) { return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF65); }

char32_t firstScalar(const QString& s) { return s.isEmpty() ? 0 : s.toUcs4().front(); }
char32_t lastScalar(const QString& s) { return s.isEmpty() ? 0 : s.toUcs4().back(); }

// A gap in the ink narrower than this many line heights is no space, nor one narrower than
// kLeastSpace pixels: at 12 to 16 px a space leaves three columns clear, letters and
// characters set without one at most two.
constexpr double kSpace = 0.16;
constexpr double kLeastSpace = 2.5;
double spaceWidth(double lineHeight) { return std::max(kLeastSpace, kSpace * lineHeight); }
// Columns whose ink is fainter than this (of 255) count as clear: the anti-aliased fringes of
// the strokes on either side.
constexpr int kFaintInk = 64;

bool opensBracket(char32_t c) { return c == '(' || c == '[' || c == 0xFF08 || c == 0x3010 || c == 0x300A; }
bool closesOrStops(char32_t c) {
    return c == ')' || c == ']' || c == ',' || c == '.' || c == ':' || c == ';' || c == '!' || c == '?' || c == '%';
}

// Whether the engine's break between two words stands for no space on the screen: between
// Chinese characters, next to full-width punctuation (which carries its own spacing), and
// between Chinese and the half-width punctuation the engine reads full-width marks as; also
// before a bracket holding Chinese ("GDP（亿元）").
bool joinsWithoutSpace(const QString& left, const QString& right) {
    const char32_t a = lastScalar(left);
    const char32_t b = firstScalar(right);
    if (isCjk(a) && isCjk(b)) return true;
    if (isFullWidthPunctuation(a) || isFullWidthPunctuation(b)) return true;
    if (isCjk(a) && (closesOrStops(b) || opensBracket(b))) return true;
    if (opensBracket(a) && isCjk(b)) return true;
    if (closesOrStops(b) && right.size() == 1 && left.toUcs4().size() >= 1 && isCjk(left.toUcs4().front())) return true;
    if (opensBracket(b) && std::any_of(right.begin(), right.end(), [](QChar c) { return isCjk(c.unicode()); }))
        return true;
    return false;
}

struct EngineWord {
    QString text;
    QRectF bounds;
    float confidence = 0;
};

// The crop with its strokes in full black: bold text that single-line mode passes over in
// grey reads in black.
QImage darker(const QImage& crop) {
    QImage out = crop.copy();
    for (int y = 0; y < out.height(); ++y) {
        uchar* row = out.scanLine(y);
        for (int x = 0; x < out.width(); ++x)
            row[x] = static_cast<uchar>(std::clamp((row[x] - 77) * 255 / 178, 0, 255));
    }
    return out;
}

// The words of one line crop as read by an engine in single-line mode, boxes in pixels of
// the crop.
std::optional<std::vector<EngineWord>> readLine(tesseract::TessBaseAPI& api, const QImage& crop,
                                                tesseract::PageSegMode mode) {
    api.SetPageSegMode(mode);
    api.SetImage(crop.constBits(), crop.width(), crop.height(), 1, static_cast<int>(crop.bytesPerLine()));
    api.SetSourceResolution(TesseractRecognizer::kSourceResolution);
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        return std::nullopt;
    }
    std::vector<EngineWord> words;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it && !it->Empty(tesseract::RIL_WORD)) {
        // Words in plain left-to-right order: the languages read here run left to right.
        tesseract::LTRResultIterator& word = *it;
        do {
            if (word.Empty(tesseract::RIL_WORD)) continue;
            QString text = withoutWhiteSpace(TessText(word.GetUTF8Text(tesseract::RIL_WORD)).toString());
            if (!text.isEmpty())
                words.push_back(
                    {std::move(text), boxOf(word, tesseract::RIL_WORD), word.Confidence(tesseract::RIL_WORD)});
        } while (word.Next(tesseract::RIL_WORD));
    }
    api.Clear();
    return words;
}

// A line of the image from the words read in its crop: the engine splits Chinese into
// several words; those that nearly touch are one piece again, as the screen showed them.
std::optional<RecognizedLine> lineFrom(const ocr::ScreenTextLine& found, std::vector<EngineWord> words) {
    // A bracket read as a word of its own belongs to the word it opens.
    for (size_t i = 0; i + 1 < words.size();) {
        if (words[i].text.size() == 1 && opensBracket(words[i].text[0].unicode())) {
            words[i + 1].text.prepend(words[i].text);
            words[i + 1].bounds = geo::unite(words[i].bounds, words[i + 1].bounds);
            words[i + 1].confidence = std::min(words[i].confidence, words[i + 1].confidence);
            words.erase(words.begin() + static_cast<ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    RecognizedLine line;
    line.bounds = QRectF(found.bounds);
    const double height = found.bounds.height();
    float confidence = 0;
    QRectF previous;  // the engine's last word, whatever it was joined to
    for (const EngineWord& w : words) {
        const QRectF box = found.toSource(w.bounds).intersected(line.bounds);
        confidence += w.confidence;
        if (!line.words.empty()) {
            RecognizedWord& last = line.words.back();
            const double gap = box.left() - last.bounds.right();
            // Where the ink shows no gap as wide as a space between two words, the screen has
            // none, whatever the engine's boxes say (they are rough).
            const bool spaced = found.widestGap(geo::midX(previous), geo::midX(box), kFaintInk) >= spaceWidth(height);
            previous = box;
            if ((joinsWithoutSpace(last.text, w.text) && gap < 0.85 * height) || !spaced) {
                last.text += w.text;
                last.bounds = geo::unite(last.bounds, box);
                continue;
            }
        }
        previous = box;
        line.words.push_back({w.text, box});
    }
    if (line.words.empty()) return std::nullopt;
    // The remains of a line cut off by the top or bottom edge are read as junk that the
    // engine itself doubts; whole lines are read with far more confidence.
    if (found.touchesEdge && confidence / static_cast<float>(words.size()) < TesseractRecognizer::kCutLineConfidence)
        return std::nullopt;
    QStringList texts;
    for (const RecognizedWord& w : line.words) texts << w.text;
    line.text = texts.join(QLatin1Char(' '));
    return line;
}

std::unique_ptr<tesseract::TessBaseAPI> startEngine(const QString& languages, const QString& dataPath) {
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    const QByteArray path = dataPath.toUtf8();
    const QByteArray langs = languages.toUtf8();
    // The engine's own messages (a missing language, for one) go nowhere: the outcome is
    // reported through the return value.
    const std::vector<std::string> names{"debug_file"};
    const std::vector<std::string> values{"/dev/null"};
    if (api->Init(dataPath.isEmpty() ? nullptr : path.constData(), langs.constData(), tesseract::OEM_DEFAULT, nullptr,
                  0, &names, &values, false) != 0)
        return nullptr;
    std::vector<std::string> loaded;
    api->GetLoadedLanguagesAsVector(&loaded);
    for (const QString& wanted : languages.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        if (std::find(loaded.begin(), loaded.end(), wanted.toStdString()) == loaded.end()) return nullptr;
    }
    // Every crop holds one line of dark text on white.
    api->SetVariable("tessedit_do_invert", "0");
    return api;
}

}  // namespace

std::unique_ptr<TesseractRecognizer> TesseractRecognizer::create(const QString& languages, const QString& dataPath,
                                                                 const QString& secondLanguages) {
    auto api = startEngine(languages, dataPath);
    if (!api) return nullptr;
    return std::unique_ptr<TesseractRecognizer>(
        new TesseractRecognizer(std::move(api), languages, dataPath, secondLanguages));
}

TesseractRecognizer::TesseractRecognizer(std::unique_ptr<tesseract::TessBaseAPI> api, QString languages,
                                         QString dataPath, QString secondLanguages)
    : languages_(std::move(languages)), dataPath_(std::move(dataPath)), secondLanguages_(std::move(secondLanguages)) {
    engines_.push_back(std::move(api));
}

TesseractRecognizer::~TesseractRecognizer() {
    for (auto* engines : {&engines_, &seconds_})
        for (auto& api : *engines)
            if (api) api->End();
}

namespace {

using LineReading = std::optional<std::vector<EngineWord>>;
using Engines = std::vector<std::unique_ptr<tesseract::TessBaseAPI>>;

// Reads the crops of the lines picked out by `lines` in parallel, a worker for every
// `linesPerWorker` lines, each with an engine of its own (started on first use and kept for
// the rest of the run); nothing when the engine failed on a line. A line stays unread when no
// engine could be started. `onRead` is told of every line read, on its worker.
std::optional<std::vector<LineReading>> readInParallel(
    const std::vector<ocr::ScreenTextLine>& found, const std::vector<size_t>& lines, Engines& engines,
    const std::function<std::unique_ptr<tesseract::TessBaseAPI>()>& start, size_t linesPerWorker,
    const std::function<void(size_t, const LineReading&)>& onRead) {
    const size_t workers = std::clamp<size_t>(lines.size() / linesPerWorker, 1, TesseractRecognizer::maxEngines());
    if (engines.size() < workers) engines.resize(workers);
    std::vector<LineReading> read(lines.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&](size_t w) {
        // The engine's own threads would only contend with the workers (many times slower on
        // a loaded machine): each engine runs on its worker alone.
        const int levels = omp_get_max_active_levels();
        omp_set_max_active_levels(0);
        if (!engines[w]) engines[w] = start();
        for (size_t k = next++; engines[w] && k < lines.size() && !failed; k = next++) {
            const QImage& crop = found[lines[k]].image;
            read[k] = readLine(*engines[w], crop, tesseract::PSM_SINGLE_LINE);
            // Single-line mode now and then finds no line in a crop that holds one; read with
            // its strokes in full black, or as a raw line, it is.
            if (read[k] && read[k]->empty()) read[k] = readLine(*engines[w], darker(crop), tesseract::PSM_SINGLE_LINE);
            if (read[k] && read[k]->empty()) read[k] = readLine(*engines[w], crop, tesseract::PSM_RAW_LINE);
            if (!read[k]) failed = true;
            if (onRead) onRead(k, read[k]);
        }
        omp_set_max_active_levels(levels);
    };
    {
        std::vector<std::jthread> threads;
        for (size_t w = 1; w < workers; ++w) threads.emplace_back(work, w);
        work(0);
    }
    if (failed) return std::nullopt;
    return read;
}

float leastConfidence(const std::vector<EngineWord>& words) {
    float least = 100;
    for (const EngineWord& w : words) least = std::min(least, w.confidence);
    return least;
}

float meanConfidence(const std::vector<EngineWord>& words) {
    if (words.empty()) return 0;
    float sum = 0;
    for (const EngineWord& w : words) sum += w.confidence;
    return sum / static_cast<float>(words.size());
}

}  // namespace

Expected<std::vector<RecognizedLine>> TesseractRecognizer::recognize(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return Error::platform(QStringLiteral("empty image"));
    const std::vector<ocr::ScreenTextLine> found = ocr::screenTextLines(image);

    // Lines the engine doubts are read again by the second model, on an engine of its own
    // while the first model reads the other lines, and the reading it is surer of is kept: the
    // models mistake different characters for their look-alikes.
    std::vector<LineReading> second(found.size());
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<size_t> doubtful;
    bool firstDone = false;
    bool secondTried = !seconds_.empty() && seconds_[0];
    std::jthread secondReader;
    if (!secondLanguages_.isEmpty()) {
        if (seconds_.empty()) seconds_.resize(1);
        // The engine starts with the first doubtful line: many screens have none.
        secondReader = std::jthread([&] {
            omp_set_max_active_levels(0);
            std::unique_lock lock(mutex);
            for (;;) {
                wake.wait(lock, [&] { return firstDone || !doubtful.empty(); });
                if (doubtful.empty()) return;
                const size_t i = doubtful.front();
                doubtful.pop_front();
                lock.unlock();
                if (!secondTried) seconds_[0] = startEngine(secondLanguages_, dataPath_);
                secondTried = true;
                if (seconds_[0]) second[i] = readLine(*seconds_[0], found[i].image, tesseract::PSM_SINGLE_LINE);
                lock.lock();
            }
        });
    }
    const auto onRead = [&](size_t i, const LineReading& r) {
        if (!secondReader.joinable() || !r || r->empty() || leastConfidence(*r) >= kSecondOpinion) return;
        {
            const std::lock_guard guard(mutex);
            doubtful.push_back(i);
        }
        wake.notify_one();
    };
    std::vector<size_t> all(found.size());
    std::iota(all.begin(), all.end(), size_t{0});
    auto read = readInParallel(
        found, all, engines_, [this] { return startEngine(languages_, dataPath_); }, 4, onRead);
    if (secondReader.joinable()) {
        {
            const std::lock_guard guard(mutex);
            firstDone = true;
        }
        wake.notify_one();
        secondReader.join();
        // Not installed: read with the first model alone from now on.
        if (secondTried && !seconds_[0]) secondLanguages_.clear();
    }
    if (!read) return Error::platform(QStringLiteral("text recognition failed"));
    for (size_t i = 0; i < found.size(); ++i) {
        LineReading& first = (*read)[i];
        if (first && second[i] && meanConfidence(*second[i]) > meanConfidence(*first)) first = std::move(second[i]);
    }

    std::vector<RecognizedLine> lines;
    for (size_t i = 0; i < found.size(); ++i) {
        if (!(*read)[i]) continue;
        if (auto line = lineFrom(found[i], std::move(*(*read)[i]))) lines.push_back(std::move(*line));
    }
    return lines;
}

size_t TesseractRecognizer::maxEngines() {
    return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMaxEngines);
}

}  // namespace pemblo
