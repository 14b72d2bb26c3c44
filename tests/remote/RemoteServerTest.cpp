// SPDX-License-Identifier: GPL-3.0-or-later
// Remote control through real TCP sockets on 127.0.0.1: against the real Qt Serial Port
// adapter and the simulated instrument on a pseudo-terminal (the exact packets on the
// line), and against the main window over a scripted port (the menu item, spur
// avoidance's tick, the port already taken). Also the [REMOTE] settings.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTcpServer>
#include <QTest>
#include <QPushButton>
#include <QToolButton>

#include <fstream>
#include <map>
#include <random>

#include "common/Clock.h"
#include "common/NumberText.h"
#include "common/Version.h"
#include "control/Generator.h"
#include "control/SweepRunner.h"
#include "link/PortMap.h"
#include "link/QtSerialPortAdapter.h"
#include "remote/RemoteConfig.h"
#include "remote/ScpiServer.h"
#include "remote/TunerTarget.h"
#include "remote/Vxi11Server.h"
#include "tests/fakes/FakeSweepTimer.h"
#include "tests/fakes/ProgramGraph.h"
#include "tests/fakes/TempFolder.h"
#include "tests/remote/FakeRpcbind.h"
#include "tests/remote/FakeTuningTarget.h"
#include "tests/remote/TcpClient.h"
#include "tests/ui/UiRig.h"
#include "tools/instrument-sim/InstrumentSim.h"
#include "ui/MaskedEdit.h"
#include "ui/ModalWatch.h"
#include "ui/SpinButton.h"

namespace kestrane::test {
namespace {

const RemoteEndpoint kAnyLoopbackPort{QHostAddress(QHostAddress::LocalHost), 0};

std::string Version() {
    return PlainText(kVersionMajor) + "." + PlainText(kVersionMinor) + "." + PlainText(kVersionRevision);
}

// The nine digits as the window shows them: "100,000,000".
std::string Digits(const frmMain& window) {
    std::string text;
    for (int k = 8; k >= 0; --k) {
        text += Caption(window, QStringLiteral("lblManualFrequencyDigit(%1)").arg(k)).toStdString();
        if (k == 6 || k == 3) text += ',';
    }
    return text;
}

// The simulated instrument on a pseudo-terminal behind port 1, a folder for the log and
// message boxes that record.
struct SimulatorLine : SimulatedLine {
    SimulatorLine() {
        std::string error;
        started = simulator.Start(&error);
        EXPECT_TRUE(started) << error;
        device = simulator.SlavePath();
    }
    TempFolder folder;
    sim::InstrumentSim simulator;
    bool started = false;
    FakeDialogs dialogs;
};

// The program's whole stack over the simulated instrument, found at COM1 address 0,
// started at 150 MHz with spur avoidance on (PLL 1 at 740 MHz), the window's poll
// stopped so that only remote commands send, and the server listening.
struct SimulatorRig : SimulatorLine, ProgramWindows {
    SimulatorRig() : ProgramWindows(port, clock, dialogs) {
        Open_Log(folder.Path());
        EXPECT_EQ(Find_Instrument(), 1);
        hardware.Apply_Startup_Settings({150'000'000, 0.0f, 0.0f});
        window = MakeMain();
        window->lock_timer()->stop();
        server = std::make_unique<ScpiServer>(target, tuner.Queue(), dialogs, kAnyLoopbackPort);
        EXPECT_TRUE(server->Start());
        simulator.ClearRecord();
    }
    ~SimulatorRig() {
        server.reset();
        simulator.Stop();
        log.Close_Log_File();
    }

