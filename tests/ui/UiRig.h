// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The windows over the real instrument stack: TavrelHardware and SerialModule over a
// FakeSerialPort and FakeClock, with an instrument that answers the status and version
// queries as scripted, scripted message boxes and a recording system-information tool.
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
#include "control/Tuner.h"
#include "instrument/TavrelHardware.h"
#include "link/SerialModule.h"
#include "log/ErrorLogging.h"
#include "tests/fakes/FakeClock.h"
#include "tests/fakes/FakeDialogs.h"
#include "tests/fakes/FakeSerialPort.h"
#include "ui/SystemInfoLauncher.h"
#include "ui/frmCalibration.h"
#include "ui/frmMain.h"

namespace kestrane::test {

using Bytes = FakeSerialPort::Bytes;

class RecordingLauncher final : public SystemInfoLauncher {
public:
    bool Start_System_Info() override {
        ++starts;
        return available;
    }
    bool available = true;
    int starts = 0;
};

struct InstrumentStack {
    InstrumentStack() {
        settings.Initialize_Hardware_Settings();
        settings.Set_Comm_Port(3);
        settings.Set_Device_Address(0);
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

    FakeClock clock;
    FakeSerialPort port{clock};
    InstrumentSettings settings;
    ErrorLogging log{"/nonexistent-kestrane-test-folder"};  // never opened: lines are dropped
    SerialModule link{port, clock, log};
    FakeDialogs dialogs;
    TavrelHardware hardware{settings, link, log, dialogs};
};

struct UiRig : InstrumentStack {
    std::unique_ptr<frmMain> MakeMain() {
        return std::make_unique<frmMain>(tuner, calibration, dialogs, systemInfo, [this] { ++endProgramCalls; });
    }

    Tuner tuner{hardware, dialogs};
    CalibrationDialog calibration{settings, dialogs};
    RecordingLauncher systemInfo;
    int endProgramCalls = 0;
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
