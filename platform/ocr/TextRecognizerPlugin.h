#pragma once
// What the text-recognition plug-in (libpemblo-ocr.so, over Tesseract) gives the application:
// one table of entry points, returned by the exported function below.

#include "platform/ocr/TextRecognizer.h"

#include <memory>

namespace pemblo {

struct TextRecognizerPlugin {
    static constexpr int currentVersion = 1;
    int version = currentVersion;
    std::unique_ptr<TextRecognizer> (*chineseAndEnglish)(const QString& dataPath) = nullptr;
};

}  // namespace pemblo

extern "C" const pemblo::TextRecognizerPlugin* pemblo_text_recognizer_plugin();
