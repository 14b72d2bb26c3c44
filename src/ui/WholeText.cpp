// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/WholeText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QImage>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <functional>
#include <vector>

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

// The first font, from the laid-out one down through the steps of Shrink, in which the
// text is whole, or the last step when it is whole in none. Every size tried loads a font
// of its own, which costs far more than measuring in it: the steps are tried one, two,
// four, eight.. down, and the first whole one is then found by halves between the last
// two tried, since a text whole in one step is whole in every later one.
QFont Fitted(const QFont& laidOut, const std::function<bool(const QFont&)>& whole) {
    if (whole(laidOut)) return laidOut;
    std::vector<QFont> steps{laidOut};
    for (QFont font = laidOut; Shrink(font);) steps.push_back(font);
    const std::size_t last = steps.size() - 1;
    std::size_t cut = 0;  // a step known to cut the text
    std::size_t tried = 1;
    while (tried < last && !whole(steps[tried])) {
        cut = tried;
        tried = std::min(2 * tried, last);
    }
    // The first whole step lies in (cut, tried]; the last step stands when none is whole.
    std::size_t first = cut + 1;
    while (first < tried) {
        const std::size_t middle = first + (tried - first) / 2;
        if (whole(steps[middle]))
            tried = middle;
        else
            first = middle + 1;
    }
    return steps[std::min(tried, last)];
}

// Remembers the laid-out font of one label and fits the label again when it is resized.
class WholeTextKeeper final : public QObject {
public:
    explicit WholeTextKeeper(QLabel* label) : QObject(label), label_(label), layoutFont_(label->font()) {
        setObjectName(QLatin1String(kKeeperName));
        label->installEventFilter(this);
    }

    void Fit() {
        // A label not laid out yet has no room to measure, and until its window is shown
        // its room may not be the final one (a status bar places its panels as if it
        // were a few pixels wide): its resize, or its showing, fits it.
        if (label_->contentsRect().isEmpty() || !label_->window()->isVisible()) return;
        const QFont font = Fitted(layoutFont_, [this](const QFont& f) { return Whole(label_, f, label_->text()); });
        if (font != label_->font()) label_->setFont(font);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == label_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) Fit();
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
    // Labels of the same room and alignment show a text alike: each text is measured in
    // one of them only.
    std::vector<const QLabel*> distinct;
    for (const QLabel* label : labels)
        if (std::none_of(distinct.begin(), distinct.end(), [label](const QLabel* other) {
                return Room(other).size() == Room(label).size() && other->alignment() == label->alignment() &&
                       other->layoutDirection() == label->layoutDirection();
            }))
            distinct.push_back(label);
    const auto allWhole = [&](const QFont& font) {
        for (const QLabel* label : distinct)
            for (const QString& text : texts)
                if (!Whole(label, font, text)) return false;
        return true;
    };
    const QFont font = Fitted(labels.front()->font(), allWhole);
    for (QLabel* label : labels) label->setFont(font);
}

}  // namespace kestrane
