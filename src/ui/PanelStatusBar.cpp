// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PanelStatusBar.h"

#include <QLabel>

#include "ui/WholeText.h"

namespace kestrane {

PanelStatusBar::PanelStatusBar(QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(false);
    for (int i = 0; i < kPanels; ++i) {
        auto* panel = new QLabel(this);
        panel->setObjectName(QStringLiteral("Panels(%1)").arg(i + 1));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        // The width comes from the stretch alone, not from the text, so all four panels
        // are equally wide whatever they show.
        panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // One line of the bar's own font high, also while a text too long for its panel
        // is shown in a smaller one.
        panel->setText(QStringLiteral("X"));
        panel->setFixedHeight(panel->sizeHint().height());
        panel->clear();
        addWidget(panel, 1);
        panels_[i] = panel;
    }
}

void PanelStatusBar::SetPanelText(int panel, const QString& text) {
    // Qt tells assistive tools of every text and name it is given, changed or not: a
    // poll that finds nothing new tells them nothing.
    if (Panel(panel)->text() == text) return;
    SetWholeText(Panel(panel), text);
    Name_From_Text(panel);
}

QString PanelStatusBar::PanelText(int panel) const {
    return Panel(panel)->text();
}

void PanelStatusBar::Name_Panel(int panel, const QString& name) {
    names_.at(panel - 1) = name;
    Name_From_Text(panel);
}

QString PanelStatusBar::Spoken(const QString& name, const QString& text) {
    QString state = text.trimmed();
    if (state.startsWith(name + QLatin1Char(' '))) state = state.mid(name.size() + 1);
    return state.isEmpty() ? name : name + QStringLiteral(": ") + state;
}

void PanelStatusBar::Name_From_Text(int panel) {
    const QString& name = names_.at(panel - 1);
    if (name.isEmpty()) return;
    const QString spoken = Spoken(name, PanelText(panel));
    if (Panel(panel)->accessibleName() != spoken) Panel(panel)->setAccessibleName(spoken);
}

}  // namespace kestrane
