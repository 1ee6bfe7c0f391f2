#include "platform/ocr/TextRecognizer.h"

#include "platform/core/PluginLibrary.h"
#include "platform/ocr/TextRecognizerPlugin.h"

namespace pemblo {

std::unique_ptr<TextRecognizer> TextRecognizer::chineseAndEnglish(const QString& dataPath) {
    using Entry = const TextRecognizerPlugin* (*)();
    const auto entry =
        reinterpret_cast<Entry>(PluginLibrary::entry(QStringLiteral("pemblo-ocr"), "pemblo_text_recognizer_plugin"));
    const TextRecognizerPlugin* plugin = entry ? entry() : nullptr;
    // Without its plug-in, recognition is unavailable as it is without its languages.
    if (!plugin || plugin->version != TextRecognizerPlugin::currentVersion || !plugin->chineseAndEnglish)
        return nullptr;
    return plugin->chineseAndEnglish(dataPath);
}

}  // namespace pemblo
