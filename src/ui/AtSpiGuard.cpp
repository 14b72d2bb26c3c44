// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AtSpiGuard.h"

#include <QAccessibleActionInterface>
#include <QAccessibleTextInterface>
#include <QAccessibleValueInterface>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWindow>

namespace kestrane {

namespace {

// Where Qt's link serves the accessible objects, on its own connection to the bus.
const char* const kConnectionName = "a11y";
// Each object's path is this path, a slash and its QAccessible id; InterfaceAt reads this form and
// PathOf writes it.
const char* const kObjectsPath = "/org/a11y/atspi/accessible";
const char* const kRootPath = "/org/a11y/atspi/accessible/root";
// The path PathOf gives for no object, such as the parent of the application or an invalid
// interface.
const char* const kNullPath = "/org/a11y/atspi/null";

// Compared in handleMessage; for Get and Set the interface inside the arguments takes the place of
// this one.
const char* const kProperties = "org.freedesktop.DBus.Properties";
const char* const kAccessible = "org.a11y.atspi.Accessible";
const char* const kApplication = "org.a11y.atspi.Application";
const char* const kAction = "org.a11y.atspi.Action";
const char* const kValue = "org.a11y.atspi.Value";
const char* const kText = "org.a11y.atspi.Text";
const char* const kEditableText = "org.a11y.atspi.EditableText";
const char* const kComponent = "org.a11y.atspi.Component";
const char* const kSelection = "org.a11y.atspi.Selection";
// Reply_All_Properties answers GetAll only for interface names that begin with this prefix.
const char* const kInterfacePrefix = "org.a11y.atspi.";

// Role and state numbers as AT-SPI clients read them.
constexpr uint kRoleCheckMenuItem = 8;
// Bit positions in the state set that GetState builds; positions of 32 and above land in the
// second of the two words it sends.
constexpr int kStateChecked = 4;
constexpr int kStateEnabled = 8;
constexpr int kStateFocused = 12;
constexpr int kStateSensitive = 24;
constexpr int kStateShowing = 25;
constexpr int kStateVisible = 30;
constexpr int kStateCheckable = 41;

// An object on the bus: the connection's name and the object's path, as the bus writes
// a parent: (so).
struct ObjectReference {
    // The connection's unique bus name, as taken from baseService.
    QString service;
    QDBusObjectPath path;
};

// Writes the pair as a D-Bus structure (so); the constructor registers these operators so that a
// QVariant holding an ObjectReference can be sent.
QDBusArgument& operator<<(QDBusArgument& argument, const ObjectReference& reference) {
    argument.beginStructure();
    argument << reference.service << reference.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ObjectReference& reference) {
    argument.beginStructure();
    argument >> reference.service >> reference.path;
    argument.endStructure();
    return argument;
}

}  // namespace
}  // namespace kestrane

// Lets QVariant::fromValue and qDBusRegisterMetaType take the type.
Q_DECLARE_METATYPE(kestrane::ObjectReference)

