// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text that must be read whole (numbers, units, status texts) in a label of fixed place
// and size. The windows are laid out for Liberation Sans (Arial's widths). With a wider
// face the label's font shrinks in small steps (smaller to 6 points, then narrower) until
// all of the text's ink lies inside the label; a shorter text, or a larger label, lets it
// grow back up to the laid-out size.
#include <QString>
#include <QStringList>

#include <vector>

class QLabel;

namespace kestrane {

// Sets the text and fits the font to it. The label's font at the first call is the
// laid-out size; from then on the label is fitted again whenever it is resized or shown.
// Until its window is shown the fitting waits, since the label's place may not be final.
void SetWholeText(QLabel* label, const QString& text);

// For labels whose text changes often among a known set (digits, a level): all of them
// get the largest font, up to the laid-out one, in which every one of `texts` is whole in
// each of them, so that the size stays the same whatever they show.
void FitFontToTexts(const std::vector<QLabel*>& labels, const QStringList& texts);

}  // namespace kestrane
