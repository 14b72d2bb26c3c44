#pragma once
// A status bar of four text panels of equal width, numbered 1 to 4 from the left.
#include <QStatusBar>

#include <array>

class QLabel;

namespace kestrane {

class PanelStatusBar : public QStatusBar {
    Q_OBJECT
public:
    static constexpr int kPanels = 4;

    explicit PanelStatusBar(QWidget* parent = nullptr);

    // panel: 1 to 4.
    void SetPanelText(int panel, const QString& text);
    QString PanelText(int panel) const;
    QLabel* Panel(int panel) const { return panels_.at(panel - 1); }

private:
    std::array<QLabel*, kPanels> panels_{};
};

}  // namespace kestrane
