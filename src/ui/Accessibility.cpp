// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Accessibility.h"

#include <QAccessibleValueInterface>
#include <QAction>
#include <QAccessibleWidget>
#include <QEvent>
#include <QWidget>

namespace kestrane {

namespace {

// The object name that marks a Holder among a widget's children; HolderOf finds a Holder by this
// name alone and looks at direct children only.
const char* const kHolderName = "kestrane-accessible-value";

// The description, kept as a child object of the control it describes, so that it lives
// and dies with it.
class Holder final : public QObject {
public:
    // Parenting to the widget hands ownership to Qt, so the Holder is deleted with the widget;
    // Describe replaces the value of an existing Holder rather than adding a second one.
    Holder(QWidget* widget, AccessibleValue value) : QObject(widget), value(std::move(value)) {
        setObjectName(QLatin1String(kHolderName));
    }
    AccessibleValue value;
    // Read only by DescribedWidget::text, and only while the widget's own accessible description
    // is empty.
    std::function<QString()> onRequest;  // the description made when asked for; empty: none
};

// Returns null for a widget never passed to Describe; since only direct children are searched, a
// described child does not make its parent look described.
Holder* HolderOf(QObject* object) {
    // Only Holder objects carry this name.
    return static_cast<Holder*>(object->findChild<QObject*>(QLatin1String(kHolderName), Qt::FindDirectChildrenOnly));
}

const char* const kChildListName = "kestrane-accessible-children";

// The children's list, kept as a child object of the container. It watches the
// container's child widgets for being shown or hidden.
class ChildList final : public QObject {
public:
    // The event filter goes only on the child widgets present now; a child that reading returns
    // but that was added later is still listed, but its being shown or hidden is not announced.
    ChildList(QWidget* container, QAccessible::Role role, std::function<QList<QWidget*>()> reading)
        : QObject(container), role(role), reading(std::move(reading)) {
        setObjectName(QLatin1String(kChildListName));
        for (QObject* child : container->children())
            if (child->isWidgetType()) child->installEventFilter(this);
    }

    // Calls reading on every query, so the list follows the container as it is now, keeping
    // reading's order and dropping nulls and hidden widgets; for example, reading gives {a, null,
    // b hidden, c} and this returns {a, c}, so child(1) is c.
    QList<QWidget*> Shown() const {
        QList<QWidget*> shown;
        for (QWidget* child : reading())
            if (child && !child->isHidden()) shown.append(child);
        return shown;
    }

    // The reorder event names parent(), the container, not the watched child; the base eventFilter
    // returns false, so the child still gets its show or hide event.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) && QAccessible::isActive()) {
            QAccessibleEvent reorder(parent(), QAccessible::ObjectReorder);
            QAccessible::updateAccessibility(&reorder);
        }
        return QObject::eventFilter(watched, event);
    }

    // The role ListedFactory gives the container; a described container takes its role from its
    // Holder instead.
    QAccessible::Role role;
    std::function<QList<QWidget*>()> reading;
};

ChildList* ChildListOf(QObject* object) {
    return static_cast<ChildList*>(object->findChild<QObject*>(QLatin1String(kChildListName), Qt::FindDirectChildrenOnly));
}