namespace kestrane {

namespace {

// For example, a path ending in /42 gives the interface with id 42 if Qt still has it and it is
// valid; any other tail, such as abc or 42/x, or any other prefix, gives null, and handleMessage
// then hands the message to Qt's bridge unchanged.
QAccessibleInterface* InterfaceAt(const QString& path) {
    if (path == QLatin1String(kRootPath)) return QAccessible::queryAccessibleInterface(qApp);
    const QString prefix = QLatin1String(kObjectsPath) + QLatin1Char('/');
    if (!path.startsWith(prefix)) return nullptr;
    bool ok = false;
    const QAccessible::Id id = path.mid(prefix.size()).toUInt(&ok);
    QAccessibleInterface* found = ok ? QAccessible::accessibleInterface(id) : nullptr;
    return found && found->isValid() ? found : nullptr;
}

// The application always maps to the root path, so a top-level object reports the root as its
// parent, in line with InterfaceAt.
QString PathOf(QAccessibleInterface* target) {
    if (!target || !target->isValid()) return QLatin1String(kNullPath);
    if (target->role() == QAccessible::Application) return QLatin1String(kRootPath);
    return QLatin1String(kObjectsPath) + QLatin1Char('/') + QString::number(QAccessible::uniqueId(target));
}

// The window an object is shown in; menu items have none of their own and take their menu's.
QWindow* WindowOf(QAccessibleInterface& target) {
    // Climbs parents until an interface reports a window, and stops at the application so the walk
    // goes no further than the root; null means no window was found.
    for (QAccessibleInterface* at = &target; at; at = at->parent()) {
        if (QWindow* window = at->window()) return window;
        if (at->role() == QAccessible::Application) break;
    }
    return nullptr;
}

bool CheckableMenuItem(QAccessibleInterface& target) {
    return target.role() == QAccessible::MenuItem && target.state().checkable;
}

// Whether a call asks the object to act or change, rather than to tell.
bool Changes(const QString& interface, const QString& member) {
    if (interface == QLatin1String(kAction)) return member == QLatin1String("DoAction");
    if (interface == QLatin1String(kEditableText)) return true;
    if (interface == QLatin1String(kValue)) return member.startsWith(QLatin1String("Set"));
    if (interface == QLatin1String(kComponent))
        return member == QLatin1String("GrabFocus") || member.startsWith(QLatin1String("Set")) ||
               member.startsWith(QLatin1String("ScrollTo"));
    if (interface == QLatin1String(kSelection))
        return !member.startsWith(QLatin1String("Get")) && member != QLatin1String("IsChildSelected");
    if (interface == QLatin1String(kText))
        return member == QLatin1String("SetCaretOffset") || member == QLatin1String("AddSelection") ||
               member == QLatin1String("RemoveSelection") || member == QLatin1String("SetSelection") ||
               member.startsWith(QLatin1String("ScrollSubstring"));
    return false;
}

}  // namespace

AtSpiGuard::AtSpiGuard() {
    // Registered before any reply can carry an ObjectReference.
    qDBusRegisterMetaType<ObjectReference>();
    QAccessible::installActivationObserver(this);
    // When accessibility is already on, Install is queued to a later turn of the event loop rather
    // than called here.
    if (QAccessible::isActive()) QMetaObject::invokeMethod(this, &AtSpiGuard::Install, Qt::QueuedConnection);
}

AtSpiGuard::~AtSpiGuard() {
    // Gives the path back to Qt's bridge: this object is unregistered and the saved bridge
    // registered again, so Qt goes on serving after the guard is gone.
    QAccessible::removeActivationObserver(this);
    if (!bridge_) return;
    QDBusConnection bus{QString::fromLatin1(kConnectionName)};
    bus.unregisterObject(QLatin1String(kObjectsPath));
    bus.registerVirtualObject(QLatin1String(kObjectsPath), bridge_, QDBusConnection::SubPath);
}

void AtSpiGuard::accessibilityActiveChanged(bool active) {
    // Qt places its link on the bus right after it says accessibility is on.
    if (active && !bridge_) QMetaObject::invokeMethod(this, &AtSpiGuard::Install, Qt::QueuedConnection);
}

// Takes the path over from Qt: with SubPath every object path below it reaches handleMessage. A
// bus with no connection, nothing registered at the path, or this object already there leaves
// things as they are; if registering fails, Qt's object is put back and bridge_ stays null.
void AtSpiGuard::Install() {
    if (bridge_) return;
    QDBusConnection bus{QString::fromLatin1(kConnectionName)};
    if (!bus.isConnected()) return;
    auto* bridge = qobject_cast<QDBusVirtualObject*>(bus.objectRegisteredAt(QLatin1String(kObjectsPath)));
    if (!bridge || bridge == this) return;
    bus.unregisterObject(QLatin1String(kObjectsPath));
    if (!bus.registerVirtualObject(QLatin1String(kObjectsPath), this, QDBusConnection::SubPath)) {
        bus.registerVirtualObject(QLatin1String(kObjectsPath), bridge, QDBusConnection::SubPath);
        return;
    }
    bridge_ = bridge;
}

// Static, so the queued action can use it too. A null window, or no modal window at all, is never
// blocked; for example, with a modal dialog open the main window is blocked, while a message box
// whose transient parent is that dialog is free.
bool AtSpiGuard::Blocked(const QWindow* window) {
    const QWindow* modal = QGuiApplication::modalWindow();
    if (!modal || !window) return false;
    // The modal window itself and the windows that belong to it (its message boxes) are free.
    for (const QWindow* at = window; at; at = at->transientParent() ? at->transientParent() : at->parent())
        if (at == modal) return false;
    return true;
}

QString AtSpiGuard::introspect(const QString& path) const {
    // Introspection is left wholly to Qt's bridge, and is empty before Install has taken over.
    return bridge_ ? bridge_->introspect(path) : QString();
}

bool AtSpiGuard::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    // Before Install nothing is handled here.
    if (!bridge_) return false;
    QString interface = message.interface();
    QString member = message.member();
    const QVariantList arguments = message.arguments();
    QAccessibleInterface* target = InterfaceAt(message.path());

