// SPDX-License-Identifier: GPL-3.0-or-later
// The Offsets and Limit dialog: what the boxes give, what is refused with the dialog left
// open, and how the main window says the offsets in force.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "tests/ui/UiRig.h"
#include "ui/GeneratorText.h"
#include "ui/frmOffsets.h"

namespace kestrane::test {
namespace {

using generator::Offsets;

// Turns the std::string that test::Regional gives into a QString, so that row texts can be typed
// into the boxes and compared with the dialog's labels.
QString Regional(const char* text) {
    return QString::fromStdString(test::Regional(text));
}

// Each row fills the four boxes and presses OK, then checks three things: what reached the apply
// callback, the problem label, and whether the dialog is still shown.
TEST(OffsetsDialog, OkHandsOnWholeValuesAndKeepsTheDialogOpenWithTheReasonOtherwise) {
    struct Row {
        const char* what;
        const char *level, *frequency, *multiplier, *limit;  // limit nullptr: off
        // std::nullopt here means apply must not be called at all, because the boxes are refused
        // before it.
        std::optional<Offsets> applied;
        const char* reason;
        // When set, the apply lambda returns this text; such a row skips both checks on `applied`
        // and checks only the label and that the dialog stays open.
        const char* refusal = nullptr;  // what apply answers
    };
    // Typed "-6.5", "10.7M" and "2.5" should arrive as -65 tenths, 10,700,000 Hz and 2.5.
    Offsets pad;
    pad.level_offset_tenths = -65;
    pad.frequency_offset_hz = 10'700'000;
    pad.frequency_multiplier = 2.5;
    // "100 dBuV" is -7.0 dBm across 50 ohms (100 - 107), so -70 tenths; the refused row types "-7"
    // directly for the same value.
    Offsets limited;
    limited.level_limit_tenths = -70;
    const Row rows[] = {
        {"pad, offset and multiplier", "-6.5", "10.7M", "2.5", nullptr, pad, ""},
        {"a limit in dBuV", "0", "0", "1", "100 dBuV", limited, ""},
        {"a level offset that is no number", "six", "0", "1", nullptr, std::nullopt, "level offset: not a number of dB"},
        {"a frequency offset in an unknown unit", "0", "5 parsecs", "1", nullptr, std::nullopt,
         "frequency offset: unknown unit \"parsecs\""},
        {"a limit that is no level", "0", "0", "1", "loud", std::nullopt, "maximum level: no number"},
        {"refused by the core", "0", "0", "1", "-7", limited, "the level lies above the limit", "the level lies above the limit"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Declared inside the loop, so each row starts from nullopt and only the callback can fill
        // it.
        std::optional<Offsets> applied;
        // The first lambda gives the offsets the boxes open with; the second is the apply step,
        // whose string answer is shown as the reason.
        frmOffsets dialog([] { return Offsets{}; },
                          [&](const Offsets& o) -> std::optional<std::string> {
                              applied = o;
                              if (row.refusal) return std::string(row.refusal);
                              return std::nullopt;
                          });
        // The dialog is shown first, so that isVisible afterwards tells whether OK closed it.
        dialog.show();
        Find<QLineEdit>(dialog, "txtLevelOffset")->setText(Regional(row.level));
        Find<QLineEdit>(dialog, "txtFrequencyOffset")->setText(Regional(row.frequency));
        Find<QLineEdit>(dialog, "txtMultiplier")->setText(Regional(row.multiplier));
        Find<QCheckBox>(dialog, "chkLimit")->setChecked(row.limit != nullptr);
        if (row.limit) Find<QLineEdit>(dialog, "txtLimit")->setText(Regional(row.limit));
        QTest::mouseClick(Find<QPushButton>(dialog, "cmdOK"), Qt::LeftButton);
        if (row.applied && !row.refusal) {
            EXPECT_EQ(applied, row.applied);
        } else if (!row.refusal) {
            EXPECT_EQ(applied, std::nullopt);
        }
        EXPECT_EQ(Caption(dialog, "lblOffsetsProblem"), QLatin1String(row.reason));
        // An empty reason means the values were accepted and the dialog closed; a parse error or a
        // refusal leaves it open.
        EXPECT_EQ(dialog.isVisible(), *row.reason != '\0');
    }
}

TEST(OffsetsDialog, OpensWithTheOffsetsInForceAndCancelChangesNothing) {
    Offsets now;
    // 30 and 100 tenths should show as "3.0" and "10.0". The multiplier 4 shows as a bare "4",
    // which needs no regional separator.
    now.level_offset_tenths = 30;
    now.frequency_multiplier = 4;
    now.level_limit_tenths = 100;
    int applied = 0;
    frmOffsets dialog([&] { return now; }, [&](const Offsets&) -> std::optional<std::string> {
        ++applied;
        return std::nullopt;
    });
    EXPECT_EQ(Find<QLineEdit>(dialog, "txtLevelOffset")->text(), Regional("3.0"));
    EXPECT_EQ(Find<QLineEdit>(dialog, "txtMultiplier")->text(), QStringLiteral("4"));
    EXPECT_TRUE(Find<QCheckBox>(dialog, "chkLimit")->isChecked());
    EXPECT_EQ(Find<QLineEdit>(dialog, "txtLimit")->text(), Regional("10.0"));
    dialog.show();
    // The edit is discarded by Cancel, so the apply counter must stay at zero.
    Find<QLineEdit>(dialog, "txtLevelOffset")->setText(QStringLiteral("9"));
    QTest::mouseClick(Find<QPushButton>(dialog, "cmdCancel"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(applied, 0);
}

TEST(OffsetsText, SaysPlainlyWhatIsInForce) {
    struct Row {
        std::int64_t offset_hz;
        double multiplier;
        int level_tenths;
        std::optional<int> limit;
        const char* text;
    };
    // Neutral offsets give an empty text. -455,000 Hz reads "- 455 kHz" and -65 tenths reads "-6.5
    // dB". A limit alone drops the device prefix.
    const Row rows[] = {
        {0, 1, 0, std::nullopt, ""},
        {0, 2, 0, std::nullopt, "At the device under test: frequency \u00d7 2"},
        {-455'000, 1, -65, std::nullopt, "At the device under test: frequency - 455 kHz, level -6.5 dB"},
        {10'700'000, 0.5, 30, 100, "At the device under test: frequency \u00d7 0.5 + 10.7 MHz, level +3.0 dB; level limit 10.0 dBm"},
        {0, 1, 0, -50, "Level limit -5.0 dBm"},
    };
    for (const Row& row : rows) {
        // All four row fields are set on each pass, so every row's text comes from that row alone.
        Offsets o;
        o.frequency_offset_hz = row.offset_hz;
        o.frequency_multiplier = row.multiplier;
        o.level_offset_tenths = row.level_tenths;
        o.level_limit_tenths = row.limit;
        EXPECT_EQ(Offsets_Text(o), Regional(row.text));
    }
}

}  // namespace
}  // namespace kestrane::test
