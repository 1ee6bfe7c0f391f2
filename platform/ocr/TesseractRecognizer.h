#pragma once
// TextRecognizer over Tesseract: Simplified Chinese followed by English, automatic page
// segmentation, a source resolution of 300 dpi.

#include "platform/ocr/TextRecognizer.h"

#include <memory>

namespace tesseract {
class TessBaseAPI;
}

namespace pemblo {

class TesseractRecognizer final : public TextRecognizer {
public:
    // nullptr when the engine cannot start or loads fewer languages than asked for (its
    // start-up succeeds even when a requested language is missing).
    static std::unique_ptr<TesseractRecognizer> create(const QString& languages, const QString& dataPath = {});
    ~TesseractRecognizer() override;

    Expected<std::vector<RecognizedLine>> recognize(const QImage& image) override;

    static constexpr int kSourceResolution = 300;
    // Below this mean confidence (0 to 100) a line touching the top or bottom edge is left out.
    static constexpr float kCutLineConfidence = 60;

private:
    explicit TesseractRecognizer(std::unique_ptr<tesseract::TessBaseAPI> api);
    std::unique_ptr<tesseract::TessBaseAPI> api_;
};

}  // namespace pemblo
