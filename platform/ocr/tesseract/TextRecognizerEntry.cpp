// The entry point of the text-recognition plug-in.

#include "platform/ocr/TextRecognizerPlugin.h"
#include "platform/ocr/tesseract/TesseractRecognizer.h"

namespace pemblo {
namespace {

std::unique_ptr<TextRecognizer> chineseAndEnglish(const QString& dataPath) {
    // The model of the Simplified Han script reads the Latin letters, digits and punctuation
    // of mixed lines as well; read alone it beats the Chinese and English models read
    // together, which lose Chinese words to English guesses. The Chinese language model, also
    // with Latin letters, serves where the script model is not installed.
    for (const QString& languages : {QStringLiteral("HanS"), QStringLiteral("chi_sim")})
        if (auto recognizer = TesseractRecognizer::create(languages, dataPath)) return recognizer;
    return nullptr;
}

}  // namespace
}  // namespace pemblo

extern "C" const pemblo::TextRecognizerPlugin* pemblo_text_recognizer_plugin() {
    static const pemblo::TextRecognizerPlugin plugin{pemblo::TextRecognizerPlugin::currentVersion, &pemblo::chineseAndEnglish};
    return &plugin;
}
