#pragma once
// The save-as sheet: a base name, a folder, PNG or JPEG, 100, 75 or 50 per cent. It validates
// the name, asks before an existing file is replaced, refuses a name taken by a folder, and
// hands exactly one destination to its presenter. It writes nothing and never closes itself:
// the presenter closes it in both callbacks. Main thread only.

#include "main/library/ScreenshotExportPreset.h"
#include "main/library/StillFormat.h"
#include "main/library/StillScale.h"

#include <QDialog>
#include <QImage>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pemblo {
class QualityRowButton;
}

namespace pemblo {

class ImageSavePanel : public QDialog {
    Q_OBJECT
public:
    // A proposal: a base name without extension and a folder. Every draft is new (own id).
    struct Draft {
        Draft(QString proposedName, QString proposedFolder)
            : id(QUuid::createUuid()), name(std::move(proposedName)), folder(std::move(proposedFolder)) {}
        QUuid id;
        QString name;
        QString folder;
    };

    // What to write: `replace` only after the user confirmed replacing an existing file.
    struct Destination {
        QString url;  // absolute path of the file
        StillFormat format = StillFormat::png;
        StillScale scale = StillScale::full;
        bool replace = false;
        friend bool operator==(const Destination&, const Destination&) = default;
    };

    ImageSavePanel(const QImage& image, const Draft& draft, ScreenshotExportPreset preset, std::function<void()> cancel,
                   std::function<void(const Destination&)> save, QWidget* parent = nullptr);

    // The validated file name with the format's extension, absent when `name` is invalid:
    // trimmed; one "png"/"jpg"/"jpeg" extension removed; empty, ".", "..", "/", ":", NUL,
    // line breaks and names over 255 bytes refused.
    static std::optional<QString> fileName(const QString& name, StillFormat format);

    // State, for the presenter's tests.
    QString name() const;
    void setName(const QString& name);
    const QString& folder() const { return folder_; }
    void setFolder(const QString& folder);
    StillFormat format() const { return format_; }
    void setFormat(StillFormat format);
    StillScale scale() const { return scale_; }
    void setScale(StillScale scale);
    // The destination waiting for the replace confirmation.
    const std::optional<Destination>& existing() const { return existing_; }
    // The text shown above the buttons (the replace question or why the name is refused).
    QString notice() const;
    QPushButton* confirmButton() const { return confirm_; }

    // The buttons' actions.
    void confirm();
    void reject() override;
    // Runs the folder chooser.
    void chooseFolder();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The sheet's rows, top to bottom.
    void buildNameRow(QGridLayout* grid, const QString& name);
    void buildFolderRow(QGridLayout* grid);
    void buildChipRows(QGridLayout* grid);
    QHBoxLayout* buildButtons();

    void withdraw();
    void refresh();

    QSize imagePixels_;
    std::function<void()> cancel_;
    std::function<void(const Destination&)> save_;
    QString folder_;
    StillFormat format_;
    StillScale scale_;
    std::optional<Destination> existing_;
    // A folder of the chosen name exists: the name is refused until changed.
    bool folderInTheWay_ = false;

    QLineEdit* nameField_ = nullptr;
    QLabel* extension_ = nullptr;
    QLabel* folderName_ = nullptr;
    QLabel* preview_ = nullptr;
    QLabel* notice_ = nullptr;
    QPushButton* confirm_ = nullptr;
    std::vector<std::pair<QualityRowButton*, StillFormat>> formatChips_;
    std::vector<std::pair<QualityRowButton*, StillScale>> scaleChips_;
};

}  // namespace pemblo