    std::vector<std::string> Packets() const {
        std::vector<std::string> hex;
        for (const sim::SimPacket& packet : simulator.Packets()) hex.push_back(sim::HexText(packet.bytes.data(), 7));
        return hex;
    }
    // The 'L' packet of a level at a frequency, as Set_Level computes it.
    std::string LevelPacket(float level, std::int32_t frequency) const {
        Tx_Packet packet;
        SerialModule::Clear_Tx_Packet(packet);
        TavrelHardware::Fill_Level_Packet(packet, 0, TavrelHardware::Level_DAC_Count(level, frequency, settings));
        const std::uint8_t bytes[7] = {packet.Address, packet.Command[0], packet.Command[1], packet.Data[0],
                                       packet.Data[1], packet.Data[2], packet.Data[3]};
        return sim::HexText(bytes, 7);
    }
    std::string LogText() const {
        std::ifstream file(folder.Path() / "Tavrel.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    TunerTarget target{tuner};
    std::unique_ptr<frmMain> window;
    std::unique_ptr<ScpiServer> server;
};

TEST(RemoteOverTheLine, ChangesPutExactlyTheHandMadePacketsOnTheLineAndShowInTheWindow) {
    SimulatorRig rig;
    ASSERT_TRUE(rig.started);
    TcpClient client(rig.server->Port());
    ASSERT_TRUE(client.Connected());

    // 100 MHz leaves the spur band: PLL 0, NCO, PLL 1 back to 750 MHz, then the level.
    EXPECT_EQ(client.Ask("FREQ 100 MHZ;*OPC?"), "1");
    ASSERT_TRUE(rig.simulator.WaitForPackets(4, 2.0));
    EXPECT_FALSE(rig.simulator.WaitForPackets(5, 0.1)) << "nothing after the level";
    EXPECT_EQ(rig.Packets(), (std::vector<std::string>{"00 50 00 00 00 65 24", "00 4E 43 44 7A E1 48",
                                                       "00 50 01 00 00 75 0C", rig.LevelPacket(0.0f, 100'000'000)}));
    EXPECT_EQ(Digits(*rig.window), "100,000,000");
    EXPECT_NEAR(rig.simulator.OutputFrequency().value_or(0), 100'000'000.0, 0.5);

    rig.simulator.ClearRecord();
    EXPECT_EQ(client.Ask("POW -7.5;*OPC?"), "1");
    ASSERT_TRUE(rig.simulator.WaitForPackets(1, 2.0));
    EXPECT_FALSE(rig.simulator.WaitForPackets(2, 0.1));
    EXPECT_EQ(rig.Packets(), std::vector<std::string>{rig.LevelPacket(-7.5f, 100'000'000)});
    EXPECT_EQ(Caption(*rig.window, "lblManualLevelDisplay").toStdString(),
              FormatNumber(-7.5f, "00.0", RegionalDecimalSeparator()));
    EXPECT_EQ(client.Ask("FREQ?;POW?"), "100000000;-7.5");

    // Refused values send nothing and change nothing.
    rig.simulator.ClearRecord();
    ASSERT_TRUE(client.Send("FREQ 300 MHZ\nPOW 17.1\nFREQ 1 MHZ, 2 MHZ\n"));
    EXPECT_EQ(client.Ask("SYST:ERR?"), "-222,\"Data out of range\"");
    EXPECT_EQ(client.Ask("SYST:ERR?"), "-222,\"Data out of range\"");
    EXPECT_EQ(client.Ask("SYST:ERR?"), "-108,\"Parameter not allowed\"");
    EXPECT_EQ(client.Ask("SYST:ERR?"), "0,\"No error\"");
    EXPECT_FALSE(rig.simulator.WaitForPackets(1, 0.2)) << rig.Packets().front();
    EXPECT_EQ(Digits(*rig.window), "100,000,000");
    EXPECT_EQ(client.Ask("FREQ?;POW?"), "100000000;-7.5");
}

TEST(RemoteOverTheLine, GarbageCrowdsAndDeafClientsLeaveTheServerAnswering) {
    SimulatorRig rig;
    ASSERT_TRUE(rig.started);
    const std::string logBefore = rig.LogText();
    const quint16 port = rig.server->Port();
    {
        // Random bytes (NUL, invalid UTF-8, stray line ends), then a line far over the
        // limit: errors only.
        TcpClient noisy(port);
        std::mt19937 random(8);
        std::uniform_int_distribution<int> byte(0, 255);
        std::string garbage(64 * 1024, '\0');
        for (char& c : garbage) c = static_cast<char>(byte(random));
        ASSERT_TRUE(noisy.Send(garbage));
        ASSERT_TRUE(noisy.Send("\n" + std::string(100 * 1024, 'F') + "\n"));
        const std::optional<std::string> error = noisy.Ask("SYST:ERR?");
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->rfind("0,", 0), 0u) << *error;

        // Up to four at once; a fifth is closed at once with nothing sent.
        std::vector<std::unique_ptr<TcpClient>> others;
        for (int i = 0; i < 3; ++i) others.push_back(std::make_unique<TcpClient>(port));
        TcpClient fifth(port);
        EXPECT_TRUE(fifth.Ended());
        EXPECT_EQ(fifth.Received(), "");
        for (auto& other : others) EXPECT_EQ(other->Ask("*OPC?"), "1");
        EXPECT_EQ(noisy.Ask("*OPC?"), "1");
    }
    for (int round = 0; round < 10; ++round) {
        // Four clients that have closed, whose closes the server has not taken in yet,
        // leave their slots to the next client.
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::vector<std::unique_ptr<TcpClient>> four;
        for (int i = 0; i < ScpiServer::kMaxConnections; ++i) four.push_back(std::make_unique<TcpClient>(port));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.server->Connection_Count() == ScpiServer::kMaxConnections; }));
        four.clear();
        TcpClient next(port);
        EXPECT_EQ(next.Ask("*OPC?"), "1");
    }
    {
        // Gone in the middle of a line, and gone right after a query.
        TcpClient early(port);
        ASSERT_TRUE(early.Send("FREQ 12"));
        TcpClient hasty(port);
        ASSERT_TRUE(hasty.Send("*IDN?\nSTAT:INST?\n"));
    }
    {
        // A client that never reads its replies is closed once they pile up.
        TcpClient deaf(port, 4096);
        std::string queries;
        for (int i = 0; i < 600; ++i) queries += "FREQ?;";
        queries.back() = '\n';
        bool closed = false;
        for (int i = 0; i < 20'000 && !closed; ++i) closed = !deaf.Send(queries, 1000);
        EXPECT_TRUE(closed);
    }

    TcpClient fresh(port);
    EXPECT_EQ(fresh.Ask("*IDN?"), "Morvane,Kestrane,1:0," + Version() + "/1.2");
    EXPECT_EQ(fresh.Ask("FREQ?"), "150000000");
    EXPECT_EQ(rig.LogText(), logBefore) << "remote control writes nothing to the event log";
}

// Twenty status queries in one go to an instrument that has gone silent: one exchange
// waits for it, the others take its failure, each says so, and another client is served.
TEST(RemoteOverTheLine, ASilentInstrumentIsWaitedForOnceNotOncePerQuery) {
    SimulatorRig rig;
    ASSERT_TRUE(rig.started);
    TcpClient asking(rig.server->Port()), other(rig.server->Port());
    ASSERT_TRUE(other.Ask("*IDN?").has_value());  // the firmware version is asked once, now
    sim::SimOptions options = rig.simulator.Options();
    options.silent = true;
    rig.simulator.SetOptions(options);
    rig.simulator.ClearRecord();

    std::string queries;
    for (int i = 0; i < 20; ++i) queries += "STAT:INST?\n";
    ASSERT_TRUE(asking.Send(queries));
    EXPECT_EQ(other.Ask("*IDN?"), "Morvane,Kestrane,1:0," + Version() + "/1.2");
    for (int i = 0; i < 20; ++i) EXPECT_EQ(asking.Line(), "0,0,0") << i;
    // Twenty errors in a queue of sixteen: the sixteenth marks the overflow.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(asking.Ask("SYST:ERR?"), "-240,\"Hardware error;instrument not answering\"") << i;
    EXPECT_EQ(asking.Ask("SYST:ERR?"), "-350,\"Queue overflow\"");
    EXPECT_EQ(asking.Ask("SYST:ERR?"), "0,\"No error\"");
    EXPECT_EQ(other.Ask("SYST:ERR?"), "0,\"No error\"");
    EXPECT_EQ(rig.Packets(), std::vector<std::string>{"00 53 20 00 00 00 00"}) << "one status exchange";
}

// The instrument unplugged during a change: that change and each one after it say that
// they did not go out, and are kept as the window shows them.
TEST(RemoteOverTheLine, ChangesThatCannotGoOutWhileUnpluggedSaySo) {
    SimulatorRig rig;
    ASSERT_TRUE(rig.started);
    TcpClient client(rig.server->Port());
    sim::SimOptions options = rig.simulator.Options();
    options.hangupAfter = 1;
    rig.simulator.SetOptions(options);
    // Unplugged right after a status query; the program learns it at its next packet.
    ASSERT_TRUE(client.Ask("STAT:INST?").has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.simulator.HungUp(); }, 5000));
    ASSERT_EQ(client.Ask("*CLS;*OPC?"), "1");

    EXPECT_EQ(client.Ask("FREQ 120 MHZ;*OPC?"), "1");
    EXPECT_EQ(client.Ask("POW -5;FREQ:SPUR OFF;*OPC?"), "1");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(client.Ask("SYST:ERR?"), "-240,\"Hardware error;instrument disconnected\"") << i;
    EXPECT_EQ(client.Ask("SYST:ERR?"), "0,\"No error\"");
    EXPECT_EQ(client.Ask("FREQ?;POW?"), "120000000;-5.0");
    EXPECT_EQ(Digits(*rig.window), "120,000,000");
}