    // Properties are asked and set by name: Get and Set carry the interface and the
    // property's name, GetAll the interface alone.
    if (interface == QLatin1String(kProperties)) {
        // GetAll needs the interface, Get the interface and name, and Set the value as well; with
        // too few arguments an InvalidArgs error goes back.
        const int needed = member == QLatin1String("GetAll") ? 1 : member == QLatin1String("Set") ? 3 : 2;
        if (arguments.size() < needed) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("missing arguments")));
            return true;
        }
        if (member == QLatin1String("GetAll")) return Reply_All_Properties(target, message, connection);
        interface = arguments.at(0).toString();
        // Get of Value's CurrentValue becomes interface Value, member GetCurrentValue, and Set
        // becomes SetCurrentValue, so Changes treats a property write like a method call.
        member += arguments.at(1).toString();
    }
    // An unknown path, the null path or an invalid id goes to Qt with the message as it came.
    if (!target) return bridge_->handleMessage(message, connection);

    if (Changes(interface, member) && Blocked(WindowOf(*target))) {
        // Refused as done and failed, not with an error: the tools' own library (libatspi
        // 2.46) crashes on an error answer to an action. A property set has no answer
        // but its acknowledgement; the value stays as it was, for the caller to read.
        const bool answersNothing = message.interface() == QLatin1String(kProperties) ||
                                    member == QLatin1String("CopyText");
        // createReply(false) answers a method that returns a boolean with false.
        connection.send(answersNothing ? message.createReply() : message.createReply(false));
        return true;
    }
    // Only a DoAction on an object that is not blocked gets here.
    if (interface == QLatin1String(kAction) && member == QLatin1String("DoAction")) {
        Do_Action_Later(*target, message, connection);
        return true;
    }
    // Qt reports a checkable menu item with the plain menu item role, so Role, the role names and
    // State are answered here to make the tick heard; every other Accessible member still goes to
    // Qt.
    if (interface == QLatin1String(kAccessible) && CheckableMenuItem(*target)) {
        if (member == QLatin1String("GetRole")) {
            connection.send(message.createReply(QVariant::fromValue(kRoleCheckMenuItem)));
            return true;
        }
        if (member == QLatin1String("GetRoleName") || member == QLatin1String("GetLocalizedRoleName")) {
            connection.send(message.createReply(QStringLiteral("check menu item")));
            return true;
        }
        if (member == QLatin1String("GetState")) {
            // What Qt says of a menu item, and that it takes a tick.
            const QAccessible::State state = target->state();
            // Checkable is always set; for example, a checked, enabled, visible item sets bits 4,
            // 8, 24, 25 and 30 in the first word, and bit 9 (41 less 32) in the second.
            quint64 bits = quint64(1) << kStateCheckable;
            const auto set = [&bits](int bit) { bits |= quint64(1) << bit; };
            if (!state.disabled) {
                set(kStateEnabled);
                set(kStateSensitive);
            }
            if (state.focused) set(kStateFocused);
            if (state.checked) set(kStateChecked);
            if (!state.invisible && !state.offscreen) {
                set(kStateShowing);
                set(kStateVisible);
            }
            // The low 32 bits are sent first and the high 32 bits second.
            const QList<uint> words{static_cast<uint>(bits & 0xFFFFFFFFu), static_cast<uint>(bits >> 32)};
            connection.send(message.createReply(QVariant::fromValue(words)));
            return true;
        }
    }
    return bridge_->handleMessage(message, connection);
}

