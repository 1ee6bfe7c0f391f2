#pragma once
// TextRecognizer over Tesseract for screens: the lines are found first (ScreenTextLines: dark
// on white whatever their colours, small text enlarged, padded) and each is read on its own in
// single-line mode, several lines at once on engines of their own; a line read with little
// confidence, or with words its model's dictionary lacks, is read again by a second model (one
// for lines with Chinese, one for lines of Latin letters only) and the reading with more
// dictionary words kept, or else the surer one.

#include "platform/ocr/TextRecognizer.h"

#include <future>
#include <memory>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace pemblo {

class TesseractRecognizer final : public TextRecognizer {
public:
    // nullptr when the data of fewer languages than asked for can be found and opened (the
    // engine's start-up succeeds even when a requested language is missing); the engine itself
    // starts in the background, and a start that fails there fails the first recognition.
    // Doubtful lines are read
    // again with `secondLanguages`, doubtful lines without Chinese with `latinLanguages`, each
    // when given and installed.
    static std::unique_ptr<TesseractRecognizer> create(const QString& languages, const QString& dataPath = {},
                                                       const QString& secondLanguages = {},
                                                       const QString& latinLanguages = {});
    ~TesseractRecognizer() override;

    Expected<std::vector<RecognizedLine>> recognize(const QImage& image) override;

    static constexpr int kSourceResolution = 300;
    // Below this mean confidence (0 to 100) a line touching the top or bottom edge is left out.
    static constexpr float kCutLineConfidence = 60;
    // Lines with a word read with less confidence than this are read by the second model too,
    // and lines with more than one in kDoubtfulShare of their Chinese characters outside the
    // model's dictionary.
    static constexpr float kSecondOpinion = 30;
    static constexpr int kDoubtfulShare = 10;
    // Engines reading lines at once, at most (fewer on machines with fewer cores).
    static constexpr size_t kMaxEngines = 8;
    // Engines of the first model started while the lines are found.
    static constexpr size_t kEarlyEngines = 3;
    // Engines of one second model reading at once, at most, and the doubtful lines waiting for
    // each before another starts.
    static constexpr size_t kMaxRereaders = 4;
    // Engines of the Chinese second model started while the lines are found.
    static constexpr size_t kPrimedRereaders = 2;
    static constexpr size_t kWaitingPerRereader = 2;
    static size_t maxEngines();

    // A model that reads doubtful lines again, with its engines (each started when first
    // wanted and kept for later reads).
    struct SecondModel {
        QString languages;  // empty: none, or not installed
        std::vector<std::unique_ptr<tesseract::TessBaseAPI>> engines;
    };

private:
    TesseractRecognizer(QString languages, QString dataPath, QString secondLanguages, QString latinLanguages);
    QString languages_;
    QString dataPath_;
    std::future<std::unique_ptr<tesseract::TessBaseAPI>> firstEngine_;
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> engines_;
    SecondModel chinese_;
    SecondModel latin_;
};

}  // namespace pemblo
