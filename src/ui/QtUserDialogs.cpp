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

// The application's style with one change: button boxes lay out their buttons in the
// order accept, reject, whatever the desktop prefers, so Retry stands before Cancel.
class AcceptFirstStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_DialogButtonLayout) return QDialogButtonBox::WinLayout;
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