TEST(RemoteServer, LinesWaitWhileAChangeIsBeingAppliedAndRunRightAfterIt) {
    FakeTuningTarget target;
    ChangeQueue queue;
    FakeDialogs dialogs;
    ScpiServer server(target, queue, dialogs, kAnyLoopbackPort);
    ASSERT_TRUE(server.Start());
    TcpClient client(server.Port());
    // A change by hand whose display procedure processes window events for a while: the
    // line is read in those events and must not run inside the change.
    std::optional<std::string> replyDuringChange;
    std::vector<std::string> callsDuringChange{"not run"};
    queue.Submit(Client::Hand, [&] {
        EXPECT_TRUE(client.Send("FREQ 5 MHZ;*OPC?\n"));
        replyDuringChange = client.Line(300);
        callsDuringChange = target.calls;
    });
    EXPECT_EQ(replyDuringChange, std::nullopt);
    EXPECT_TRUE(callsDuringChange.empty());
    // The line ran as soon as the change ended, with no timer in between.
    EXPECT_EQ(target.calls, std::vector<std::string>{"freq 5000000"});
    EXPECT_EQ(client.Line(), "1");
}

TEST(RemoteServer, AFloodOfLinesLeavesTheWindowItsTurns) {
    FakeTuningTarget target;
    FakeDialogs dialogs;
    ChangeQueue queue;
    ScpiServer server(target, queue, dialogs, kAnyLoopbackPort);
    ASSERT_TRUE(server.Start());
    // A timer that stands for the window's own events; each change notes how many of
    // its turns have passed.
    int turns = 0;
    QTimer window;
    QObject::connect(&window, &QTimer::timeout, [&turns] { ++turns; });
    window.start(0);
    std::vector<int> turnAtChange;
    target.onChange = [&] { turnAtChange.push_back(turns); };

    TcpClient client(server.Port());
    constexpr int kLines = 800;
    std::string flood;
    for (int i = 0; i < kLines; ++i) flood += "FREQ " + std::to_string(1'000'000 + i) + "\n";
    flood += "*OPC?\n";
    ASSERT_TRUE(client.Send(flood));
    EXPECT_EQ(client.Line(), "1");
    ASSERT_EQ(turnAtChange.size(), static_cast<std::size_t>(kLines));
    // The window had a turn between any two remote changes.
    const std::size_t distinctTurns =
        std::unique(turnAtChange.begin(), turnAtChange.end()) - turnAtChange.begin();
    EXPECT_EQ(distinctTurns, static_cast<std::size_t>(kLines));
}

// ---- The main window over a scripted port ----

TEST(RemoteMenu, TheItemStartsAndStopsTheServerAndAPortTakenIsExplained) {
    UiRig rig;
    std::unique_ptr<frmMain> window = rig.MakeMain();
    window->lock_timer()->stop();
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    const quint16 taken = occupant.serverPort();

    TunerTarget target(rig.tuner);
    ScpiServer server(target, rig.tuner.Queue(), rig.dialogs, {QHostAddress(QHostAddress::LocalHost), taken});
    window->Set_Remote_Switch([&server](bool on) {
        if (on) return server.Start();
        server.Stop();
        return false;
    });
    QAction* item = Find<QAction>(*window, "mnuRemote");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(), "&Remote Control");
    QList<QAction*> mode = Find<QMenu>(*window, "mnuMode")->actions();
    ASSERT_EQ(mode.size(), 3);
    EXPECT_EQ(mode[2], item) << "after the existing items";
    EXPECT_FALSE(item->isChecked());

    item->trigger();
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(server.Is_Listening());
    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    const std::string& text = rig.dialogs.shown[0].text;
    EXPECT_NE(text.find("127.0.0.1 port " + std::to_string(taken) + ": "), std::string::npos) << text;
    EXPECT_NE(text.find("in use"), std::string::npos) << text;

    occupant.close();
    item->trigger();
    EXPECT_TRUE(item->isChecked());
    ASSERT_TRUE(server.Is_Listening());
    TcpClient client(taken);

    // Spur avoidance moves the menu's tick; nothing is sent.
    std::size_t sent = rig.port.packets.size();
    EXPECT_EQ(client.Ask("FREQ:SPUR OFF;SPUR?"), "0");
    EXPECT_FALSE(Find<QAction>(*window, "mnuSpurAvoidance")->isChecked());
    EXPECT_EQ(rig.settings.Spur_Avoidance(), kFalse);
    EXPECT_EQ(client.Ask("FREQ:SPUR ON;SPUR?"), "1");
    EXPECT_TRUE(Find<QAction>(*window, "mnuSpurAvoidance")->isChecked());
    EXPECT_EQ(rig.Letters(sent), "");

    // Status is a fresh exchange every time; the firmware version is asked once.
    rig.statusReply = Bytes{0x53, 0x01, 0x00};
    EXPECT_EQ(client.Ask("STAT:INST?;STAT:LOCK?;STAT:LEV?"), "1,0,0;1,0;0");
    EXPECT_EQ(rig.Letters(sent), "SSS");
    EXPECT_EQ(client.Ask("*IDN?"), "Morvane,Kestrane,3:0," + Version() + "/1.2");
    EXPECT_EQ(client.Ask("*IDN?"), "Morvane,Kestrane,3:0," + Version() + "/1.2");
    EXPECT_EQ(rig.Letters(sent), "SSSV");

    item->trigger();
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(server.Is_Listening());
    EXPECT_TRUE(client.Ended());
    EXPECT_EQ(rig.dialogs.shown.size(), 1u);
}

