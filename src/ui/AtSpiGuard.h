// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Stands between Qt's link to the Linux accessibility bus (AT-SPI, through which screen
// readers such as Orca reach the windows) and the assistive tools that call it, and mends
// what that link of Qt 6.4 gets wrong:
// - a request for all properties of an object at once ("GetAll", which newer tools send)
//   makes Qt read past its arguments and crash: it is answered here;
// - an action, a value set or an edit asked of a control whose window a modal dialog
//   blocks is refused, as a hand's click would be; an action is answered at once and
//   carried out just after, so that a dialog it opens never holds the caller;
// - menu items with a tick are reported as check menu items, checkable, which Qt does
//   not say.
// Everything else goes to Qt unchanged. The guard puts itself in front as soon as Qt's
// link is in place (when an assistive tool switches accessibility on), and does nothing
// while it is not.
#include <QAccessible>
#include <QDBusVirtualObject>
#include <QPointer>

class QDBusMessage;
class QDBusConnection;
class QWindow;

namespace kestrane {

class AtSpiGuard final : public QDBusVirtualObject, public QAccessible::ActivationObserver {
    Q_OBJECT
public:
    AtSpiGuard();
    ~AtSpiGuard() override;

    // True once the guard stands in front of Qt's link.
    bool Installed() const { return !bridge_.isNull(); }

    // Whether a modal window keeps the user's hand from `window`.
    static bool Blocked(const QWindow* window);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    void accessibilityActiveChanged(bool active) override;

private:
    void Install();
    bool Reply_All_Properties(QAccessibleInterface* target, const QDBusMessage& message,
                              const QDBusConnection& connection) const;
    void Do_Action_Later(QAccessibleInterface& target, const QDBusMessage& message, const QDBusConnection& connection);

    QPointer<QDBusVirtualObject> bridge_;
};

}  // namespace kestrane
