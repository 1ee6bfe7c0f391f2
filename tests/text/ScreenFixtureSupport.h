#pragma once
// Screens the recognizer must read, drawn with the CJK font at the sizes of desktop
// interfaces, with the text and table they show: a desktop page, a mixed paragraph, light text
// on dark panels, chat bubbles next to avatars, a ruled and an unruled table of numbers, and a
// tall page of several bands. Also the scores they are judged by.

#include "main/text/ScreenshotTable.h"

#include <QImage>
#include <QString>

#include <vector>

struct ScreenFixture {
    QString name;
    QImage image;
    // The visual rows top to bottom, each row's texts left to right joined by a space.
    QString text;
    // The table the image shows; empty when it shows none.
    pemblo::ScreenshotTable::Table table;
};

// The desktop page (1920 x 1080) and the smaller screens.
std::vector<ScreenFixture> screenFixtures();

// Tables laid out as spreadsheets and web pages show them: a ruled table whose rows grow with
// a cell wrapped onto two lines (the others centred beside it), and a header of two levels
// with merged cells, ruled and unruled.
std::vector<ScreenFixture> tableLayoutFixtures();

// Lines of Latin and mixed words at 12 to 16 px, with and without spaces between them.
ScreenFixture wordSpaceFixture();

// Common interface words and chat lines at 12 to 16 px, among them characters with
// look-alikes.
ScreenFixture lookAlikeFixture();

// A window's title and a file list whose names are led by icons of several strokes.
ScreenFixture iconFixture();

// An article and chat page of 1200 x 9000 pixels (six bands).
ScreenFixture longPageFixture();

// Lines placed across band edges: for every edge of the bands of a 1200 x 3700 image (three
// bands) and every offset, a line whose top lies `offset` pixels from that edge.
struct SeamLine {
    int edge = 0;
    int offset = 0;
    QString text;
};
ScreenFixture seamFixture(const std::vector<int>& offsets, std::vector<SeamLine>* lines);

// Character error rate: the edit distance between the two texts with white space removed and
// compatibility forms folded (full-width punctuation as half-width), over the truth's length.
double characterErrorRate(const QString& recognized, const QString& truth);

// The share of the truth's cells read exactly (white space and compatibility forms folded),
// position by position; a missing cell counts as wrong.
double cellAccuracy(const pemblo::ScreenshotTable::Table& recognized, const pemblo::ScreenshotTable::Table& truth);

// Whether the recognized table has the truth's number of rows and columns.
bool sameShape(const pemblo::ScreenshotTable::Table& recognized, const pemblo::ScreenshotTable::Table& truth);

// The text with white space removed and compatibility forms folded.
QString scoringForm(const QString& text);
