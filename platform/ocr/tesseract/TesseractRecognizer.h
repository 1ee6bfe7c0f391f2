#pragma once
// TextRecognizer over Tesseract for screens: the lines are found first (ScreenTextLines: dark
// on white whatever their colours, small text enlarged, padded) and each is read on its own in
// single-line mode, several lines at once on engines of their own; a line read with little
// confidence is read again by a second model and the surer reading kept.

#include "platform/ocr/TextRecognizer.h"

#include <memory>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace pemblo {

class TesseractRecognizer final : public TextRecognizer {
public:
    // nullptr when the engine cannot start or loads fewer languages than asked for (its
    // start-up succeeds even when a requested language is missing). Lines read with little
    // confidence are read again with `secondLanguages` when given and installed.
    static std::unique_ptr<TesseractRecognizer> create(const QString& languages, const QString& dataPath = {},
                                                       const QString& secondLanguages = {});
    ~TesseractRecognizer() override;

    Expected<std::vector<RecognizedLine>> recognize(const QImage& image) override;

    static constexpr int kSourceResolution = 300;
    // Below this mean confidence (0 to 100) a line touching the top or bottom edge is left out.
    static constexpr float kCutLineConfidence = 60;
    // Lines with a word read with less confidence than this are read by the second model too.
    static constexpr float kSecondOpinion = 30;
    // Engines reading lines at once, at most (fewer on machines with fewer cores).
    static constexpr size_t kMaxEngines = 8;
    static size_t maxEngines();

private:
    TesseractRecognizer(std::unique_ptr<tesseract::TessBaseAPI> api, QString languages, QString dataPath,
                        QString secondLanguages);
    QString languages_;
    QString dataPath_;
    QString secondLanguages_;
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> engines_;
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> seconds_;
};

}  // namespace pemblo
