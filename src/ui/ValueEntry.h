// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A one-line box laid over a row of digits for typing a value with its unit. Enter reads
// the text through the row's reader: a value is handed on (Entered) and the box closes;
// a value beyond the limits is handed on as the limit, and a note under the box says so
// for a moment; a text that is not a value keeps the box open with the text selected and
// the reason in the note, and nothing is handed on. Escape closes the box without
// handing anything on, and so does the focus moving to another control of the window.
// While the note shows, it is also the accessible description of the control that has
// the focus (the box, or after a limited value the control the focus went back to), so
// that a screen reader says it there.
#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <string_view>

#include "instrument/TypedValue.h"

class QLabel;
class QTimer;

namespace kestrane {

class ValueEntry : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kNoteMs = 2500;  // how long "limited to ..." stays

    using Reader = std::function<TypedValue(std::string_view text, char decimalSeparator)>;
    // `limitText` gives the words for a value brought to a limit ("limited to 17.0 dBm").
    // The note is created beside the box, under the same parent.
    ValueEntry(Reader read, std::function<QString(double)> limitText, QWidget* parent);

    // Shows the box at its place with `text` selected and takes the focus; when the box
    // closes, the focus goes back to `returnFocus`.
    void Open(const QString& text, QWidget* returnFocus);
    // Reads the text as Enter does.
    void Submit();
    // Closes the box; nothing is handed on.
    void Cancel();

    QLabel* Note() const { return note_; }
    // Places the box and its note (the note just below the box), in the parent's coordinates.
    void Place(const QRect& box);

signals:
    void Entered(double value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Close();
    // Shows the note with `words` and makes them the description of `where`.
    void Say(const QString& words, QWidget* where);
    // Hides the note and takes its words back from the control they describe.
    void Unsay();

    Reader read_;
    std::function<QString(double)> limitText_;
    QLabel* note_;
    QTimer* noteTimer_;
    QWidget* returnFocus_ = nullptr;
    QPointer<QWidget> described_;
    bool closing_ = false;
};

}  // namespace kestrane
