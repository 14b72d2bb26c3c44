// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A single-line edit box for a number with a display format. While the box has the
// focus it shows its text exactly as typed; while it does not, it shows the text
// formatted through the display format ("0.0000"), with the user's decimal separator.
// A text that is not a number is shown as typed. Text() and SetText() always work on
// the text itself, never on the formatted display.
#include <QLineEdit>

namespace kestrane {

class MaskedEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit MaskedEdit(QString displayFormat, QWidget* parent = nullptr);

    QString Text() const;
    void SetText(const QString& text);
    const QString& DisplayFormat() const { return format_; }
    // The text shown for `text` while the box does not have the focus.
    QString DisplayText(const QString& text) const;
    // Selects the whole text; when the box does not have the focus yet, the selection is
    // made as soon as the focus arrives (the formatted display is swapped for the text then).
    void SelectAllText();

signals:
    // The focus has moved from this box to another control of its window. Not raised
    // when the whole window loses activation or a menu opens: the focus comes back to
    // the box afterwards without having left it.
    void LostFocus();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString format_;
    QString text_;            // the text while the formatted display is shown
    bool showingText_ = false;  // true while the box has the focus
    bool selectOnFocus_ = false;
};

}  // namespace kestrane
