// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ValueEntry.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include "common/NumberText.h"

namespace kestrane {

ValueEntry::ValueEntry(Reader read, std::function<QString(double)> limitText, QWidget* parent)
    : QLineEdit(parent), read_(std::move(read)), limitText_(std::move(limitText)) {
    hide();
    note_ = new QLabel(parent);
    note_->hide();
    note_->setAutoFillBackground(true);
    note_->setBackgroundRole(QPalette::ToolTipBase);
    note_->setForegroundRole(QPalette::ToolTipText);
    note_->setFrameShape(QFrame::Box);
    note_->setMargin(2);
    // The note lies over other controls for a moment; clicks go through it to them.
    note_->setAttribute(Qt::WA_TransparentForMouseEvents);
    noteTimer_ = new QTimer(this);
    noteTimer_->setSingleShot(true);
    noteTimer_->setInterval(kNoteMs);
    connect(noteTimer_, &QTimer::timeout, this, [this] { Unsay(); });
}

void ValueEntry::Place(const QRect& box) {
    setGeometry(box);
    note_->move(box.left(), box.bottom() + 1);
}

void ValueEntry::Open(const QString& text, QWidget* returnFocus) {
    returnFocus_ = returnFocus;
    noteTimer_->stop();
    Unsay();
    setText(text);
    show();
    raise();
    setFocus(Qt::ShortcutFocusReason);
    selectAll();
}

void ValueEntry::Say(const QString& words, QWidget* where) {
    Unsay();
    note_->setText(words);
    note_->adjustSize();
    note_->show();
    note_->raise();
    described_ = where;
    if (described_) described_->setAccessibleDescription(words);
}

void ValueEntry::Unsay() {
    note_->hide();
    // Without a description of its own, a control is described by its tool tip again.
    if (described_) described_->setAccessibleDescription(QString());
    described_ = nullptr;
}

void ValueEntry::Submit() {
    const TypedValue typed = read_(text().toStdString(), RegionalDecimalSeparator());
    if (typed.outcome == TypedValue::Outcome::Refused) {
        Say(QString::fromStdString(typed.reason), this);
        setFocus(Qt::OtherFocusReason);
        selectAll();
        return;
    }
    Unsay();
    // A limited value's note is said where the focus goes back to.
    QWidget* back = returnFocus_ && returnFocus_->isVisible() ? returnFocus_ : this;
    Close();
    if (typed.outcome == TypedValue::Outcome::Limited) {
        Say(limitText_(typed.value), back);
        noteTimer_->start();
    }
    emit Entered(typed.value);
}

void ValueEntry::Cancel() {
    noteTimer_->stop();
    Unsay();
    Close();
}

void ValueEntry::Close() {
    if (closing_ || isHidden()) return;
    closing_ = true;
    // The focus goes back before the box hides, so that hiding it moves no focus of its own.
    if (returnFocus_ && returnFocus_->isVisible()) returnFocus_->setFocus(Qt::OtherFocusReason);
    hide();
    closing_ = false;
}

void ValueEntry::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        Cancel();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Submit();
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void ValueEntry::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Another control of the window took the focus: the entry is left. A menu, another
    // window or a message box only borrow it.
    if (closing_ || isHidden()) return;
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
    returnFocus_ = nullptr;
    Cancel();
}

}  // namespace kestrane
