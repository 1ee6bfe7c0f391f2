#pragma once
// Images of text drawn with the CJK font at the sizes of desktop interfaces, with the text
// and table they show.

#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

struct TextFixture {
    QString name;
    QImage image;
    QString text;       // the lines shown, joined by line feeds
    int tableRows = 0;  // 0: no table
    int tableColumns = 0;
};

// A paragraph, mixed Chinese and English, a ruled and an unruled table, a tall image of
// several bands.
std::vector<TextFixture> textFixtures();

// Lines of text, one under the other, at `pixelSize` on a white image `width` wide.
TextFixture linesFixture(const QString& name, const QStringList& lines, int pixelSize, int width, int lineSpacing = 0);

// A table of the given cells with rules between its rows (or without).
TextFixture tableFixture(const QString& name, const std::vector<QStringList>& cells, int pixelSize,
                         const std::vector<int>& columnX, bool ruled);

// Character error rate of `recognized` against `expected`: edit distance over characters
// after runs of white space are made one space, divided by the expected length.
int editDistance(const QString& a, const QString& b);
QString collapsedWhiteSpace(const QString& s);

// True when two Chinese characters (or CJK punctuation) stand on both sides of a space.
bool hasSpaceBetweenChinese(const QString& s);
