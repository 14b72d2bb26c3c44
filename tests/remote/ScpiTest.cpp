// The SCPI command language without a socket: command lines in, calls on a fake target,
// replies and errors out.
#include <gtest/gtest.h>

#include "common/NumberText.h"
#include "common/Version.h"
#include "remote/ScpiCommands.h"
#include "tests/remote/FakeTuningTarget.h"

namespace kestrane::test {
namespace {

using namespace std::string_literals;
using scpi::LineSplitter;

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : " | ") + part;
    return text;
}

struct Session {
    // Runs one line and returns the error codes it queued, oldest first.
    std::vector<int> Run(const std::string& line) {
        reply = session.Execute_Line(line);
        std::vector<int> codes;
        while (session.Errors().Size() > 0) codes.push_back(std::stoi(session.Errors().Pop()));
        return codes;
    }
    FakeTuningTarget target;
    scpi::ScpiCommands commands{target};
    scpi::ScpiSession session{commands};
    std::string reply;
};

TEST(Scpi, CommandLinesGiveTheirCallsRepliesAndErrors) {
    struct Row {
        std::string line;
        const char* calls;  // what reaches the target, in order
        std::string reply;
        std::vector<int> errors;
    };
    const std::string version =
        PlainText(kVersionMajor) + "." + PlainText(kVersionMinor) + "." + PlainText(kVersionRevision);
    const Row rows[] = {
        // Frequency: forms, case, units, rounding to the nearest hertz with ties to even.
        {"FREQ 100 MHZ", "freq 100000000", "", {}},
        {"freq 100mhz", "freq 100000000", "", {}},
        {":SOURce:FREQuency:CW 2.5e6", "freq 2500000", "", {}},
        {"sour:freq:cw 2500 KHZ", "freq 2500000", "", {}},
        {"FREQ 0.1 GHz", "freq 100000000", "", {}},
        {"FREQ +1.5E+8 HZ", "freq 150000000", "", {}},
        {"FREQ 123.4567895 MHZ", "freq 123456790", "", {}},
        {"FREQ 123456788.5", "freq 123456788", "", {}},
        {"FREQ 123456789.4999", "freq 123456789", "", {}},
        {"FREQ 999999.5", "freq 1000000", "", {}},
        {"FREQ 250000000.5", "freq 250000000", "", {}},
        {"FREQ MIN", "freq 1000000", "", {}},
        {"FREQ maximum", "freq 250000000", "", {}},
        {"FREQ UP", "freq 3000000", "", {}},
        {"FREQ:STEP 10 KHZ;FREQ DOWN", "freq 1990000", "", {}},
        {"FREQ:STEP 1MHZ;CW 100MHZ", "freq 100000000", "", {}},
        {"FREQ:STEP:INCR 250 HZ;FREQ:STEP?", "", "250\n", {}},
        // Out of range changes nothing.
        {"FREQ 999999.4", "", "", {-222}},
        {"FREQ 250000001", "", "", {-222}},
        {"FREQ 100 kHz", "", "", {-222}},
        {"FREQ -5 MHZ", "", "", {-222}},
        {"FREQ 1e400", "", "", {-222}},
        {"FREQ:STEP 2MHZ;FREQ DOWN", "", "", {-222}},
        {"FREQ:STEP 0", "", "", {-222}},
        // Frequency queries.
        {"FREQ?", "", "2000000\n", {}},
        {"SOURCE:FREQUENCY:CW? MIN", "", "1000000\n", {}},
        {"freq? max", "", "250000000\n", {}},
        // Level: kept in single precision; the limits are the single values.
        {"POW -7.5", "level -7.5", "", {}},
        {"SOUR:POW:LEV:IMM:AMPL -7.5 DBM", "level -7.5", "", {}},
        {"power:level 0.05dbm", "level 0.05", "", {}},
        {"POW 17", "level 17", "", {}},
        {"POW MIN", "level -20", "", {}},
        {"POW MAX;POW?", "level 17", "17.0\n", {}},
        {"POW 17.05", "", "", {-222}},
        {"POW -20.01", "", "", {-222}},
        {"POW -1e300", "", "", {-222}},
        {"POW?", "", "0.0\n", {}},
        {"POW? MIN;POW? MAX", "", "-20.0;17.0\n", {}},
        // Spur avoidance.
        {"FREQ:SPUR OFF", "spur 0", "", {}},
        {"SOUR:FREQ:SPUR:STAT 1", "spur 1", "", {}},
        {"FREQ:SPUR?", "", "1\n", {}},
        {"FREQ:SPUR 2", "", "", {-222}},
        {"FREQ:SPUR MAYBE", "", "", {-104}},
        // Status, each a fresh query.
        {"STAT:INST?", "status", "1,0,1\n", {}},
        {"STATus:LOCK?", "status", "1,0\n", {}},
        {"stat:lev?", "status", "1\n", {}},
        // Common commands.
        {"*IDN?", "firmware", "Morvane,Kestrane,3:0," + version + "/1.2\n", {}},
        {"*idn?", "firmware", "Morvane,Kestrane,3:0," + version + "/1.2\n", {}},
        {"*OPC?", "", "1\n", {}},
        {"FREQ 100MHZ;*OPC?", "freq 100000000", "1\n", {}},
        {"*RST;*WAI;*CLS", "", "", {}},
        {"SYST:ERR?", "", "0,\"No error\"\n", {}},
        {"SYSTem:ERRor:NEXT?", "", "0,\"No error\"\n", {}},
        // Several commands: replies joined, the first failure ends the line.
        {"FREQ?;POW?", "", "2000000;0.0\n", {}},
        {"FREQ 300 MHZ;POW -7", "", "", {-222}},
        {"POW -7;FREQ 300 MHZ;POW -8", "level -7", "", {-222}},
        {"FREQ?;FOO;POW?", "", "2000000\n", {-113}},
        {"", "", "", {}},
        {" ; ", "", "", {}},
        // Every error code.
        {"FREQ 1.2.3", "", "", {-102}},
        {"FR#Q 1", "", "", {-102}},
        {"FREQ:", "", "", {-102}},
        {"FREQ 1,", "", "", {-102}},
        {"FREQ \"100", "", "", {-102}},
        {"FREQ\x01", "", "", {-102}},
        {"FREQ\0 1"s, "", "", {-102}},
        {"\xff\xfe\xfd", "", "", {-102}},
        {"FREQ \"100\"", "", "", {-104}},
        {"FREQ ON", "", "", {-104}},
        {"FREQ #H10", "", "", {-104}},
        {"FREQ 1 MHZ, 2 MHZ", "", "", {-108}},
        {"*IDN? 1", "", "", {-108}},
        {"FREQ? 5", "", "", {-108}},
        {"*RST 1", "", "", {-108}},
        {"FREQ", "", "", {-109}},
        {"POW", "", "", {-109}},
        {"FOO 1", "", "", {-113}},
        {"SYST:BEEP", "", "", {-113}},
        {"*RST?", "", "", {-113}},
        {"FREQ:CW:CW 1", "", "", {-113}},
        {"SOURce1:FREQ 1MHZ", "", "", {-113}},
        {"FREQU 1MHZ", "", "", {-113}},
        {"STAT:INST", "", "", {-113}},
        {"FREQ 5 DBM", "", "", {-131}},
        {"FREQ 5 XHZ", "", "", {-131}},
        {"POW 5 HZ", "", "", {-131}},
        {"FREQ:SPUR 1 HZ", "", "", {-131}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("line: " + row.line);
        Session s;
        EXPECT_EQ(s.Run(row.line), row.errors);
        EXPECT_EQ(Joined(s.target.calls), row.calls);
        EXPECT_EQ(s.reply, row.reply);
    }
}

TEST(Scpi, AnUnansweredFirmwareVersionIsShownAsQuestionMarks) {
    Session s;
    s.target.firmware.reset();
    EXPECT_EQ(s.Run("*IDN?"), std::vector<int>{});
    EXPECT_NE(s.reply.find("/???\n"), std::string::npos) << s.reply;
}

TEST(Scpi, TheErrorQueueHoldsSixteenAndMarksTheOverflow) {
    Session s;
    for (int i = 0; i < 15; ++i) s.session.Execute_Line("FOO");
    s.session.Execute_Line("FREQ 1 GHZ");   // the 16th: kept
    s.session.Execute_Line("POW 99");       // the 17th: the newest becomes -350
    s.session.Execute_Line("FREQ 1,2");     // the 18th: lost
    ASSERT_EQ(s.session.Errors().Size(), 16u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(s.session.Execute_Line("SYST:ERR?"), "-113,\"Undefined header\"\n") << i;
    EXPECT_EQ(s.session.Execute_Line("SYST:ERR?"), "-350,\"Queue overflow\"\n");
    EXPECT_EQ(s.session.Execute_Line("SYST:ERR?"), "0,\"No error\"\n");

    s.session.Execute_Line("FREQ 1 GHZ");
    s.session.Line_Too_Long();
    EXPECT_EQ(s.session.Errors().Size(), 2u);
    s.session.Execute_Line("*CLS");
    EXPECT_EQ(s.session.Execute_Line("SYST:ERR?"), "0,\"No error\"\n");
}

TEST(Scpi, LinesAreCutAtLineFeedsAndOverlongLinesAreDroppedAsTheyCome) {
    struct Row {
        const char* what;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;  // "<too long>" for a dropped line
        std::size_t partial;             // bytes held afterwards
    };
    const std::string limit(LineSplitter::kMaxLineBytes, 'x');
    const Row rows[] = {
        {"LF and CR LF", {"*IDN?\nFREQ?\r\n"}, {"*IDN?", "FREQ?"}, 0},
        {"pieces", {"FR", "EQ 1", "00 MHZ\r", "\nPOW"}, {"FREQ 100 MHZ"}, 3},
        {"only the last CR goes", {"A\r\r\n\r\n"}, {"A\r", ""}, 0},
        {"at the limit", {limit + "\r\n"}, {limit}, 0},
        {"one over", {limit + "y\n", "*IDN?\n"}, {"<too long>", "*IDN?"}, 0},
        {"one over with CR LF", {limit + "y\r\n"}, {"<too long>"}, 0},
        {"long without an end", {limit, limit, limit}, {}, 0},
        {"long, then its end", {limit, limit, "\nOK\n"}, {"<too long>", "OK"}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LineSplitter splitter;
        for (const std::string& chunk : row.chunks) splitter.Append(chunk);
        std::vector<std::string> lines;
        while (auto line = splitter.Next()) lines.push_back(line->tooLong ? "<too long>" : line->text);
        EXPECT_EQ(lines, row.lines);
        EXPECT_EQ(splitter.Partial_Bytes(), row.partial);
    }
}

}  // namespace
}  // namespace kestrane::test