// The description is looked up on every question rather than kept, since the widget
// and its children may go before Qt lets go of the interface.
class DescribedWidget final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    DescribedWidget(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    // Without a text function the Value text falls through to Qt's default for the widget.
    QString text(QAccessible::Text t) const override {
        const AccessibleValue* value = Value();
        if (t == QAccessible::Value && value && value->text) return value->text();
        if (t == QAccessible::Description) {
            QObject* described = object();
            const Holder* holder = described ? HolderOf(described) : nullptr;
            // A description set on the widget with setAccessibleDescription wins over onRequest
            // until it is cleared again, and onRequest is called afresh on each question.
            if (holder && holder->onRequest && widget()->accessibleDescription().isEmpty()) return holder->onRequest();
        }
        return QAccessibleWidget::text(t);
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        const AccessibleValue* value = Value();
        // The value interface is offered only when a number function is set, so a words-only value
        // reaches assistive tools as text alone.
        if (t == QAccessible::ValueInterface && value && value->number)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QVariant currentValue() const override {
        const AccessibleValue* value = Value();
        return value && value->number ? QVariant(value->number()) : QVariant();
    }
    void setCurrentValue(const QVariant& number) override {
        const AccessibleValue* value = Value();
        bool ok = false;
        const double wanted = number.toDouble(&ok);
        // A variant that does not convert to double, or a value with no set function, is ignored
        // without any reply; the wanted number is passed on as it comes, without being held to
        // minimum or maximum.
        if (ok && value && value->set) value->set(wanted);
    }
    // A described control may also list its children (a row of digits, most significant first).
    int childCount() const override {
        const ChildList* list = List();
        // With a ChildList the count is the size of a freshly read Shown list; without one, Qt's
        // own children of the widget are used.
        return list ? static_cast<int>(list->Shown().size()) : QAccessibleWidget::childCount();
    }
    QAccessibleInterface* child(int index) const override {
        const ChildList* list = List();
        if (!list) return QAccessibleWidget::child(index);
        const QList<QWidget*> children = list->Shown();
        // Indices refer to the Shown list as read on this call, so they move when a listed child
        // is shown or hidden; an index out of range gives null.
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const ChildList* list = List();
        if (!list) return QAccessibleWidget::indexOfChild(child);
        // A child that is not a widget or not in the shown list gives -1.
        return child ? static_cast<int>(list->Shown().indexOf(qobject_cast<QWidget*>(child->object()))) : -1;
    }

    // The limits and step are reported as stored, 0 unless the caller set them; they reach tools
    // only through the value interface, which needs a number function.
    QVariant maximumValue() const override { return Value() ? QVariant(Value()->maximum) : QVariant(); }
    QVariant minimumValue() const override { return Value() ? QVariant(Value()->minimum) : QVariant(); }
    QVariant minimumStepSize() const override { return Value() ? QVariant(Value()->step) : QVariant(); }

private:
    const ChildList* List() const {
        QObject* described = object();
        return described ? ChildListOf(described) : nullptr;
    }
    // Looked up through object() on every call, so this gives null once the widget is gone, even
    // while Qt still holds the interface.
    const AccessibleValue* Value() const {
        QObject* described = object();
        const Holder* holder = described ? HolderOf(described) : nullptr;
        return holder ? &holder->value : nullptr;
    }
};

QAccessibleInterface* DescribedFactory(const QString&, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    const Holder* holder = HolderOf(object);
    // Returning null for an undescribed widget leaves it to Qt's other factories or to its default
    // interface.
    return holder ? new DescribedWidget(static_cast<QWidget*>(object), holder->value.role) : nullptr;
}

// Serves containers given only List_Children; a container that is also described gets its children
// through DescribedWidget.
class ListedContainer final : public QAccessibleWidget {
public:
    ListedContainer(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    int childCount() const override { return static_cast<int>(Children().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> children = Children();
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        return static_cast<int>(Children().indexOf(qobject_cast<QWidget*>(child->object())));
    }

private:
    QList<QWidget*> Children() const {
        QObject* container = object();
        const ChildList* list = container ? ChildListOf(container) : nullptr;
        return list ? list->Shown() : QList<QWidget*>();
    }
};

QAccessibleInterface* ListedFactory(const QString&, QObject* object) {
    // A described control lists its children through its description.
    if (!object || !object->isWidgetType() || HolderOf(object)) return nullptr;
    const ChildList* list = ChildListOf(object);
    return list ? new ListedContainer(static_cast<QWidget*>(object), list->role) : nullptr;
}

}  // namespace

void Describe(QWidget* widget, const QString& name, AccessibleValue value) {
    // A function-local static is initialised once, so the factory is installed on the first call
    // and never again.
    static const bool installed = [] {
        QAccessible::installFactory(&DescribedFactory);
        return true;
    }();
    (void)installed;
    // A second call replaces the value in place and keeps any onRequest already given.
    if (Holder* holder = HolderOf(widget))
        holder->value = std::move(value);
    else
        new Holder(widget, std::move(value));
    widget->setAccessibleName(name);
    // Qt may already hold the widget's plain description (a label makes one as soon as
    // its text is set); it is dropped so that the next question gets this one.
    QAccessibleInterface* known = QAccessible::queryAccessibleInterface(widget);
    // A DescribedWidget already cached is kept, since it reads the Holder on every call and so
    // sees the new value; any other cached interface is deleted so that the next query goes
    // through the factory.
    if (known && !dynamic_cast<DescribedWidget*>(known)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
}

void Describe_On_Request(QWidget* widget, std::function<QString()> description) {
    // Does nothing for a widget not yet described, so Describe has to come first.
    if (Holder* holder = HolderOf(widget)) holder->onRequest = std::move(description);
}

void Announce_Value(QWidget* widget) {
    // With no assistive tool listening Qt would drop the event anyway; it is not built.
    if (!QAccessible::isActive()) return;
    const Holder* holder = HolderOf(widget);
    if (!holder) return;
    const AccessibleValue& value = holder->value;
    // When number is empty the text function is called directly, so a value announced this way
    // needs at least one of number or text set.
    QAccessibleValueChangeEvent event(widget, value.number ? QVariant(value.number()) : QVariant(value.text()));
    QAccessible::updateAccessibility(&event);
}

void Announce_Toggles(QAction* action) {
    // Using the action as the connection's context disconnects the lambda when the action is
    // destroyed.
    QObject::connect(action, &QAction::toggled, action, [action] {
        if (!QAccessible::isActive()) return;
        // A default State has every flag clear; only checked is marked as changed, and the tool
        // reads the new tick from the action itself.
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(action, changed);
        QAccessible::updateAccessibility(&event);
    });
}


void List_Children(QWidget* container, QAccessible::Role role, std::function<QList<QWidget*>()> reading) {
    static const bool installed = [] {
        QAccessible::installFactory(&ListedFactory);
        return true;
    }();
    (void)installed;
    // Deleting the old ChildList removes its event filters with it, so a second call replaces the
    // list rather than adding a second set of filters and announcements.
    delete ChildListOf(container);
    new ChildList(container, role, std::move(reading));
    QAccessibleInterface* known = QAccessible::queryAccessibleInterface(container);
    // A ListedContainer or DescribedWidget already cached reads the new ChildList on its next call
    // and is kept; any other cached interface is deleted so the factory is asked again.
    if (known && !dynamic_cast<ListedContainer*>(known) && !dynamic_cast<DescribedWidget*>(known))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
}

}  // namespace kestrane
