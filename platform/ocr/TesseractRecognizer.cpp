#include "platform/ocr/TesseractRecognizer.h"

#include "platform/core/Geometry.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QPainter>

#include <algorithm>
#include <string>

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

QStringList whiteSpaceSplit(const QString& text) {
    QStringList pieces;
    QString current;
    for (QChar c : text) {
        if (c.isSpace()) {
            if (!current.isEmpty()) pieces.push_back(std::exchange(current, QString()));
        } else {
            current += c;
        }
    }
    if (!current.isEmpty()) pieces.push_back(current);
    return pieces;
}

// The words of a line as the white-space pieces of its text. The engine reports scripts
// written without spaces (Chinese) as several words inside one piece; a piece's box is the
// union of the engine words it is made of. Where the two disagree the boxes stay empty.
std::vector<RecognizedWord> piecesWithBoxes(const QString& lineText,
                                            const std::vector<std::pair<QString, QRectF>>& engineWords) {
    std::vector<RecognizedWord> words;
    size_t next = 0;
    bool aligned = true;
    for (const QString& piece : whiteSpaceSplit(lineText)) {
        RecognizedWord word{piece, QRectF()};
        if (aligned) {
            QString consumed;
            QRectF box;
            while (consumed.size() < piece.size() && next < engineWords.size()) {
                consumed += engineWords[next].first;
                box = geo::unite(box, engineWords[next].second);
                ++next;
            }
            if (consumed == piece) word.bounds = box;
            else aligned = false;
        }
        words.push_back(std::move(word));
    }
    return words;
}

QImage opaqueRgb(const QImage& image) {
    if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_RGB888);
    QImage canvas(image.size(), QImage::Format_RGB888);
    if (canvas.isNull()) return canvas;
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.drawImage(0, 0, image);
    return canvas;
}

}  // namespace

std::unique_ptr<TextRecognizer> TextRecognizer::chineseAndEnglish(const QString& dataPath) {
    return TesseractRecognizer::create(QStringLiteral("chi_sim+eng"), dataPath);
}

std::unique_ptr<TesseractRecognizer> TesseractRecognizer::create(const QString& languages, const QString& dataPath) {
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    const QByteArray path = dataPath.toUtf8();
    const QByteArray langs = languages.toUtf8();
    // The engine's own messages (a missing language, for one) go nowhere: the outcome is
    // reported through the return value.
    const std::vector<std::string> names{"debug_file"};
    const std::vector<std::string> values{"/dev/null"};
    if (api->Init(dataPath.isEmpty() ? nullptr : path.constData(), langs.constData(), tesseract::OEM_DEFAULT,
                  nullptr, 0, &names, &values, false) != 0)
        return nullptr;
    std::vector<std::string> loaded;
    api->GetLoadedLanguagesAsVector(&loaded);
    for (const QString& wanted : languages.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        if (std::find(loaded.begin(), loaded.end(), wanted.toStdString()) == loaded.end()) return nullptr;
    }
    api->SetPageSegMode(tesseract::PSM_AUTO);
    return std::unique_ptr<TesseractRecognizer>(new TesseractRecognizer(std::move(api)));
}

TesseractRecognizer::TesseractRecognizer(std::unique_ptr<tesseract::TessBaseAPI> api) : api_(std::move(api)) {}

TesseractRecognizer::~TesseractRecognizer() {
    if (api_) api_->End();
}

Expected<std::vector<RecognizedLine>> TesseractRecognizer::recognize(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return Error::platform(QStringLiteral("empty image"));
    // Three bytes per pixel in the order red, green, blue: the layout the engine reads.
    const QImage rgb = opaqueRgb(image);
    if (rgb.isNull()) return Error::platform(QStringLiteral("out of memory"));
    api_->SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, static_cast<int>(rgb.bytesPerLine()));
    api_->SetSourceResolution(kSourceResolution);
    if (api_->Recognize(nullptr) != 0) {
        api_->Clear();
        return Error::platform(QStringLiteral("text recognition failed"));
    }

    std::vector<RecognizedLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
        do {
            if (it->Empty(tesseract::RIL_TEXTLINE)) continue;
            RecognizedLine line;
            line.text = TessText(it->GetUTF8Text(tesseract::RIL_TEXTLINE)).toString();
            line.bounds = boxOf(*it, tesseract::RIL_TEXTLINE);
            // The remains of a line cut off by the top or bottom edge are read as junk that
            // the engine itself doubts; whole lines are read with far more confidence.
            const bool cut = geo::minY(line.bounds) <= 0 || geo::maxY(line.bounds) >= rgb.height();
            if (cut && it->Confidence(tesseract::RIL_TEXTLINE) < kCutLineConfidence) continue;

            std::vector<std::pair<QString, QRectF>> engineWords;
            // Words in plain left-to-right order: the bidirectional ordering of the full
            // iterator costs a pass over the line at every step, and the languages read
            // here run left to right.
            tesseract::LTRResultIterator word(*it);
            do {
                if (word.Empty(tesseract::RIL_WORD)) continue;
                QString text = withoutWhiteSpace(TessText(word.GetUTF8Text(tesseract::RIL_WORD)).toString());
                if (!text.isEmpty()) engineWords.emplace_back(std::move(text), boxOf(word, tesseract::RIL_WORD));
            } while (!word.IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) &&
                     word.Next(tesseract::RIL_WORD));
            line.words = piecesWithBoxes(line.text, engineWords);
            lines.push_back(std::move(line));
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api_->Clear();
    return lines;
}

}  // namespace pemblo
