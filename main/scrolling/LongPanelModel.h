#pragma once
// The state of the floating panel of a scrolling capture, written by the shell from the
// long-capture output's reports and read by the panel. Main thread only.

#include <QImage>
#include <QObject>
#include <QString>

#include <optional>

namespace pemblo {

class LongPanelModel : public QObject {
    Q_OBJECT
public:
    explicit LongPanelModel(QObject* parent = nullptr);

    // The latest preview of the long image (at most 200 pixels wide).
    const std::optional<QImage>& preview() const { return preview_; }
    void setPreview(std::optional<QImage> preview);
    // The size line, shown verbatim once frames arrive.
    const QString& pixels() const { return pixels_; }
    void setPixels(const QString& pixels);
    const QString& hint() const { return hint_; }
    void setHint(const QString& hint);
    // Something has been stitched: copy and finish are possible.
    bool ready() const { return ready_; }
    void setReady(bool ready);
    // The last report was a recovery: the hint is shown in orange.
    bool recovery() const { return recovery_; }
    void setRecovery(bool recovery);
    bool copying() const { return copying_; }
    void setCopying(bool copying);
    bool copied() const { return copied_; }
    void setCopied(bool copied);

Q_SIGNALS:
    // After any property was assigned.
    void changed();
    // After `pixels` was assigned.
    void pixelsChanged();

private:
    std::optional<QImage> preview_;
    QString pixels_;
    QString hint_;
    bool ready_ = false;
    bool recovery_ = false;
    bool copying_ = false;
    bool copied_ = false;
};

}  // namespace pemblo
