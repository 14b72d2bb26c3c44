// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MaskedEdit.h"

#include <QFocusEvent>

#include "common/NumberText.h"

namespace kestrane {

MaskedEdit::MaskedEdit(QString displayFormat, QWidget* parent) : QLineEdit(parent), format_(std::move(displayFormat)) {}

QString MaskedEdit::Text() const {
    return showingText_ ? QLineEdit::text() : text_;
}

void MaskedEdit::SetText(const QString& text) {
    text_ = text;
    QLineEdit::setText(showingText_ ? text : DisplayText(text));
}

QString MaskedEdit::DisplayText(const QString& text) const {
    const char separator = RegionalDecimalSeparator();
    const std::optional<double> value = ParseNumber(text.toStdString(), separator);
    if (!value) return text;
    return QString::fromStdString(FormatNumber(*value, format_.toStdString(), separator));
}

void MaskedEdit::SelectAllText() {
    if (showingText_) {
        selectAll();
    } else {
        selectOnFocus_ = true;
    }
}

void MaskedEdit::focusInEvent(QFocusEvent* event) {
    if (!showingText_) {
        showingText_ = true;
        QLineEdit::setText(text_);
    }
    // The base class selects the whole text when the focus comes by Tab.
    QLineEdit::focusInEvent(event);
    if (selectOnFocus_) {
        selectOnFocus_ = false;
        selectAll();
    }
}

void MaskedEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A context menu takes the focus for a moment only: the text stays as it is.
    if (event->reason() == Qt::PopupFocusReason) return;
    if (showingText_) {
        text_ = QLineEdit::text();
        showingText_ = false;
        QLineEdit::setText(DisplayText(text_));
    }
    if (event->reason() != Qt::ActiveWindowFocusReason) emit LostFocus();
}

}  // namespace kestrane
