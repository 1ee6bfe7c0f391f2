#pragma once
// Reads the text of one image on the device, in horizontal bands of bounded area that overlap
// vertically, so that images of any height can be read. Lines read twice in an overlap are
// merged, the lines are grouped into visual rows, and the rows give the plain text and the
// positioned fragments from which a table is rebuilt.
//
// Synchronous; runs on the caller's thread and keeps no state between calls. All geometry is
// in pixels of the whole image, origin top-left, y down.

#include "main/text/ScreenshotTable.h"
#include "platform/core/Expected.h"
#include "platform/ocr/TextRecognizer.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <stop_token>

namespace pemblo::OfflineTextRecognition {

struct Result {
    // The rows in reading order joined by line feeds, each row its lines joined by a space.
    QString text;
    // Bands whose image or recognition failed; their lines are missing.
    int failedBands = 0;
    // The rebuilt table; empty when none was found, otherwise rows of equal length (>= 2).
    ScreenshotTable::Table table;
};

// Neither Simplified Chinese nor English may be missing from the recognizer.
class LanguagesUnavailable {
public:
    // Shown as it stands, not looked up in the string table.
    static QString description() { return QStringLiteral("当前系统无法使用简体中文和英文文字识别。"); }
    QString errorDescription() const { return description(); }
    Error toError() const { return Error(domain(), 0, description()); }
    operator Error() const { return toError(); }
    static bool is(const Error& error) { return error.domain() == domain(); }
    static QString domain() { return QStringLiteral("OfflineTextRecognition.LanguagesUnavailable"); }
};

// How an image of a given size is cut into bands: each holds about six million pixels, never
// more than 1800 and never fewer than 256 rows (fewer only where the image ends).
struct BandPlan {
    int bandHeight = 0;
    int overlap = 0;
    int step = 0;
    int count = 0;
    int imageHeight = 0;

    static BandPlan forImage(int width, int height);
    int top(int band) const { return band * step; }
    int height(int band) const { return std::min(imageHeight - top(band), bandHeight); }
};

// Called with (band number from 1, band count) just before each band is read.
using Progress = std::function<void(int band, int count)>;
// The image of rows top ..< top + height, or an error.
using BandImage = std::function<Expected<QImage>(int top, int height)>;
// The recognizer of one run; nullptr when its languages are unavailable.
using RecognizerFactory = std::function<std::unique_ptr<TextRecognizer>()>;

// Reads `image` (at least one pixel wide and high). Fails with LanguagesUnavailable before
// any band, or with CancellationError when `stop` was requested before a band; every other
// failure is counted in failedBands. The factory defaults to the device's Chinese and English
// recognizer.
Expected<Result> read(const QImage& image, const Progress& progress = {}, const std::stop_token& stop = {},
                      const RecognizerFactory& makeRecognizer = {});

// The band loop itself, independent of where the pixels come from.
Expected<Result> read(int width, int height, const Progress& progress, const BandImage& band,
                      const std::stop_token& stop = {}, const RecognizerFactory& makeRecognizer = {});

// Whether two strings differ by at most one inserted, deleted or substituted user-perceived
// character.
bool differsByOneEdit(const QString& a, const QString& b);

// Whether two readings of the same place agree in at least half of their characters (edit
// distance at most half the longer length, in user-perceived characters).
bool readsAlike(const QString& a, const QString& b);

// The comparison key of a line's text: folded case- and width-insensitively, white space removed.
QString comparisonKey(const QString& text);

}  // namespace pemblo::OfflineTextRecognition
