#include "ui/PanelStatusBar.h"

#include <QLabel>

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
        addWidget(panel, 1);
        panels_[i] = panel;
    }
}

void PanelStatusBar::SetPanelText(int panel, const QString& text) {
    Panel(panel)->setText(text);
}

QString PanelStatusBar::PanelText(int panel) const {
    return Panel(panel)->text();
}

}  // namespace kestrane
