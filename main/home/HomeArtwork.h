#pragma once
// Where the home window's pictures are found: the images built into the application, or a
// folder a test points at. Every picture is optional; the views fall back when one is missing.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace pemblo {

class HomeArtwork {
public:
    // The folder holding "OrvaneMark.png", "OrvaneBody.png", "OrvaneWing.png",
    // "little-prince-corner.webp" and the folder "rose-scarf-fox".
    static QString root();
    // Tests only: another folder (an empty string returns to the built-in images). Views that
    // load once per process keep what they loaded before.
    static void overrideRoot(const QString& folder);
    static QString path(const QString& name) { return root() + QLatin1Char('/') + name; }
    // The first image of a picture file (converted to `format` unless invalid) and its size,
    // read in the format its suffix names. Nothing is probed, so no image plug-in but the one
    // of that format is loaded. With the pixel cache on, later starts read the decoded pixels.
    static QImage read(const QString& file, QImage::Format format = QImage::Format_Invalid);
    static QSize size(const QString& file);
    // What a picture file's decoded pixels depend on, for the pixel cache's keys: the name of
    // a built-in picture, else a hash of the file's bytes (empty when it cannot be read).
    static QByteArray identity(const QString& file);
};

}  // namespace pemblo
