#pragma once
// The general pasteboard (the CLIPBOARD selection on X11). Main thread only.

#include <QByteArray>
#include <QString>

namespace pemblo {

class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Drops whatever the pasteboard holds.
    virtual void clear() = 0;
    // Offers `data` under the MIME type `type` as the pasteboard's only content. False when
    // the pasteboard did not take it: we do not own the selection afterwards, or it does not
    // hand the data back.
    virtual bool setData(const QString& type, const QByteArray& data) = 0;
    // What the pasteboard holds under `type`; empty when nothing.
    virtual QByteArray data(const QString& type) const = 0;

    // The desktop's pasteboard, or the stand-in installed by a test.
    static Pasteboard& general();
    // Tests: replaces the general pasteboard until called again with nullptr.
    static void replaceGeneralForTesting(Pasteboard* pasteboard);
};

}  // namespace pemblo
