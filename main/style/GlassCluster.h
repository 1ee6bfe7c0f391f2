#pragma once
// A group of glass controls. It shows its content as it is: no layout of its own, no spacing
// and no decoration (the spacing is kept for callers that pass one, and changes nothing).

#include <QVBoxLayout>
#include <QWidget>

namespace pemblo {

class GlassCluster : public QWidget {
    Q_OBJECT
public:
    explicit GlassCluster(QWidget* content, double spacing = 8, QWidget* parent = nullptr)
        : QWidget(parent), spacing_(spacing), content_(content) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        if (content) layout->addWidget(content);
    }

    double spacing() const { return spacing_; }
    QWidget* content() const { return content_; }

private:
    double spacing_;
    QWidget* content_;
};

}  // namespace pemblo
