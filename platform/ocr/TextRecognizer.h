#pragma once
// On-device text recognition of one image at a time: text lines with their boxes and the
// boxes of their white-space separated words, all in pixels of the image handed in (origin
// top-left, y down).

#include "platform/core/Expected.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <memory>
#include <vector>

namespace pemblo {

struct RecognizedWord {
    QString text;
    QRectF bounds;  // empty when the engine gave no box for the word
};

struct RecognizedLine {
    QString text;  // the engine's best reading, untrimmed
    QRectF bounds;
    // The white-space separated pieces of `text`, in order.
    std::vector<RecognizedWord> words;
};

class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;

    // The lines of `image` in reading order; an error when recognition failed.
    virtual Expected<std::vector<RecognizedLine>> recognize(const QImage& image) = 0;

    // An engine reading Simplified Chinese followed by English, for one recognition run;
    // nullptr when either language cannot be loaded. `dataPath` overrides the engine's data
    // folder (tests).
    static std::unique_ptr<TextRecognizer> chineseAndEnglish(const QString& dataPath = {});
};

}  // namespace pemblo