TEST(RemoteLockout, TheWindowsControlsAreLockedWhileAClientHoldsThemAndNothingMoves) {
    UiRig rig;
    std::unique_ptr<frmMain> window = rig.MakeMain();
    window->lock_timer()->stop();
    window->show();
    TunerTarget target(rig.tuner);
    ScpiServer server(target, rig.tuner.Queue(), rig.dialogs, kAnyLoopbackPort);
    ASSERT_TRUE(server.Start());
    std::map<const QWidget*, QRect> before;
    for (const QWidget* child : window->findChildren<QWidget*>()) before[child] = child->geometry();
    QLabel* mark = Find<QLabel>(*window, "lblRemote");
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->text(), "Remote");
    EXPECT_FALSE(mark->isVisible());
    auto* spin = Find<SpinButton>(*window, "spnManualDigit(6)");
    const std::int32_t start = rig.settings.Get_Frequency();

    auto client = std::make_unique<TcpClient>(server.Port());
    EXPECT_EQ(client->Ask("SYST:RWL;*OPC?"), "1");
    EXPECT_TRUE(mark->isVisible());
    QTest::mouseClick(spin->UpButton(), Qt::LeftButton);
    window->Open_Frequency_Entry();
    EXPECT_FALSE(Find<QWidget>(*window, "txtFrequencyEntry")->isVisible());
    EXPECT_FALSE(Find<QAction>(*window, "mnuCalibrate")->isEnabled());
    EXPECT_EQ(rig.settings.Get_Frequency(), start) << "a click while locked changes nothing";
    // Remote changes go on, and nothing in the window has moved.
    EXPECT_EQ(client->Ask("FREQ 100 MHZ;*OPC?"), "1");
    EXPECT_EQ(rig.settings.Get_Frequency(), 100'000'000);
    for (const auto& [child, geometry] : before) EXPECT_EQ(child->geometry(), geometry) << child->objectName().toStdString();

    // SYST:LOC gives the controls back; so does the holder leaving.
    EXPECT_EQ(client->Ask("SYST:LOC;*OPC?"), "1");
    EXPECT_FALSE(mark->isVisible());
    QTest::mouseClick(spin->UpButton(), Qt::LeftButton);
    EXPECT_EQ(rig.settings.Get_Frequency(), 101'000'000);
    EXPECT_EQ(client->Ask("SYST:RWL;*OPC?"), "1");
    EXPECT_TRUE(mark->isVisible());
    client.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !mark->isVisible(); }, 3000));
    EXPECT_TRUE(spin->isEnabled());
}

// A click that comes while remote commands are pending is applied after the remote
// command that runs when it comes, before the next one, whether the commands are lines
// of their own or one line. The click on the level's spin button (one 'L' packet) is
// made as soon as the first remote packet has gone out.
TEST(RemoteTurns, AClickWaitsForOneRemoteCommandAtMost) {
    struct Row {
        const char* lines;
        int replies;
        const char* letters;  // what goes out, the click's 'L' among them
    };
    // A frequency change here sends the frequency's 'P' and 'N', then the level's 'L'.
    const Row rows[] = {
        {"STAT:INST?\nSTAT:INST?\nSTAT:INST?\n", 3, "S" "L" "SS"},
        {"STAT:INST?;STAT:LOCK?;STAT:LEV?\n", 1, "S" "L" "SS"},
        {"FREQ 101 MHZ;FREQ 102 MHZ;FREQ 103 MHZ;*OPC?\n", 1, "PNL" "L" "PNLPNL"},
        {"FREQ 101 MHZ\nFREQ 102 MHZ\nFREQ 103 MHZ\n*OPC?\n", 1, "PNL" "L" "PNLPNL"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lines);
        UiRig rig;
        std::unique_ptr<frmMain> window = rig.MakeMain();
        window->lock_timer()->stop();
        window->show();
        TunerTarget target(rig.tuner);
        ScpiServer server(target, rig.tuner.Queue(), rig.dialogs, kAnyLoopbackPort);
        ASSERT_TRUE(server.Start());
        TcpClient client(server.Port());
        ASSERT_EQ(client.Ask("FREQ 100 MHZ;*OPC?"), "1");
        auto* spin = Find<SpinButton>(*window, "spnLevelDigit(1)");
        const std::size_t mark = rig.port.packets.size();
        bool clicked = false;
        const auto instrument = rig.port.responder;
        rig.port.responder = [&](int port, const Bytes& packet) {
            if (!clicked) {
                clicked = true;
                QTimer::singleShot(0, spin, [spin] { QTest::mouseClick(spin->UpButton(), Qt::LeftButton); });
            }
            return instrument(port, packet);
        };
        ASSERT_TRUE(client.Send(row.lines));
        for (int i = 0; i < row.replies; ++i) EXPECT_TRUE(client.Line().has_value()) << i;
        EXPECT_EQ(rig.Letters(mark), row.letters);
        EXPECT_FLOAT_EQ(rig.settings.Get_Level(), 1.0f) << "the click was applied";
        rig.port.responder = instrument;
    }
}

