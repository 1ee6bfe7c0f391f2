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
    // Lines that the script model doubts are read again by the Chinese model.
    if (auto recognizer = TesseractRecognizer::create(QStringLiteral("HanS"), dataPath, QStringLiteral("chi_sim"),
                                                      QStringLiteral("eng")))
        return recognizer;
    if (auto recognizer = TesseractRecognizer::create(QStringLiteral("chi_sim"), dataPath)) return recognizer;
    return nullptr;
}

}  // namespace
}  // namespace pemblo

extern "C" const pemblo::TextRecognizerPlugin* pemblo_text_recognizer_plugin() {
    static const pemblo::TextRecognizerPlugin plugin{pemblo::TextRecognizerPlugin::currentVersion,
                                                     &pemblo::chineseAndEnglish};
    return &plugin;
}
