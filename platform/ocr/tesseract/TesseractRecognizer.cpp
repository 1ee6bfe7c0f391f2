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
#include <future>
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

// An engine reading `languages`; with `dataOnly`, one that has only found and opened their
// data, which tells whether they are installed at a small part of the cost of a whole start.
std::unique_ptr<tesseract::TessBaseAPI> startEngine(const QString& languages, const QString& dataPath,
                                                    bool dataOnly = false) {
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    const QByteArray path = dataPath.toUtf8();
    const QByteArray langs = languages.toUtf8();
    // The engine's own messages (a missing language, for one) go nowhere: the outcome is
    // reported through the return value.
    std::vector<std::string> names{"debug_file"};
    std::vector<std::string> values{"/dev/null"};
    if (dataOnly) {
        names.emplace_back("tessedit_init_config_only");
        values.emplace_back("1");
    }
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
                                                                 const QString& secondLanguages,
                                                                 const QString& latinLanguages) {
    if (auto found = startEngine(languages, dataPath, true)) {
        found->End();
    } else {
        return nullptr;
    }
    return std::unique_ptr<TesseractRecognizer>(
        new TesseractRecognizer(languages, dataPath, secondLanguages, latinLanguages));
}

TesseractRecognizer::TesseractRecognizer(QString languages, QString dataPath, QString secondLanguages,
                                         QString latinLanguages)
    : languages_(std::move(languages)), dataPath_(std::move(dataPath)) {
    // The first engine starts while the caller gets the first image ready and its lines are
    // found.
    firstEngine_ = std::async(std::launch::async, [this] { return startEngine(languages_, dataPath_); });
    chinese_.languages = std::move(secondLanguages);
    latin_.languages = std::move(latinLanguages);
}

TesseractRecognizer::~TesseractRecognizer() {
    if (firstEngine_.valid()) engines_.push_back(firstEngine_.get());
    // Each engine lets go of its models on a thread of its own: one after the other they take
    // a tenth of a second.
    std::vector<std::jthread> ending;
    for (auto* engines : {&engines_, &chinese_.engines, &latin_.engines})
        for (auto& api : *engines)
            if (api) ending.emplace_back([engine = std::move(api)] { engine->End(); });
}

namespace {

using LineReading = std::optional<std::vector<EngineWord>>;
using Engines = std::vector<std::unique_ptr<tesseract::TessBaseAPI>>;
using OnRead = std::function<void(size_t, const LineReading&, const tesseract::TessBaseAPI&)>;

// Reads the crops of the lines picked out by `lines` in parallel, a worker for every
// `linesPerWorker` lines, each with an engine of its own (started on first use and kept for
// the rest of the run); nothing when the engine failed on a line. A line stays unread when no
// engine could be started. `onRead` is told of every line read, on its worker, with the
// worker's engine.
std::optional<std::vector<LineReading>> readInParallel(
    const std::vector<ocr::ScreenTextLine>& found, const std::vector<size_t>& lines, Engines& engines,
    std::vector<std::future<std::unique_ptr<tesseract::TessBaseAPI>>>& starting,
    const std::function<std::unique_ptr<tesseract::TessBaseAPI>()>& start, size_t linesPerWorker,
    const OnRead& onRead) {
    // Every engine already started or starting reads, however few the lines.
    size_t ready = 0;
    for (size_t w = 0; w < std::max(engines.size(), starting.size()); ++w)
        ready += (w < engines.size() && engines[w]) || (w < starting.size() && starting[w].valid());
    const size_t workers = std::clamp<size_t>(std::max(lines.size() / linesPerWorker, std::min(ready, lines.size())), 1,
                                              TesseractRecognizer::maxEngines());
    if (engines.size() < std::max(workers, starting.size())) engines.resize(std::max(workers, starting.size()));
    // Engines started earlier and not needed now serve the next reads.
    const auto collect = [&] {
        for (size_t w = workers; w < starting.size(); ++w)
            if (starting[w].valid()) engines[w] = starting[w].get();
    };
    std::vector<LineReading> read(lines.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&](size_t w) {
        // The engine's own threads would only contend with the workers (many times slower on
        // a loaded machine): each engine runs on its worker alone.
        const int levels = omp_get_max_active_levels();
        omp_set_max_active_levels(0);
        if (!engines[w]) engines[w] = w < starting.size() && starting[w].valid() ? starting[w].get() : start();
        for (size_t k = next++; engines[w] && k < lines.size() && !failed; k = next++) {
            const QImage& crop = found[lines[k]].image;
            read[k] = readLine(*engines[w], crop, tesseract::PSM_SINGLE_LINE);
            // Single-line mode now and then finds no line in a crop that holds one; read with
            // its strokes in full black, or as a raw line, it is.
            if (read[k] && read[k]->empty()) read[k] = readLine(*engines[w], darker(crop), tesseract::PSM_SINGLE_LINE);
            if (read[k] && read[k]->empty()) read[k] = readLine(*engines[w], crop, tesseract::PSM_RAW_LINE);
            if (!read[k]) failed = true;
            if (onRead) onRead(k, read[k], *engines[w]);
        }
        omp_set_max_active_levels(levels);
    };
    {
        std::vector<std::jthread> threads;
        for (size_t w = 1; w < workers; ++w) threads.emplace_back(work, w);
        work(0);
        collect();
    }
    if (failed) return std::nullopt;
    return read;
}

float leastConfidence(const std::vector<EngineWord>& words) {
    float least = 100;
    for (const EngineWord& w : words) least = std::min(least, w.confidence);
    return least;
}

bool isHan(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x3FFFF);
}