void AtSpiGuard::Do_Action_Later(QAccessibleInterface& target, const QDBusMessage& message,
                                 const QDBusConnection& connection) {
    QAccessibleActionInterface* actions = target.actionInterface();
    const QStringList names = actions ? actions->actionNames() : QStringList();
    bool ok = false;
    // A missing argument gives an invalid variant, toInt fails, and the answer is false.
    const int index = message.arguments().value(0).toInt(&ok);
    ok = ok && index >= 0 && index < names.size();
    connection.send(message.createReply(ok));
    if (!ok) return;
    // The caller has its answer before the action runs: an action that opens a modal
    // dialog runs that dialog's loop, and would hold the caller until the dialog closed.
    const QAccessible::Id id = QAccessible::uniqueId(&target);
    const QString name = names.at(index);
    QMetaObject::invokeMethod(
        this,
        [id, name] {
            QAccessibleInterface* again = QAccessible::accessibleInterface(id);
            // The modal check is made again, since a modal window may have opened between the
            // answer and the run.
            if (!again || !again->isValid() || Blocked(WindowOf(*again))) return;
            if (QAccessibleActionInterface* actions = again->actionInterface()) actions->doAction(name);
        },
        Qt::QueuedConnection);
}

bool AtSpiGuard::Reply_All_Properties(QAccessibleInterface* target, const QDBusMessage& message,
                                      const QDBusConnection& connection) const {
    // The caller has already checked that the interface argument is present; a null target reaches
    // here and is answered with UnknownInterface.
    const QString interface = message.arguments().at(0).toString();
    if (!target || !interface.startsWith(QLatin1String(kInterfacePrefix))) {
        connection.send(message.createErrorReply(QDBusError::UnknownInterface, interface));
        return true;
    }
    QVariantMap properties;
    if (interface == QLatin1String(kAccessible)) {
        properties.insert(QStringLiteral("Name"), target->text(QAccessible::Name));
        properties.insert(QStringLiteral("Description"), target->text(QAccessible::Description));
        properties.insert(QStringLiteral("ChildCount"), target->childCount());
        // The parent goes out as (so) with this connection's unique name; its path is the root for
        // the application's children and the null path when there is no parent.
        properties.insert(QStringLiteral("Parent"),
                          QVariant::fromValue(ObjectReference{connection.baseService(),
                                                              QDBusObjectPath(PathOf(target->parent()))}));
    } else if (interface == QLatin1String(kApplication) && target->role() == QAccessible::Application) {
        properties.insert(QStringLiteral("ToolkitName"), QStringLiteral("Qt"));
        properties.insert(QStringLiteral("Version"), QLatin1String(qVersion()));
    } else if (interface == QLatin1String(kAction) && target->actionInterface()) {
        properties.insert(QStringLiteral("NActions"), static_cast<int>(target->actionInterface()->actionNames().size()));
    } else if (interface == QLatin1String(kValue) && target->valueInterface()) {
        QAccessibleValueInterface* value = target->valueInterface();
        properties.insert(QStringLiteral("MinimumValue"), value->minimumValue().toDouble());
        properties.insert(QStringLiteral("MaximumValue"), value->maximumValue().toDouble());
        properties.insert(QStringLiteral("MinimumIncrement"), value->minimumStepSize().toDouble());
        properties.insert(QStringLiteral("CurrentValue"), value->currentValue().toDouble());
    } else if (interface == QLatin1String(kText) && target->textInterface()) {
        properties.insert(QStringLiteral("CharacterCount"), target->textInterface()->characterCount());
        properties.insert(QStringLiteral("CaretOffset"), target->textInterface()->cursorPosition());
    }
    // Any other interface of the accessibility bus: none of its properties is carried.
    connection.send(message.createReply(QVariant::fromValue(properties)));
    return true;
}

}  // namespace kestrane
