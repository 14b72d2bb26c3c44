// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/WholeText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QStyle>

namespace kestrane {

namespace {

constexpr double kSmallestPoints = 6.0;
constexpr double kStepPoints = 0.25;
constexpr int kNarrowestStretch = 50;  // percent of the face's own width
constexpr int kStepStretch = 5;
const char* const kKeeperName = "kestrane-whole-text";

// Where the text's ink falls when the label draws it with `font`: the line placed in the
// contents as the alignment says, the glyphs' own outline around its baseline.
QRectF InkRect(const QLabel* label, const QFont& font, QRectF room, const QString& text) {
    const QFontMetricsF metrics(font);
    const Qt::Alignment align = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
    const double advance = metrics.horizontalAdvance(text);
    double x = room.left();
    if (align & Qt::AlignRight)
        x = room.right() - advance;
    else if (align & Qt::AlignHCenter)
        x = room.left() + (room.width() - advance) / 2;
    double top = room.top();
    if (align & Qt::AlignBottom)
        top = room.bottom() - metrics.height();
    else if (align & Qt::AlignVCenter)
        top = room.top() + (room.height() - metrics.height()) / 2;
    return metrics.tightBoundingRect(text).translated(x, top + metrics.ascent());
}

QRectF Room(const QLabel* label) {
    const int margin = label->margin();
    return QRectF(label->contentsRect().adjusted(margin, margin, -margin, -margin));
}

bool Whole(const QLabel* label, const QFont& font, const QString& text) {
    if (text.isEmpty()) return true;
    const QRectF room = Room(label);
    // Half a pixel of anti-aliased edge may touch the border.
    return room.adjusted(-0.5, -0.5, 0.5, 0.5).contains(InkRect(label, font, room, text));
}

// One step smaller: a quarter point down to 6 points, below which text gets hard to
// read; from there narrower, as a condensed face would be, down to half the width.
bool Shrink(QFont& font) {
    if (font.pointSizeF() - kStepPoints >= kSmallestPoints) {
        font.setPointSizeF(font.pointSizeF() - kStepPoints);
        return true;
    }
    const int stretch = font.stretch() == QFont::AnyStretch ? 100 : font.stretch();
    if (stretch - kStepStretch < kNarrowestStretch) return false;
    font.setStretch(stretch - kStepStretch);
    return true;
}

// Remembers the laid-out font of one label and fits the label again when it is resized.
class WholeTextKeeper final : public QObject {
public:
    explicit WholeTextKeeper(QLabel* label) : QObject(label), label_(label), layoutFont_(label->font()) {
        setObjectName(QLatin1String(kKeeperName));
        label->installEventFilter(this);
    }

    void Fit() {
        // A label not laid out yet has no room to measure; its resize fits it.
        if (label_->contentsRect().isEmpty()) return;
        QFont font = layoutFont_;
        while (!Whole(label_, font, label_->text()) && Shrink(font)) {
        }
        if (font != label_->font()) label_->setFont(font);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == label_ && event->type() == QEvent::Resize) Fit();
        return false;
    }

private:
    QLabel* label_;
    QFont layoutFont_;
};

}  // namespace

void SetWholeText(QLabel* label, const QString& text) {
    auto* keeper = static_cast<WholeTextKeeper*>(
        label->findChild<QObject*>(QLatin1String(kKeeperName), Qt::FindDirectChildrenOnly));
    if (!keeper) keeper = new WholeTextKeeper(label);
    label->setText(text);
    keeper->Fit();
}

void FitFontToTexts(const std::vector<QLabel*>& labels, const QStringList& texts) {
    if (labels.empty()) return;
    const auto allWhole = [&](const QFont& font) {
        for (const QLabel* label : labels)
            for (const QString& text : texts)
                if (!Whole(label, font, text)) return false;
        return true;
    };
    QFont font = labels.front()->font();
    while (!allWhole(font) && Shrink(font)) {
    }
    for (QLabel* label : labels) label->setFont(font);
}

}  // namespace kestrane