bool isLatinLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool inDictionary(const tesseract::TessBaseAPI& api, const std::u32string& word) {
    return api.IsValidWord(QString::fromStdU32String(word).toUtf8().constData()) != 0;
}

// Chinese words run to four characters, nearly all.
constexpr size_t kLongestWord = 4;

// How many characters of a run of Chinese lie in dictionary words of at least `shortest`
// characters, the run cut into words so that the most do.
int coveredHan(const tesseract::TessBaseAPI& api, const std::u32string& run, size_t shortest) {
    std::vector<int> best(run.size() + 1, 0);
    for (size_t i = 1; i <= run.size(); ++i) {
        best[i] = best[i - 1];
        for (size_t n = shortest; n <= std::min(i, kLongestWord); ++n)
            if (best[i - n] + static_cast<int>(n) > best[i] && inDictionary(api, run.substr(i - n, n)))
                best[i] = best[i - n] + static_cast<int>(n);
    }
    return best[run.size()];
}

// The Chinese characters and Latin letters of a reading, and how many of each lie in words of
// the engine's dictionary. Chinese runs on across the engine's word breaks; a Latin word is a
// run of letters within one of the engine's words.
struct DictionaryCover {
    int han = 0;
    int hanKnown = 0;
    int hanInWords = 0;  // in words of two characters or more
    int latin = 0;
    int latinKnown = 0;
    int letters() const { return han + latin; }
    int unknown() const { return hanUnknown() + latin - latinKnown; }
    int hanUnknown() const { return han - hanKnown; }
};

DictionaryCover dictionaryCover(const tesseract::TessBaseAPI& api, const std::vector<EngineWord>& words) {
    DictionaryCover cover;
    std::u32string han;
    std::u32string latin;
    const auto endHan = [&] {
        if (han.empty()) return;
        cover.han += static_cast<int>(han.size());
        cover.hanKnown += coveredHan(api, han, 1);
        cover.hanInWords += coveredHan(api, han, 2);
        han.clear();
    };
    // A letter alone (a unit, a variable) is no word to look up.
    const auto endLatin = [&] {
        if (latin.size() < 2) {
            latin.clear();
            return;
        }
        cover.latin += static_cast<int>(latin.size());
        if (inDictionary(api, latin)) cover.latinKnown += static_cast<int>(latin.size());
        latin.clear();
    };
    for (const EngineWord& w : words) {
        for (char32_t c : w.text.toStdU32String()) {
            if (isHan(c)) {
                endLatin();
                han += c;
                continue;
            }
            endHan();
            if (isLatinLetter(c))
                latin += c;
            else
                endLatin();
        }
        endLatin();
    }
    endHan();
    return cover;
}

