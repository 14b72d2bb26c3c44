// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/QtUserDialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
#include <QtMath>

#include <algorithm>

namespace kestrane {

namespace {

QString Title(const std::string& title) {
    return QString::fromStdString(title.empty() ? std::string(kProgramTitle) : title);
}

// The application's style with one change: button boxes lay out their buttons with the
// accepting one before the rejecting one, whatever the desktop prefers, so Retry stands
// before Cancel (GNOME's order would put Cancel first). In this order a "Show Details..."
// button goes to the far side, not between the two answers.
class AcceptFirstStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_DialogButtonLayout) return QDialogButtonBox::KdeLayout;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Opens the detail area as "Show Details..." does, sized to its text: as wide as the
// longest line where the screen allows, as tall as the text wrapped at that width, so
// that the lines read without scrolling. Sixteen lines fit on a screen 600 pixels high.
void ShowDetailsWhole(QMessageBox& box) {
    auto* edit = box.findChild<QTextEdit*>();
    if (!edit) return;
    const QRect screen = (box.screen() ? box.screen() : QGuiApplication::primaryScreen())->availableGeometry();
    const int frame = 2 * edit->frameWidth();
    const int scrollBar = edit->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, edit);
    QTextDocument* document = edit->document();
    const int margins = qCeil(2 * document->documentMargin());

    const QFontMetrics metrics(edit->font());
    int widest = 0;
    for (const QString& line : edit->toPlainText().split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // Room for a scroll bar is kept, so that the text's width never depends on one.
    const int width = std::min(widest + margins + frame + scrollBar, screen.width() * 9 / 10 - 80);
    edit->setMinimumWidth(width);

    document->setTextWidth(width - frame - scrollBar);
    edit->setFixedHeight(std::min(qCeil(document->size().height()) + frame, screen.height() * 3 / 5));

    // The box's own "Show Details..." button is its one button of the action role.
    for (QAbstractButton* button : box.buttons())
        if (box.buttonRole(button) == QMessageBox::ActionRole) button->click();
}

}  // namespace

void QtUserDialogs::ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) {
    QMessageBox box(icon == MessageIcon::Information ? QMessageBox::Information : QMessageBox::NoIcon, Title(title),
                    QString::fromStdString(text), QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

RetryCancelAnswer QtUserDialogs::AskRetryCancel(const std::string& text, const std::string& title,
                                                const std::string& details) {
    return Ask(text, title, details, false);
}

RetryCancelAnswer QtUserDialogs::AskRetryCancelDetailsOpen(const std::string& text, const std::string& title,
                                                           const std::string& details) {
    return Ask(text, title, details, true);
}

RetryCancelAnswer QtUserDialogs::Ask(const std::string& text, const std::string& title, const std::string& details,
                                     bool detailsOpen) {
    AcceptFirstStyle style;  // outlives the box that uses it
    QMessageBox box(QMessageBox::NoIcon, Title(title), QString::fromStdString(text),
                    QMessageBox::Retry | QMessageBox::Cancel, QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Retry);
    box.setEscapeButton(QMessageBox::Cancel);
    if (!details.empty()) box.setDetailedText(QString::fromStdString(details));
    if (auto* buttons = box.findChild<QDialogButtonBox*>()) buttons->setStyle(&style);
    if (!details.empty() && detailsOpen) ShowDetailsWhole(box);
    return box.exec() == QMessageBox::Retry ? RetryCancelAnswer::Retry : RetryCancelAnswer::Cancel;
}

}  // namespace kestrane
