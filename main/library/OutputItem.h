#pragma once
// A saved image or movie as the recent-works list shows it.

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUrl>

namespace pemblo {

struct OutputItem {
    QUrl url;        // file URL; also the item's identity
    QDateTime date;  // content modification date; distantPast() when none is known

    const QUrl& id() const { return url; }
    QString path() const { return url.toLocalFile(); }
    // The file name without its (last) extension.
    QString title() const;
    // The extension, lower-cased, is "mp4".
    bool isVideo() const;

    // Earlier than any file's date.
    static QDateTime distantPast();

    friend bool operator==(const OutputItem& a, const OutputItem& b) { return a.url == b.url && a.date == b.date; }
};

}  // namespace pemblo

Q_DECLARE_METATYPE(pemblo::OutputItem)
