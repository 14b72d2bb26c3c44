// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A status bar of four text panels of equal width, numbered 1 to 4 from the left. A
// panel that has been given a name is read by assistive tools as its name and what it
// shows ("PLL 0: Locked"), and each change of what it shows is told to them as a change
// of that name.
#include <QStatusBar>

#include <array>

class QLabel;

namespace kestrane {

class PanelStatusBar : public QStatusBar {
    Q_OBJECT
public:
    static constexpr int kPanels = 4;

    explicit PanelStatusBar(QWidget* parent = nullptr);

    // panel: 1 to 4. Where the text would be cut off, the panel's font shrinks until it
    // shows whole.
    void SetPanelText(int panel, const QString& text);
    QString PanelText(int panel) const;
    QLabel* Panel(int panel) const { return panels_.at(panel - 1); }
    // Names a panel for assistive tools: "PLL 0".
    void Name_Panel(int panel, const QString& name);
    // What assistive tools read for a panel named `name` that shows `text`: the name, and
    // the text without the name where it begins with it ("PLL 0 Locked" gives
    // "PLL 0: Locked"); the name alone for an empty text.
    static QString Spoken(const QString& name, const QString& text);

private:
    void Name_From_Text(int panel);

    std::array<QLabel*, kPanels> panels_{};
    std::array<QString, kPanels> names_{};
};

}  // namespace kestrane
