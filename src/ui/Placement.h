// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Placing controls given in twips, and naming the controls of indexed groups.
#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include "ui/Twips.h"

namespace kestrane {

inline QPoint TwipsPoint(const Twips& tw, int left, int top) {
    return {tw.X(left), tw.Y(top)};
}

inline QSize TwipsSize(const Twips& tw, int width, int height) {
    return {tw.X(width), tw.Y(height)};
}

// Both edges are converted rather than the size, so that controls that share an edge in
// twips also share it in pixels.
inline QRect TwipsRect(const Twips& tw, int left, int top, int width, int height) {
    const QPoint topLeft = TwipsPoint(tw, left, top);
    return {topLeft, QSize(tw.X(left + width) - topLeft.x(), tw.Y(top + height) - topLeft.y())};
}

// The face the windows were drawn with; Font() falls back to the system's sans-serif.
inline QFont SansFont(double points, bool bold = false, bool italic = false) {
    return Font(QStringLiteral("MS Sans Serif"), points, bold, italic);
}

// A word-wrapped label keeps its place and size; where the substitute face is wider
// than the one the window was drawn with and the text would be cut off, the label's font
// shrinks in small steps until the whole text fits.
inline void FitWrappedText(QLabel* label) {
    QFont font = label->font();
    while (label->heightForWidth(label->width()) > label->height() && font.pointSizeF() > 6.0) {
        font.setPointSizeF(font.pointSizeF() - 0.25);
        label->setFont(font);
    }
}

// The object name of a control of an indexed group: "spnManualDigit(3)".
inline QString IndexedName(const char* name, int index) {
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index);
}

}  // namespace kestrane