// Whether reading b of a line is to be preferred to reading a: unless it lost letters, the
// one with fewer characters its dictionary lacks, or else with more Chinese in words of two
// characters or more; otherwise the one whose least sure word is surer.
bool knownBetter(const tesseract::TessBaseAPI& api, const std::vector<EngineWord>& b,
                 const std::vector<EngineWord>& a) {
    const DictionaryCover x = dictionaryCover(api, a);
    const DictionaryCover y = dictionaryCover(api, b);
    if (y.letters() >= x.letters() && y.unknown() != x.unknown()) return y.unknown() < x.unknown();
    if (y.letters() >= x.letters() && y.hanInWords != x.hanInWords) return y.hanInWords > x.hanInWords;
    return leastConfidence(b) > leastConfidence(a);
}

// Twelve to sixteen pixel characters that a model mistakes for a look-alike at one size it
// often reads right a little larger.
constexpr double kEnlarged = 1.25;

// Short lines only: a label, a name, a table cell, which no context around them helps.
constexpr int kLongestEnlarged = 8;

bool enlargeable(const DictionaryCover& cover) { return cover.hanUnknown() > 0 && cover.letters() <= kLongestEnlarged; }

LineReading readEnlarged(tesseract::TessBaseAPI& api, const QImage& crop) {
    const QImage larger = crop.scaled(qRound(crop.width() * kEnlarged), qRound(crop.height() * kEnlarged),
                                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    LineReading read = readLine(api, larger, tesseract::PSM_SINGLE_LINE);
    if (read)
        for (EngineWord& w : *read)
            w.bounds = QRectF(w.bounds.x() / kEnlarged, w.bounds.y() / kEnlarged, w.bounds.width() / kEnlarged,
                              w.bounds.height() / kEnlarged);
    return read;
}

// Doubtful lines read again by one second model, on up to kMaxRereaders engines of its own
// while the first model still reads: the first engine starts when primed or with the first
// doubtful line, another when doubtful lines pile up.
class Rereading {
public:
    // A line with Chinese the dictionary lacks in both readings is read a third time, a
    // little larger, into `enlarged` when given.
    Rereading(TesseractRecognizer::SecondModel& model, const QString& dataPath,
              const std::vector<ocr::ScreenTextLine>& found, std::vector<LineReading>& read,
              std::vector<LineReading>* enlarged = nullptr)
        : model_(model), dataPath_(dataPath), found_(found), read_(read), enlarged_(enlarged) {
        if (model_.engines.size() < TesseractRecognizer::kMaxRereaders)
            model_.engines.resize(TesseractRecognizer::kMaxRereaders);
    }
    ~Rereading() { finish(); }
    Rereading(const Rereading&) = delete;
    Rereading& operator=(const Rereading&) = delete;

    bool wanted() const { return !model_.languages.isEmpty(); }

    // Starts the first engines now, before any line is added.
    void prime() {
        const std::lock_guard guard(mutex_);
        while (wanted() && readers_.size() < TesseractRecognizer::kPrimedRereaders)
            readers_.emplace_back([this, r = readers_.size()] { readLines(r); });
    }

    // Line i, whose first reading has `unknown` Chinese characters the dictionary lacks, is
    // read again; any thread.
    void add(size_t i, int unknown) {
        {
            const std::lock_guard guard(mutex_);
            waiting_.push_back({i, unknown});
            if (readers_.empty() || (waiting_.size() > TesseractRecognizer::kWaitingPerRereader * readers_.size() &&
                                     readers_.size() < TesseractRecognizer::kMaxRereaders))
                readers_.emplace_back([this, r = readers_.size()] { readLines(r); });
        }
        wake_.notify_one();
    }

    // Waits until every line added has been read. A model that is not installed is not tried
    // again in later reads.
    void finish() {
        {
            const std::lock_guard guard(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        readers_.clear();
        if (missing_) model_.languages.clear();
    }

private:
    void readLines(size_t r) {
        omp_set_max_active_levels(0);
        auto& engine = model_.engines[r];
        if (!engine) engine = startEngine(model_.languages, dataPath_);
        std::unique_lock lock(mutex_);
        if (!engine) missing_ = true;
        for (;;) {
            wake_.wait(lock, [&] { return done_ || !waiting_.empty(); });
            if (waiting_.empty() || missing_) return;
            const auto [i, unknown] = waiting_.front();
            waiting_.pop_front();
            lock.unlock();
            read_[i] = readLine(*engine, found_[i].image, tesseract::PSM_SINGLE_LINE);
            if (enlarged_ && unknown > 0 && read_[i] && enlargeable(dictionaryCover(*engine, *read_[i])))
                (*enlarged_)[i] = readEnlarged(*engine, found_[i].image);
            lock.lock();
        }
    }

    TesseractRecognizer::SecondModel& model_;
    const QString& dataPath_;
    const std::vector<ocr::ScreenTextLine>& found_;
    std::vector<LineReading>& read_;
    std::vector<LineReading>* enlarged_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<size_t, int>> waiting_;
    bool done_ = false;
    bool missing_ = false;
    std::vector<std::jthread> readers_;
};

}  // namespace

Expected<std::vector<RecognizedLine>> TesseractRecognizer::recognize(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return Error::platform(QStringLiteral("empty image"));
    std::vector<LineReading> second;
    std::vector<LineReading> third;
    std::vector<ocr::ScreenTextLine> found;
    // The Chinese second model's first engines start while the lines are found: nearly every
    // screen with Chinese on it has lines for them.
    Rereading chinese(chinese_, dataPath_, found, second, &third);
    chinese.prime();
    // So do the first model's engines for the first few workers.
    std::vector<std::future<std::unique_ptr<tesseract::TessBaseAPI>>> starting(std::min(kEarlyEngines, maxEngines()));
    if (firstEngine_.valid()) starting[0] = std::move(firstEngine_);
    for (size_t w = 0; w < starting.size(); ++w)
        if (!starting[w].valid() && (w >= engines_.size() || !engines_[w]))
            starting[w] = std::async(std::launch::async, [this] { return startEngine(languages_, dataPath_); });
    found = ocr::screenTextLines(image);
    second.resize(found.size());
    third.resize(found.size());

    // Lines the engine doubts, or whose words its dictionary lacks, are read again by a second
    // model while the first reads the other lines: the models mistake different characters
    // for their look-alikes, and the Chinese models read a capital I beside capitals as "l".
    Rereading latin(latin_, dataPath_, found, second);
    const auto onRead = [&](size_t i, const LineReading& r, const tesseract::TessBaseAPI& api) {
        if (!r || r->empty()) return;
        const DictionaryCover cover = dictionaryCover(api, *r);
        if (chinese.wanted() &&
            (leastConfidence(*r) < kSecondOpinion || kDoubtfulShare * cover.hanUnknown() > cover.han))
            chinese.add(i, cover.hanUnknown());
        else if (latin.wanted() && cover.han == 0 && cover.latinKnown < cover.latin)
            latin.add(i, 0);
    };
    std::vector<size_t> all(found.size());
    std::iota(all.begin(), all.end(), size_t{0});
    auto read = readInParallel(
        found, all, engines_, starting, [this] { return startEngine(languages_, dataPath_); }, 4, onRead);
    chinese.finish();
    latin.finish();
    if (!read || !engines_[0]) return Error::platform(QStringLiteral("text recognition failed"));
    // Of the readings of a line, the one whose words the first model's dictionary knows
    // best.
    for (size_t i = 0; i < found.size(); ++i) {
        LineReading& first = (*read)[i];
        if (!first) continue;
        for (LineReading* other : {&second[i], &third[i]})
            if (*other && !(*other)->empty() && knownBetter(*engines_[0], **other, *first)) first = std::move(*other);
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