// The calibration dialog is modal for the hand and has taken its snapshot of the
// correction: a remote change sent while it is open waits, goes out after the dialog's
// own re-programming, and *OPC? is answered then.
TEST(RemoteTurns, ALineSentWhileTheCalibrationDialogIsOpenRunsAfterItsReprogramming) {
    UiRig rig;
    std::unique_ptr<frmMain> window = rig.MakeMain();
    window->lock_timer()->stop();
    ModalWatch watch(rig.tuner.Queue());
    TunerTarget target(rig.tuner);
    ScpiServer server(target, rig.tuner.Queue(), rig.dialogs, kAnyLoopbackPort);
    ASSERT_TRUE(server.Start());
    TcpClient client(server.Port());
    ASSERT_EQ(client.Ask("FREQ 100 MHZ;*OPC?"), "1");
    const std::size_t mark = rig.port.packets.size();

    std::optional<std::string> replyWhileOpen{"not asked"};
    std::size_t sentWhileOpen = 99;
    WhenModal([&](QDialog& dialog) {
        auto& calibration = static_cast<frmCalibration&>(dialog);
        ASSERT_TRUE(client.Send("FREQ 120 MHZ;*OPC?\n"));
        replyWhileOpen = client.Line(300);
        sentWhileOpen = rig.port.packets.size() - mark;
        calibration.medFreqError()->SetText(QString::fromStdString(Regional("0.01")));
        calibration.cmdOK()->click();
    });
    Find<QAction>(*window, "mnuCalibrate")->trigger();
    EXPECT_EQ(replyWhileOpen, std::nullopt);
    EXPECT_EQ(sentWhileOpen, 0u);
    EXPECT_EQ(client.Line(), "1");
    EXPECT_EQ(client.Ask("FREQ?"), "120000000");

    // The same steps made directly on a twin: the re-programming under the new
    // correction, then the remote change.
    UiRig twin;
    std::unique_ptr<frmMain> twinWindow = twin.MakeMain();
    twinWindow->lock_timer()->stop();
    twin.tuner.Apply_Frequency(100'000'000);
    const std::size_t twinMark = twin.port.packets.size();
    twin.settings.Set_Frequency_Error(0.01f);
    twin.tuner.Reprogram();
    const std::size_t reprogrammed = twin.port.packets.size() - twinMark;
    twin.tuner.Apply_Frequency(120'000'000);
    ASSERT_GT(reprogrammed, 0u);
    ASSERT_GT(twin.port.packets.size() - twinMark, reprogrammed);
    EXPECT_EQ(rig.PacketsSince(mark), twin.PacketsSince(twinMark));
}

// A VXI-11 client of one link over the program's own RPC coding, on this thread: every
// wait runs the event loop, so the server answers meanwhile.
class Vxi11Link {
public:
    explicit Vxi11Link(quint16 port) : tcp_(port) {
        rpc::XdrWriter a;
        a.I32(1);
        a.Bool(false);
        a.U32(0);
        a.Opaque("inst0");
        if (!Send(vxi11::kCreateLink, a)) return;
        const std::string results = Results().value_or("");
        rpc::XdrReader in(results);
        std::int32_t error = -1;
        ok_ = in.I32(error) && error == 0 && in.I32(link_);
    }
    bool Ok() const { return ok_; }

    // Sends a device_write of `text` (with END unless told otherwise); its reply is not
    // waited for. The io_timeout is long unless a test times it.
    bool Send_Write(std::string_view text, std::uint32_t ioTimeout_ms = 60'000, bool end = true) {
        rpc::XdrWriter a;
        a.I32(link_);
        a.U32(ioTimeout_ms);
        a.U32(0);
        a.I32(end ? vxi11::kEnd : 0);
        a.Opaque(text);
        return Send(vxi11::kDeviceWrite, a);
    }
    // Sends a call of the link's generic arguments (device_local, device_trigger...).
    bool Send_Generic(std::uint32_t procedure, std::uint32_t ioTimeout_ms) {
        rpc::XdrWriter a;
        a.I32(link_);
        a.I32(0);
        a.U32(0);
        a.U32(ioTimeout_ms);
        return Send(procedure, a);
    }
    // The error of the reply to the call sent last; none when it did not come in time.
    std::optional<std::int32_t> Error(int timeoutMs = 5000) {
        const std::optional<std::string> results = Results(timeoutMs);
        if (!results) return std::nullopt;
        rpc::XdrReader in(*results);
        std::int32_t error = 0;
        if (!in.I32(error)) return std::nullopt;
        return error;
    }
    std::optional<std::string> Read() {
        rpc::XdrWriter a;
        a.I32(link_);
        a.U32(1024);
        a.U32(1000);
        a.U32(0);
        a.I32(0);
        a.I32(0);
        if (!Send(vxi11::kDeviceRead, a)) return std::nullopt;
        const std::string results = Results().value_or("");
        rpc::XdrReader in(results);
        std::int32_t error = -1, reason = 0;
        std::string data;
        if (!in.I32(error) || error != 0 || !in.I32(reason) || !in.Opaque(data, 1024)) return std::nullopt;
        return data;
    }
    std::optional<std::uint32_t> Read_Stb() {
        rpc::XdrWriter a;
        a.I32(link_);
        a.I32(0);
        a.U32(0);
        a.U32(1000);
        if (!Send(vxi11::kDeviceReadStb, a)) return std::nullopt;
        const std::string results = Results().value_or("");
        rpc::XdrReader in(results);
        std::int32_t error = -1;
        std::uint32_t stb = 0;
        if (!in.I32(error) || error != 0 || !in.U32(stb)) return std::nullopt;
        return stb;
    }

private:
    bool Send(std::uint32_t procedure, const rpc::XdrWriter& arguments) {
        return tcp_.Send(rpc::Frame_Record(rpc::Call_Header(++xid_, vxi11::kCoreProgram, vxi11::kVersion, procedure) +
                                           arguments.Bytes()));
    }
    // The results of the reply to the call sent last (one fragment, as the server sends).
    std::optional<std::string> Results(int timeoutMs = 5000) {
        const std::optional<std::string> mark = tcp_.Bytes(4, timeoutMs);
        if (!mark) return std::nullopt;
        rpc::XdrReader header(*mark);
        std::uint32_t length = 0;
        header.U32(length);
        const std::optional<std::string> record = tcp_.Bytes(length & 0x7FFFFFFFu, timeoutMs);
        if (!record) return std::nullopt;
        rpc::XdrReader in(*record);
        if (!rpc::Read_Success_Reply(in, xid_)) return std::nullopt;
        return record->substr(record->size() - in.Remaining());
    }

    TcpClient tcp_;
    bool ok_ = false;
    std::int32_t link_ = 0;
    std::uint32_t xid_ = 0;
};

