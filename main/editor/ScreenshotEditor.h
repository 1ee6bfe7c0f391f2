#pragma once
// The content of one editor window: the mark toolbar with the copy and save buttons above
// the zoomable canvas, and a footer with the image size, the status, the reveal button and
// the extract-text button. It copies the annotated image, saves it under a generated name
// into the image folder (quick save) or through the save-as sheet, and hands the image to
// text extraction. It never closes its own window.
//
// Main thread, except the rendering, encoding and writing of a save or a copy, which run on
// worker threads with copies of the image and the marks. Their results come back through the
// application object, so a save still writes its file and still reports it through `saved`
// when the window has closed in the meantime.

#include "main/editor/EditorOutputs.h"
#include "main/library/ImageSavePanel.h"
#include "main/library/ScreenshotExportPreset.h"

#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QPushButton;

namespace pemblo {

class DrawingSurface;
class EditorScrollView;
class ElidedLabel;

class ScreenshotEditor : public QWidget {
    Q_OBJECT
public:
    // `surface` is reparented into the canvas; its document must outlive this view.
    // `saved` is called on the main thread with the path of every file a save wrote.
    ScreenshotEditor(QImage image, DrawingSurface* surface, QString label, ScreenshotExportPreset preset,
                     std::function<void()> extractText, std::function<void(const QString&)> saved,
                     EditorOutputs outputs = EditorOutputs::library(), QWidget* parent = nullptr);
    ~ScreenshotEditor() override;

    // The user's actions.
    void copyImage();
    void quickSave();
    void openSaveAs();
    void saveImage(const ImageSavePanel::Destination& destination);
    // The options button: opens or closes the save-options popover.
    void toggleSaveOptions();
    // The popover's save-as row.
    void chooseSaveAs();
    void revealSavedImage();

    // State, for the window and the tests.
    const QImage& image() const { return image_; }
    DrawingSurface* surface() const { return surface_; }
    EditorScrollView* canvas() const { return canvas_; }
    const QString& message() const { return message_; }
    bool saving() const { return saving_; }
    bool copying() const { return copying_; }
    const std::optional<QString>& savedImage() const { return savedImage_; }
    ImageSavePanel* saveSheet() const { return sheet_; }
    QWidget* saveOptions() const { return options_; }
    QMessageBox* errorAlert() const { return alert_; }
    // The placeholder or the toolbar in the header's card.
    QWidget* toolbarCard() const { return toolbarCard_; }

private:
    // The window content, top to bottom, and the window's shortcuts.
    QWidget* buildHeader();
    QWidget* buildSaveGroup(QWidget* parent);
    QWidget* buildDivider();
    QWidget* buildFooter();
    void installShortcuts();

    void showFailure(const QString& message);
    void setMessage(const QString& message);
    void refresh();
    void optionsHidden();
    void closeSheet();
    void copyFinished(const Expected<void>& result);
    void saveFinished(const Expected<void>& result, const QString& path);

    QImage image_;
    DrawingSurface* surface_;
    QString label_;
    ScreenshotExportPreset preset_;
    std::function<void()> extractText_;
    std::function<void(const QString&)> saved_;
    EditorOutputs outputs_;

    QString message_;
    bool saving_ = false;
    bool copying_ = false;
    std::optional<QString> savedImage_;
    bool openSaveAsAfterDismissal_ = false;

    EditorScrollView* canvas_ = nullptr;
    QWidget* toolbarCard_ = nullptr;
    QWidget* saveGroup_ = nullptr;
    QPushButton* optionsButton_ = nullptr;
    ElidedLabel* status_ = nullptr;
    QPushButton* reveal_ = nullptr;
    QPointer<QWidget> options_;
    QPointer<ImageSavePanel> sheet_;
    QPointer<QMessageBox> alert_;
};

}  // namespace pemblo
