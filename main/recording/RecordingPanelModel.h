#pragma once
// The state of the floating panel of a recording, written by the shell (its timer and its
// mark toggle) and read by the panel. Main thread only.

#include <QObject>
#include <QString>

namespace pemblo {

class RecordingPanelModel : public QObject {
    Q_OBJECT
public:
    explicit RecordingPanelModel(QObject* parent = nullptr) : QObject(parent) {}

    // The mark overlay takes the pointer: the user draws marks.
    bool marking() const { return marking_; }
    void setMarking(bool marking);
    // Elapsed time as minutes and seconds, shown verbatim.
    const QString& elapsed() const { return elapsed_; }
    void setElapsed(const QString& elapsed);

    // "mm:ss" for whole seconds of `seconds` (minutes are not wrapped: 100:00).
    static QString elapsedText(double seconds);

Q_SIGNALS:
    // After any property was assigned.
    void changed();

private:
    bool marking_ = false;
    QString elapsed_ = QStringLiteral("00:00");
};

}  // namespace pemblo