// The VXI-11 server over a fake target, registered with a stand-in for rpcbind.
struct Vxi11Rig {
    Vxi11Rig() {
        EXPECT_TRUE(rpcbind.Listening());
        std::string problem;
        started = vxi11.Start(problem);
        EXPECT_TRUE(started) << problem;
    }
    FakeTuningTarget target;
    ChangeQueue queue;
    FakeDialogs dialogs;
    ScpiServer server{target, queue, dialogs, kAnyLoopbackPort};
    TempFolder folder;
    std::string socketPath = (folder.Path() / "rpcbind.sock").string();
    FakeRpcbind rpcbind{socketPath};
    Vxi11Server vxi11{server.Commands(), queue, QHostAddress(QHostAddress::LocalHost), socketPath};
    bool started = false;
};

TEST(RemoteVxi11, AWriteWaitsForTheChangeBeforeItAndForAHoldWhileSerialPollsAreAnswered) {
    Vxi11Rig rig;
    ASSERT_TRUE(rig.started);
    Vxi11Link writer(rig.vxi11.Core_Port()), poller(rig.vxi11.Core_Port());
    ASSERT_TRUE(writer.Ok() && poller.Ok());
    // A change by hand whose display procedure processes window events for a while: the
    // write is read in those events and must not run inside the change.
    std::optional<std::int32_t> replyDuringChange{-1};
    std::optional<std::uint32_t> stbDuringChange;
    std::vector<std::string> callsDuringChange{"not run"};
    rig.queue.Submit(Client::Hand, [&] {
        EXPECT_TRUE(writer.Send_Write("FREQ 5 MHZ;*OPC?\n"));
        replyDuringChange = writer.Error(300);
        stbDuringChange = poller.Read_Stb();
        callsDuringChange = rig.target.calls;
    });
    EXPECT_EQ(replyDuringChange, std::nullopt);
    EXPECT_EQ(stbDuringChange, 0u) << "a serial poll of another link waits for nothing";
    EXPECT_TRUE(callsDuringChange.empty());
    // It ran as soon as the change ended, with no timer in between, and was answered then.
    EXPECT_EQ(rig.target.calls, std::vector<std::string>{"freq 5000000"});
    EXPECT_EQ(writer.Error(), 0);
    EXPECT_EQ(writer.Read(), "1\n");

    // Remote control held (a modal dialog is open): the write waits for the release.
    rig.queue.Hold(Client::Remote, true);
    EXPECT_TRUE(writer.Send_Write("FREQ 6 MHZ"));
    EXPECT_EQ(writer.Error(300), std::nullopt);
    EXPECT_EQ(poller.Read_Stb(), 0u);
    EXPECT_EQ(rig.target.calls.size(), 1u);
    rig.queue.Hold(Client::Remote, false);
    EXPECT_EQ(rig.target.calls.back(), "freq 6000000");
    EXPECT_EQ(writer.Error(), 0);
}

