#include "ui/QtUserDialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace kestrane {

namespace {

QString Title(const std::string& title) {
    return QString::fromStdString(title.empty() ? std::string(kProgramTitle) : title);
}

}  // namespace

void QtUserDialogs::ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) {
    QMessageBox box(icon == MessageIcon::Information ? QMessageBox::Information : QMessageBox::NoIcon, Title(title),
                    QString::fromStdString(text), QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

RetryCancelAnswer QtUserDialogs::AskRetryCancel(const std::string& text, const std::string& title) {
    QMessageBox box(QMessageBox::NoIcon, Title(title), QString::fromStdString(text),
                    QMessageBox::Retry | QMessageBox::Cancel, QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Retry);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Retry ? RetryCancelAnswer::Retry : RetryCancelAnswer::Cancel;
}

}  // namespace kestrane
