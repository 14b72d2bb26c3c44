// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's objects (tests/fakes) over a scripted line and clock, with an instrument
// found at COM3 address 0 that answers the status and version queries as scripted:
// InstrumentStack without the windows, UiRig with them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/NumberText.h"
#include "tests/fakes/ProgramGraph.h"
#include "tests/fakes/ProgramWindows.h"

namespace kestrane::test {

using Bytes = FakeSerialPort::Bytes;

// The line and the instrument on it, before the program is built over them.
struct ScriptedInstrument : FakePlatform {
    ScriptedInstrument() {
        port.responder = [this](int, const Bytes& packet) -> std::optional<Bytes> {
            if (packet[1] == 'S') return statusReply;
            if (packet[1] == 'V') return versionReply;
            return std::nullopt;
        };
    }

    // Command letters of the packets sent since `from` ("PNL").
    std::string Letters(std::size_t from = 0) const {
        std::string letters;
        for (std::size_t i = from; i < port.packets.size(); ++i) letters += static_cast<char>(port.packets[i][1]);
        return letters;
    }
    std::vector<Bytes> PacketsSince(std::size_t from) const {
        return {port.packets.begin() + static_cast<std::ptrdiff_t>(from), port.packets.end()};
    }

    std::optional<Bytes> statusReply = Bytes{0x53, 0x03, 0x01};
    std::optional<Bytes> versionReply = Bytes{0x56, 12, 0};
};

// As after a search that found the instrument at COM3, address 0.
inline void FoundAtCom3(InstrumentSettings& settings) {
    settings.Set_Comm_Port(3);
    settings.Set_Device_Address(0);
}

struct InstrumentStack : ScriptedInstrument, ProgramGraph {
    InstrumentStack() : ProgramGraph(port, clock, dialogs) { FoundAtCom3(settings); }
};

struct UiRig : ScriptedInstrument, ProgramWindows {
    UiRig() : ProgramWindows(port, clock, dialogs) { FoundAtCom3(settings); }
};

template <class T>
T* Find(const QObject& parent, const QString& name) {
    T* child = parent.findChild<T*>(name);
    if (!child) ADD_FAILURE() << "no control " << name.toStdString();
    return child;
}

inline QString Caption(const QObject& parent, const QString& name) {
    QLabel* label = Find<QLabel>(parent, name);
    return label ? label->text() : QString();
}

// Runs `action` on the modal dialog as soon as the event loop of its showing runs. A
// dialog that the action leaves open is closed, so that a failing test cannot hang.
inline void WhenModal(std::function<void(QDialog&)> action) {
    QTimer::singleShot(0, [action] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no modal dialog is showing";
            return;
        }
        action(*dialog);
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the dialog is still open";
            dialog->QDialog::done(QDialog::Rejected);
        }
    });
}

// Text with the user's decimal separator in place of the point.
inline std::string Regional(std::string text) {
    for (char& c : text)
        if (c == '.') c = RegionalDecimalSeparator();
    return text;
}

}  // namespace kestrane::test