// A call whose work has not begun when its io_timeout runs out is answered with an I/O
// timeout and never runs; work that has begun runs to its end and is answered as usual.
TEST(RemoteVxi11, ACallWhoseWorkHasNotBegunWithinItsIoTimeoutTimesOutAndNeverRuns) {
    enum class Hold { None, Before, AfterFirstChange };
    struct Row {
        const char* what;
        const char* before;  // written (with END) and answered first, not held
        const char* partial;  // written without END and answered first
        Hold hold;
        std::uint32_t procedure;
        const char* data;  // for a write
        std::uint32_t ioTimeout_ms;
        std::int32_t error;
        const char* after;  // written once released
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {"a write held past its io_timeout: nothing of it runs after the release, a line begun before it stays",
         "", "FREQ 1", Hold::Before, vxi11::kDeviceWrite, "2 MHZ", 100, vxi11::kIoTimeout, "5 MHZ", {"freq 15000000"}},
        {"a write of an io_timeout of 0 waits for nothing", "", "", Hold::Before, vxi11::kDeviceWrite, "FREQ 2 MHZ", 0,
         vxi11::kIoTimeout, "", {}},
        {"a write of an io_timeout of 0 that waits for nothing runs", "", "", Hold::None, vxi11::kDeviceWrite,
         "FREQ 3 MHZ", 0, 0, "", {"freq 3000000"}},
        {"a write held for less than its io_timeout runs when released", "", "", Hold::Before, vxi11::kDeviceWrite,
         "FREQ 7 MHZ", 60'000, 0, "", {"freq 7000000"}},
        {"device_local held past its io_timeout keeps the lockout", "SYST:RWL", "", Hold::Before,
         vxi11::kDeviceLocal, "", 100, vxi11::kIoTimeout, "", {"lockout 1"}},
        {"a write whose first command ran is not cut when its io_timeout runs out", "", "", Hold::AfterFirstChange,
         vxi11::kDeviceWrite, "FREQ 5 MHZ\nFREQ 6 MHZ\n", 100, 0, "", {"freq 5000000", "freq 6000000"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Vxi11Rig rig;
        ASSERT_TRUE(rig.started);
        Vxi11Link link(rig.vxi11.Core_Port());
        ASSERT_TRUE(link.Ok());
        if (*row.before) {
            ASSERT_TRUE(link.Send_Write(row.before));
            ASSERT_EQ(link.Error(), 0);
        }
        if (*row.partial) {
            ASSERT_TRUE(link.Send_Write(row.partial, 60'000, false));
            ASSERT_EQ(link.Error(), 0);
        }
        if (row.hold == Hold::Before) rig.queue.Hold(Client::Remote, true);
        if (row.hold == Hold::AfterFirstChange) {
            // Held, as by a modal window, once the first command has changed the frequency.
            rig.target.onChange = [&rig] {
                rig.target.onChange = nullptr;
                rig.queue.Hold(Client::Remote, true);
            };
        }
        ASSERT_TRUE(row.procedure == vxi11::kDeviceWrite ? link.Send_Write(row.data, row.ioTimeout_ms)
                                                         : link.Send_Generic(row.procedure, row.ioTimeout_ms));
        std::optional<std::int32_t> error;
        if (row.hold == Hold::None) {
            error = link.Error();
        } else if (row.error == 0) {
            // Past the io_timeout of one that has begun, or long enough for the server to
            // have taken a held one; no answer while held either way.
            EXPECT_EQ(link.Error(400), std::nullopt);
            rig.queue.Hold(Client::Remote, false);
            error = link.Error();
        } else {
            error = link.Error();
            rig.queue.Hold(Client::Remote, false);
        }
        EXPECT_EQ(error, row.error);
        if (*row.after) {
            ASSERT_TRUE(link.Send_Write(row.after));
            EXPECT_EQ(link.Error(), 0);
        }
        // The link still answers, after anything of the call that could still have run.
        ASSERT_TRUE(link.Send_Write("SYST:VERS?"));
        EXPECT_EQ(link.Error(), 0);
        EXPECT_EQ(link.Read(), "1999.0\n");
        std::vector<std::string> calls;
        for (const std::string& call : rig.target.calls)
            if (call != "status" && call != "firmware") calls.push_back(call);
        EXPECT_EQ(calls, row.calls);
    }
}

// The VXI-11 server over the control core on a fake line, with sweeps whose points the
// test steps.
struct Vxi11SweepRig : FakePlatform, ProgramGraph {
    Vxi11SweepRig() : ProgramGraph(port, clock, dialogs) {
        link.Open_Port(1, kLineSettings);
        tuner.Set_Change_Observer([this] { runner.Change_Coming(); });
        std::string problem;
        started = vxi11.Start(problem);
        EXPECT_TRUE(started) << problem;
    }
    void RunOut() {
        for (int limit = 100'000; runner.Running() && timer.Pending() && limit > 0; --limit) timer.Fire();
    }
    FakeSweepTimer timer{clock};
    SweepRunner runner{tuner, clock, timer, 19200};
    generator::GeneratorSettings stored;
    Generator generator{tuner, runner, stored};
    TunerTarget target{tuner, &generator};
    ScpiServer server{target, tuner.Queue(), dialogs, kAnyLoopbackPort, nullptr, &generator};
    TempFolder folder;
    std::string socketPath = (folder.Path() / "rpcbind.sock").string();
    FakeRpcbind rpcbind{socketPath};
    Vxi11Server vxi11{server.Commands(), tuner.Queue(), QHostAddress(QHostAddress::LocalHost), socketPath};
    bool started = false;
};

// A write whose line waits for a single sweep's end (*OPC?) is answered when the sweep
// ends within its io_timeout; past it, the write times out there, with no reply left to
// read, and the rest of its line never runs, while the sweep itself goes on.
TEST(RemoteVxi11, AWriteWaitingForASweepsEndTimesOutThereAndItsRestNeverRuns) {
    struct Row {
        const char* what;
        std::uint32_t ioTimeout_ms;
        std::int32_t error;
        std::optional<std::string> reply;  // what a read gets then
        std::int32_t frequency;            // once the sweep has ended
    };
    const Row rows[] = {
        {"the sweep ends within the io_timeout", 60'000, 0, "1\n", 50'000'000},
        {"the io_timeout runs out first", 100, vxi11::kIoTimeout, std::nullopt, 3'000'000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Vxi11SweepRig rig;
        ASSERT_TRUE(rig.started);
        Vxi11Link link(rig.vxi11.Core_Port());
        ASSERT_TRUE(link.Ok());
        ASSERT_TRUE(link.Send_Write("FREQ:MODE SWE;:FREQ:STAR 1MHZ;STOP 3MHZ;:SWE:POIN 3;DWEL 20 MS"));
        ASSERT_EQ(link.Error(), 0);
        ASSERT_TRUE(link.Send_Write("INIT;*OPC?;:FREQ 50 MHZ", row.ioTimeout_ms));
        std::optional<std::int32_t> error;
        if (row.error == 0) {
            ASSERT_TRUE(QTest::qWaitFor([&rig] { return rig.runner.Running(); }, 5000));
            EXPECT_EQ(link.Error(300), std::nullopt) << "answered before the sweep's end";
            rig.RunOut();
            error = link.Error();
        } else {
            error = link.Error();
            EXPECT_TRUE(rig.runner.Running());
            rig.RunOut();
        }
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(link.Read(), row.reply);
        // The link goes on; anything left of the line would have run before this.
        ASSERT_TRUE(link.Send_Write("SYST:VERS?"));
        EXPECT_EQ(link.Error(), 0);
        EXPECT_EQ(link.Read(), "1999.0\n");
        EXPECT_FALSE(rig.runner.Running());
        EXPECT_EQ(rig.tuner.Frequency_Hz(), row.frequency);
    }
}

TEST(RemoteVxi11, AWriteOfManyLinesLeavesTheWindowItsTurns) {
    Vxi11Rig rig;
    ASSERT_TRUE(rig.started);
    int turns = 0;
    QTimer window;
    QObject::connect(&window, &QTimer::timeout, [&turns] { ++turns; });
    window.start(0);
    std::vector<int> turnAtChange;
    rig.target.onChange = [&] { turnAtChange.push_back(turns); };

    Vxi11Link link(rig.vxi11.Core_Port());
    ASSERT_TRUE(link.Ok());
    constexpr int kLines = 800;
    std::string lines;
    for (int i = 0; i < kLines; ++i) lines += "FREQ " + std::to_string(1'000'000 + i) + "\n";
    lines += "*OPC?\n";
    ASSERT_TRUE(link.Send_Write(lines));
    EXPECT_EQ(link.Error(), 0);
    EXPECT_EQ(link.Read(), "1\n");
    ASSERT_EQ(turnAtChange.size(), static_cast<std::size_t>(kLines));
    // The window had a turn between any two remote changes.
    const std::size_t distinctTurns = std::unique(turnAtChange.begin(), turnAtChange.end()) - turnAtChange.begin();
    EXPECT_EQ(distinctTurns, static_cast<std::size_t>(kLines));
}

// As over the socket: a click that comes while a VXI-11 write's commands run is applied
// after the command that runs when it comes, before the next one.
TEST(RemoteVxi11, AClickWaitsForOneRemoteCommandAtMost) {
    struct Row {
        const char* lines;    // one device_write
        const char* letters;  // what goes out, the click's 'L' among them
    };
    const Row rows[] = {
        {"STAT:INST?\nSTAT:INST?\nSTAT:INST?\n", "S" "L" "SS"},
        {"STAT:INST?;STAT:LOCK?;STAT:LEV?\n", "S" "L" "SS"},
        {"FREQ 101 MHZ;FREQ 102 MHZ;FREQ 103 MHZ;*OPC?\n", "PNL" "L" "PNLPNL"},
        {"FREQ 101 MHZ\nFREQ 102 MHZ\nFREQ 103 MHZ\n*OPC?\n", "PNL" "L" "PNLPNL"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lines);
        UiRig rig;
        std::unique_ptr<frmMain> window = rig.MakeMain();
        window->lock_timer()->stop();
        window->show();
        TunerTarget target(rig.tuner);
        ScpiServer server(target, rig.tuner.Queue(), rig.dialogs, kAnyLoopbackPort);
        TempFolder folder;
        const std::string socketPath = (folder.Path() / "rpcbind.sock").string();
        FakeRpcbind rpcbind(socketPath);
        Vxi11Server vxi11(server.Commands(), rig.tuner.Queue(), QHostAddress(QHostAddress::LocalHost), socketPath);
        std::string problem;
        ASSERT_TRUE(vxi11.Start(problem)) << problem;
        Vxi11Link link(vxi11.Core_Port());
        ASSERT_TRUE(link.Ok());
        ASSERT_TRUE(link.Send_Write("FREQ 100 MHZ"));
        ASSERT_EQ(link.Error(), 0);
        auto* spin = Find<SpinButton>(*window, "spnLevelDigit(1)");
        const std::size_t mark = rig.port.packets.size();
        bool clicked = false;
        const auto instrument = rig.port.responder;
        rig.port.responder = [&](int port, const Bytes& packet) {
            if (!clicked) {
                clicked = true;
                QTimer::singleShot(0, spin, [spin] { QTest::mouseClick(spin->UpButton(), Qt::LeftButton); });
            }
            return instrument(port, packet);
        };
        ASSERT_TRUE(link.Send_Write(row.lines));
        EXPECT_EQ(link.Error(), 0);
        EXPECT_EQ(rig.Letters(mark), row.letters);
        EXPECT_FLOAT_EQ(rig.settings.Get_Level(), 1.0f) << "the click was applied";
        rig.port.responder = instrument;
    }
}

TEST(RemoteVxi11, WithoutRpcbindItStaysOffSaysWhyAndTheSocketGoesOn) {
    FakeTuningTarget target;
    FakeDialogs dialogs;
    ChangeQueue queue;
    ScpiServer server(target, queue, dialogs, kAnyLoopbackPort);
    ASSERT_TRUE(server.Start());
    TempFolder folder;
    Vxi11Server vxi11(server.Commands(), queue, QHostAddress(QHostAddress::LocalHost),
                      (folder.Path() / "rpcbind.sock").string());
    std::string problem;
    EXPECT_FALSE(vxi11.Start(problem));
    EXPECT_NE(problem.find("rpcbind is not running"), std::string::npos) << problem;
    EXPECT_FALSE(vxi11.Is_Listening());
    TcpClient client(server.Port());
    EXPECT_EQ(client.Ask("SYST:VERS?"), "1999.0");
}

// ---- Settings ----

TEST(RemoteSettings, VxiElevenIsOnUnlessTheSectionSaysZero) {
    struct Row {
        std::optional<std::string> vxi11;
        bool on;
        bool enabled;
    };
    const Row rows[] = {
        {std::nullopt, true, true}, {"1", true, true}, {"0", false, true}, {"2", true, false}, {"", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.vxi11.value_or("-"));
        std::string problem;
        const RemoteConfig config = Read_Remote_Config(
            [&row](const std::string& key) -> std::optional<std::string> {
                if (key == "ENABLED") return "1";
                if (key == "VXI11") return row.vxi11;
                return std::nullopt;
            },
            problem);
        EXPECT_EQ(config.vxi11, row.on);
        EXPECT_EQ(config.enabled, row.enabled) << "a value that cannot be read leaves remote control off";
        EXPECT_EQ(problem.empty(), row.enabled) << problem;
    }
}

TEST(RemoteSettings, TheSectionSwitchesRemoteControlOnOnlyWhenEveryValueReads) {
    struct Row {
        std::optional<std::string> enabled, port, bind;
        bool on;
        quint16 expectedPort;
        const char* expectedAddress;
        bool complains;
    };
    const std::nullopt_t none = std::nullopt;
    const Row rows[] = {
        {none, none, none, false, 5025, "127.0.0.1", false},
        {"1", none, none, true, 5025, "127.0.0.1", false},
        {"0", "6000", none, false, 6000, "127.0.0.1", false},
        {"1", "6000", "0.0.0.0", true, 6000, "0.0.0.0", false},
        {"1", "65535", "::1", true, 65535, "::1", false},
        {"yes", none, none, false, 5025, "127.0.0.1", true},
        {"1", "0", none, false, 5025, "127.0.0.1", true},
        {"1", "65536", none, false, 5025, "127.0.0.1", true},
        {"1", "50x", none, false, 5025, "127.0.0.1", true},
        {"1", "", none, false, 5025, "127.0.0.1", true},
        {"1", "-1", none, false, 5025, "127.0.0.1", true},
        {"1", none, "localhost", false, 5025, "127.0.0.1", true},
        {"1", none, "999.1.1.1", false, 5025, "127.0.0.1", true},
        {"1", "6000", "", false, 6000, "127.0.0.1", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.enabled.value_or("-") << " " << row.port.value_or("-") << " "
                                        << row.bind.value_or("-"));
        std::string problem;
        const RemoteConfig config = Read_Remote_Config(
            [&row](const std::string& key) -> std::optional<std::string> {
                if (key == "ENABLED") return row.enabled;
                if (key == "PORT") return row.port;
                if (key == "BIND") return row.bind;
                return std::nullopt;
            },
            problem);
        EXPECT_EQ(config.enabled, row.on);
        EXPECT_EQ(config.endpoint.port, row.expectedPort);
        EXPECT_EQ(config.endpoint.address, QHostAddress(QString::fromLatin1(row.expectedAddress)));
        EXPECT_EQ(!problem.empty(), row.complains) << problem;
    }
}

}  // namespace
}  // namespace kestrane::test
