#include "ui/QtUserDialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QProxyStyle>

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

}  // namespace

void QtUserDialogs::ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) {
    QMessageBox box(icon == MessageIcon::Information ? QMessageBox::Information : QMessageBox::NoIcon, Title(title),
                    QString::fromStdString(text), QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

RetryCancelAnswer QtUserDialogs::AskRetryCancel(const std::string& text, const std::string& title,
                                                const std::string& details) {
    AcceptFirstStyle style;  // outlives the box that uses it
    QMessageBox box(QMessageBox::NoIcon, Title(title), QString::fromStdString(text),
                    QMessageBox::Retry | QMessageBox::Cancel, QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Retry);
    box.setEscapeButton(QMessageBox::Cancel);
    if (!details.empty()) box.setDetailedText(QString::fromStdString(details));
    if (auto* buttons = box.findChild<QDialogButtonBox*>()) buttons->setStyle(&style);
    return box.exec() == QMessageBox::Retry ? RetryCancelAnswer::Retry : RetryCancelAnswer::Cancel;
}

}  // namespace kestrane
