// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/WholeText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QImage>
#include <QPainter>
#include <QStyle>

namespace kestrane {

namespace {

constexpr double kSmallestPoints = 6.0;
constexpr double kStepPoints = 0.25;
constexpr int kNarrowestStretch = 50;  // percent of the face's own width
constexpr int kStepStretch = 5;
const char* const kKeeperName = "kestrane-whole-text";

// Where the text's line starts when the label draws it with `font`: placed in the
// contents as the alignment says, at the baseline.
QPointF TextOrigin(const QLabel* label, const QFontMetricsF& metrics, QRectF room, const QString& text) {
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
    return {x, top + metrics.ascent()};
}

QRectF Room(const QLabel* label) {
    const int margin = label->margin();
    return QRectF(label->contentsRect().adjusted(margin, margin, -margin, -margin));
}

// Whether the ink of `text`, drawn with `font` as the label draws it, stays inside `room`:
// drawn unclipped into an image around the room, with nothing visible outside it.
bool DrawnInside(const QLabel* label, const QFont& font, QRect room, const QString& text) {
    const int margin = QFontMetrics(font).height();
    QImage image(room.size() + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
    // The label's resolution, so that the font has the label's pixel size.
    image.setDotsPerMeterX(qRound(label->logicalDpiX() / 0.0254));
    image.setDotsPerMeterY(qRound(label->logicalDpiY() / 0.0254));
    image.fill(Qt::transparent);
    const QRect inside(QPoint(margin, margin), room.size());
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(inside, int(QStyle::visualAlignment(label->layoutDirection(), label->alignment())) | Qt::TextDontClip,
                     text);
    painter.end();
    // An anti-aliased edge fainter than this is not seen.
    constexpr int kFaintest = 32;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) >= kFaintest && !inside.contains(x, y)) return false;
    }
    return true;
}

bool Whole(const QLabel* label, const QFont& font, const QString& text) {
    if (text.isEmpty()) return true;
    const QFontMetricsF metrics(font);
    const QRectF room = Room(label);
    const QRectF ink = metrics.tightBoundingRect(text).translated(TextOrigin(label, metrics, room, text));
    // The glyphs' boxes are rounded outward to whole pixels: half a pixel of them may stand
    // out. They may also stand out a pixel or so where the ink does not (a digit that ends
    // at the edge of a right-aligned label); only then is the text drawn to see.
    if (room.adjusted(-0.5, -0.5, 0.5, 0.5).contains(ink)) return true;
    if (!room.adjusted(-1.5, -1.5, 1.5, 1.5).contains(ink)) return false;
    return DrawnInside(label, font, Room(label).toRect(), text);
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
