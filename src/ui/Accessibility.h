// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names and values in words for screen readers and automation, on controls whose own
// Qt description says too little: a digit, a row of digits, the level display, a
// status panel. The owner describes a control once, before it is shown; from then on
// assistive tools read the control's name, its value in words and, where the value is a
// number, Qt's value interface (current value, limits, step), through which they may
// also set it. A change of such a value is announced with Announce_Value.
#include <QAccessible>
#include <QString>

#include <QList>

#include <functional>

class QAction;
class QWidget;

namespace kestrane {

struct AccessibleValue {
    QAccessible::Role role = QAccessible::StaticText;
    std::function<QString()> text;    // the value in words: "123,456,789 Hz"
    std::function<double()> number;   // the value as a number; empty: words only
    double minimum = 0;
    double maximum = 0;
    double step = 0;
    std::function<void(double)> set;  // sets the value for an assistive tool; empty: read only
};

// Gives `widget` its accessible name and value. Installs the description's factory with
// Qt on first use; a control already described gets the new description.
void Describe(QWidget* widget, const QString& name, AccessibleValue value);

// Gives a control described with Describe a description that is made each time it is
// asked for, for words that change too often to be set and told each time (the level in
// other units on each of the level's digits). A description the control is given
// meanwhile (a passing note) is said instead while it lasts.
void Describe_On_Request(QWidget* widget, std::function<QString()> description);

// Tells assistive tools that the value of a described control has changed (Qt's value
// change event, carrying the number, or the words when the value has no number).
void Announce_Value(QWidget* widget);

// Tells assistive tools of every change of a checkable action's tick (a menu item's), as
// a change of its checked state.
void Announce_Toggles(QAction* action);

// Lists a container's children for assistive tools: of the child widgets that `reading`
// gives, those not hidden, in that order (the order in which they are read). Every other
// child (decoration, a duplicate of what a listed control says) is left out. A listed
// child shown or hidden is told as a change of the container's children. `reading` gives
// direct children only.
void List_Children(QWidget* container, QAccessible::Role role, std::function<QList<QWidget*>()> reading);

}  // namespace kestrane
