#pragma once
// The content of the text recognition window: the image being read on the left, the
// recognised text (editable) or the rebuilt table (an editable grid) on the right, and a
// footer with a spinner, a status line and the buttons to run the recognition again, close,
// export the table to Excel and copy the whole text.
//
// Recognition starts when the view is first shown. The optional prepare step and the banded
// recognition run on worker threads; band progress, results and failures come back to the
// main thread, where a run that is no longer current (the window closed) is dropped. Closing
// the window stops the recognition before its next band. A workbook export, once started,
// always runs to its end and then only updates the status line (if the view still exists).
//
// All state is read and written on the main thread.

#include "main/text/OfflineTextRecognition.h"
#include "main/text/ScreenshotTable.h"
#include "platform/core/Expected.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QTextEdit;
class QLabel;
class QLayout;

namespace pemblo {

class ScreenshotTableGrid;

class GlassButton;

namespace textwindow {
class ImagePreview;
class Pane;
class PlainButton;
class Spinner;
class SymbolLabel;
}  // namespace textwindow

class TextRecognitionView : public QWidget {
    Q_OBJECT
public:
    using Close = std::function<void()>;
    // Runs on a worker thread; gives the image to show and read, or nothing on failure.
    using Prepare = std::function<std::optional<QImage>()>;
    // Reads an image on a worker thread, reporting each band before it is read and stopping
    // before a band once a stop is requested.
    using Reader = std::function<Expected<OfflineTextRecognition::Result>(
        const QImage&, const OfflineTextRecognition::Progress&, std::stop_token)>;
    // Asks where the workbook goes; absent when the user cancels. Modal, main thread.
    using SavePanel = std::function<std::optional<QString>(QWidget* parent, const QString& proposedName)>;

    // Without `close` the view shows its own title row and its close button closes the
    // view's window.
    explicit TextRecognitionView(QImage image, Close close = {}, Prepare prepare = {}, QWidget* parent = nullptr);
    ~TextRecognitionView() override;

    // Replace the recognizer or the save dialog; before the view is first shown.
    void setReader(Reader reader);
    void setSavePanel(SavePanel panel);
    // The content size of a text window on a screen of the given visible frame (none: no
    // screen at all): the frame less 24 x 48 points, at most 820 x 520.
    static QSize windowSize(const std::optional<QSize>& visibleFrame);

    // The device's recognizer and the desktop's save dialog.
    static Reader deviceReader();
    static SavePanel fileDialog();

    // State.
    const QImage& image() const { return image_; }
    const std::optional<QImage>& preparedImage() const { return preparedImage_; }
    const QString& text() const { return text_; }
    const ScreenshotTable::Table& table() const { return table_; }
    bool showTable() const { return showTable_; }
    bool saving() const { return saving_; }
    const QString& status() const { return status_; }
    bool running() const { return running_; }
    int attempt() const { return attempt_; }
    bool originalSize() const { return originalSize_; }
    bool dark() const { return dark_; }
    // The image the image pane shows: the prepared image when there is a prepare step.
    std::optional<QImage> shownImage() const;

    // Button conditions.
    bool rerunShown() const;
    bool excelEnabled() const;
    bool copyShown() const { return !showTable_; }
    bool copyEnabled() const;

    // Actions of the buttons.
    void rerun();
    void closeAction();
    void copyAll();
    void excelAction();
    void saveExcel();
    void toggleOriginalSize();
    void showText();

    // The text as edited (the editor writes it here).
    void setText(const QString& text);

    // Parts, for tests and the window's owner.
    ScreenshotTableGrid* grid() const { return grid_; }
    QTextEdit* editor() const { return editor_; }
    textwindow::ImagePreview* preview() const { return preview_; }

    // Colours follow the palette (dark window text on a light window, or the reverse) unless
    // set here.
    void setDark(bool dark);

    QSize sizeHint() const override { return QSize(820, 520); }
    QSize minimumSizeHint() const override { return QSize(540, 350); }

Q_SIGNALS:
    // After any state change.
    void stateChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Run;
    void startRun();
    void recognize(const std::shared_ptr<Run>& run);
    void prepared(const std::shared_ptr<Run>& run, std::optional<QImage> image);
    void read(const std::shared_ptr<Run>& run, const QImage& image);
    void progressed(const std::shared_ptr<Run>& run, int band, int count);
    void finished(const std::shared_ptr<Run>& run, Expected<OfflineTextRecognition::Result> result);
    void endRun(const std::shared_ptr<Run>& run);
    void cancelRun();
    void saved(const Expected<void>& written);
    void insertTextFrom(int generation, qsizetype from);
    void setStatus(const QString& status);
    void refresh();
    void applyColors();
    // The window's parts, top to bottom.
    void build();
    QWidget* buildTitleRow();
    QWidget* buildImagePane();
    QWidget* buildResultPane();
    QWidget* buildTextLayer(QWidget* parent);
    QLayout* buildFooter();
    QLayout* buildFooterButtons();
    void addShortcuts();

    // Given.
    QImage image_;
    Close close_;
    Prepare prepare_;
    Reader reader_;
    SavePanel savePanel_;

    // View state.
    std::optional<QImage> preparedImage_;
    QString text_;
    ScreenshotTable::Table table_;
    bool showTable_ = false;
    bool saving_ = false;
    QString status_;
    bool running_ = true;
    int attempt_ = 0;
    bool originalSize_ = false;
    bool dark_ = false;
    bool darkFixed_ = false;
    bool shown_ = false;
    bool settingText_ = false;
    int textGeneration_ = 0;
    std::shared_ptr<Run> run_;

    // Widgets.
    QWidget* titleRow_ = nullptr;
    textwindow::Pane* imagePane_ = nullptr;
    textwindow::Pane* resultPane_ = nullptr;
    textwindow::ImagePreview* preview_ = nullptr;
    textwindow::PlainButton* sizeToggle_ = nullptr;
    textwindow::PlainButton* resultToggle_ = nullptr;
    QWidget* textLayer_ = nullptr;
    QTextEdit* editor_ = nullptr;
    QLabel* placeholder_ = nullptr;
    ScreenshotTableGrid* grid_ = nullptr;
    QWidget* hairline_ = nullptr;
    textwindow::Spinner* spinner_ = nullptr;
    textwindow::SymbolLabel* checkmark_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    textwindow::PlainButton* rerunButton_ = nullptr;
    textwindow::PlainButton* closeButton_ = nullptr;
    GlassButton* excelButton_ = nullptr;
    GlassButton* copyButton_ = nullptr;
};

}  // namespace pemblo
