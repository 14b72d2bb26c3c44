// SPDX-License-Identifier: GPL-3.0-or-later
// The generator's own settings through the control core: presets saved and recalled
// with the bytes of the same changes by hand, the limit that no preset loosens, and the
// checks that refuse a change whole.
#include "control/Generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "control/SweepRunner.h"
#include "control/Tuner.h"
#include "tests/fakes/ProgramGraph.h"

namespace kestrane::test {
namespace {

using generator::Offsets;

// A timer whose Start drops the callback, so nothing the runner schedules ever fires; only a point
// sent at once by a call can reach the line here.
class IdleTimer final : public SweepTimer {
public:
    void Start(double, std::function<void()>) override {}
    void Stop() override {}
};

// FakePlatform is a base listed before ProgramGraph, so its port, clock and dialogs exist when
// ProgramGraph's constructor takes them; timer and runner are declared before generator, so both
// are built when generator receives them.
struct Rig : FakePlatform, ProgramGraph {
    Rig() : ProgramGraph(port, clock, dialogs) {
        // Opening port 1 lets each packet the tuner sends land in port.packets, which the preset
        // test compares byte for byte.
        link.Open_Port(1, kLineSettings);
        // The changed observer counts stores; later checks compare this count with the watcher's
        // record, expecting one store per change told.
        generator.Set_Changed_Observer([this] { ++stores; });
        // The first watcher, registered before any a test adds; its id is not kept, so nothing
        // here unwatches it.
        generator.Watch([this](unsigned parts) { told.push_back(parts); });
    }
    IdleTimer timer;
    // The same line speed as the sweep tests' default; the runner is built over the same tuner the
    // generator drives.
    SweepRunner runner{tuner, clock, timer, 19200};
    // The generator writes its settings into this member, so tests read the saved presets and
    // offsets here and compare it whole.
    generator::GeneratorSettings stored;
    Generator generator{tuner, runner, stored};
    int stores = 0;
    std::vector<unsigned> told;  // the parts of each change, as a watcher hears them
};

TEST(Generator, APresetComesBackWithTheBytesOfTheSameChangeByHand) {
    Rig rig;
    Offsets pad;
    // Tenths: a -6.0 dB pad and a 10.0 dBm limit at the device.
    pad.level_offset_tenths = -60;
    pad.level_limit_tenths = 100;
    ASSERT_FALSE(rig.generator.Set_Offsets(pad));
    rig.tuner.Apply_Frequency(145'500'000);
    // At the device -12.0 dBm; through the -6.0 dB pad the generator sits at -12.0 - (-6.0) = -6.0
    // dBm, the -60 tenths the preset keeps.
    rig.tuner.Apply_Level(-12.0);
    rig.tuner.Set_Spur_Avoidance(false);
    // A nullopt answer means accepted; the name is saved trimmed of the spaces around it.
    ASSERT_FALSE(rig.generator.Save_Preset(3, "  2 m band  "));
    EXPECT_EQ(rig.stored.presets.Slot(3)->name, "2 m band");
    EXPECT_EQ(rig.stored.presets.Slot(3)->level_tenths, -60);  // the generator's own level

    // Every setting now differs from the preset, so the recall has something to send for each.
    rig.tuner.Set_Spur_Avoidance(true);
    ASSERT_FALSE(rig.generator.Set_Offsets({}));
    rig.tuner.Apply_Frequency(20'000'000);
    rig.tuner.Apply_Level(3.0);
    // Cleared so that recalled holds only the recall's packets.
    rig.port.packets.clear();
    ASSERT_FALSE(rig.generator.Recall_Preset(3));
    const auto recalled = rig.port.packets;
    EXPECT_EQ(rig.tuner.Frequency_Hz(), 145'500'000);
    EXPECT_FLOAT_EQ(rig.tuner.Level_Dbm(), -12.0f);
    // The recall brings back the pad and limit as well as frequency and level.
    EXPECT_EQ(rig.tuner.Offsets(), pad);
    EXPECT_FALSE(rig.tuner.Spur_Avoidance());

    // By hand from the same state: spur avoidance off, the level (going down) first.
    Rig hand;
    // The hand rig starts where rig stood before the recall, with no offsets, so generator and
    // device values coincide.
    hand.tuner.Apply_Frequency(20'000'000);
    hand.tuner.Apply_Level(3.0);
    hand.port.packets.clear();
    // The order of these three calls is what the recall's packets must match.
    hand.tuner.Set_Spur_Avoidance(false);
    hand.tuner.Apply_Level(-6.0);
    hand.tuner.Apply_Frequency(145'500'000);
    EXPECT_EQ(recalled, hand.port.packets);
    // The recall also went through the changed observer.
    EXPECT_GT(rig.stores, 0);
}

TEST(Generator, NoPresetLoosensTheLimitOrSendsALevelAboveIt) {
    Rig rig;
    generator::Preset loud;
    loud.name = "loud";
    loud.level_tenths = 150;  // 15 dBm, no limit of its own
    generator::Preset quiet = loud;
    quiet.name = "quiet";
    quiet.level_tenths = -100;
    quiet.offsets.level_limit_tenths = 0;
    // The recalls below use slots 0 and 1, so loud and quiet must land there in this order.
    ASSERT_FALSE(rig.generator.Add_Presets({loud, quiet}));
    Offsets limited;
    limited.level_limit_tenths = 100;
    // With a 10.0 dBm limit, loud's 15.0 dBm lies above it.
    ASSERT_FALSE(rig.generator.Set_Offsets(limited));

    rig.port.packets.clear();
    const std::optional<std::string> refused = rig.generator.Recall_Preset(0);
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, "preset 0: its level, 15.0 dBm, lies above the level limit of 10.0 dBm");
    // A refused recall sends nothing at all.
    EXPECT_TRUE(rig.port.packets.empty());

    // A stricter limit comes with the preset, a looser one never.
    ASSERT_FALSE(rig.generator.Recall_Preset(1));
    // Quiet's own limit of 0.0 dBm is stricter than 10.0, so it replaces it in the tuner and in
    // the store.
    EXPECT_EQ(rig.tuner.Offsets().level_limit_tenths, 0);
    EXPECT_EQ(rig.stored.offsets.level_limit_tenths, 0);
    // Loud's 15.0 dBm is now above the 0.0 dBm limit, so a reason comes back.
    EXPECT_TRUE(rig.generator.Recall_Preset(0));
    // Slot 7 was never filled.
    EXPECT_EQ(rig.generator.Recall_Preset(7), "preset 7 is empty");
}

TEST(Generator, RefusedChangesLeaveEverythingAsItWas) {
    struct Row {
        const char* what;
        std::function<std::optional<std::string>(Generator&)> change;
        const char* reason;
    };
    // Each row's change must be refused; the loop checks that nothing was stored, watched or sent
    // to the tuner.
    const Row rows[] = {
        {"multiplier NaN", [](Generator& g) { Offsets o; o.frequency_multiplier = std::nan(""); return g.Set_Offsets(o); },
         "the multiplier must lie within 0.001 to 1000"},
        {"a limit below the lowest level the pad lets through",
         [](Generator& g) {
             // The generator's bottom of -20.0 dBm through the -3.0 dB pad is -23.0 dBm at the
             // device, so a -24.0 dBm limit could never be met.
             Offsets o;
             o.level_offset_tenths = -30;
             o.level_limit_tenths = -240;
             return g.Set_Offsets(o);
         },
         "the level limit lies below the lowest level at the device, -23.0 dBm"},
        {"channel step 0", [](Generator& g) { return g.Set_Channel_Step_Hz(0); }, "1 Hz to 249 MHz"},
        {"list row outside the range",
         [](Generator& g) { return g.Set_List({{100'000'000, 0, 0.01}, {300'000'000, 0, 0.01}}); }, "row 2: "},
        {"preset without a name", [](Generator& g) { return g.Save_Preset(0, " \t"); }, "needs a name"},
        {"preset slot 100", [](Generator& g) { return g.Save_Preset(100, "x"); }, "does not exist"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Rig rig;
        // A copy taken before the change so the whole settings can be compared after it.
        const generator::GeneratorSettings before = rig.stored;
        const std::optional<std::string> reason = row.change(rig.generator);
        ASSERT_TRUE(reason);
        // The reason need only contain the row's fragment; the full reason is printed when it does
        // not.
        EXPECT_NE(reason->find(row.reason), std::string::npos) << *reason;
        EXPECT_EQ(rig.stored, before);
        EXPECT_EQ(rig.stores, 0);
        EXPECT_TRUE(rig.told.empty());
        // The tuner still has default offsets, so a refused Set_Offsets applied none of its
        // fields.
        EXPECT_EQ(rig.tuner.Offsets(), Offsets{});
    }
}

TEST(Generator, EveryWatcherHearsThePartsOfEachChangeBesideTheStore) {
    using G = Generator;
    struct Row {
        const char* what;
        std::function<std::optional<std::string>(Generator&)> change;
        unsigned parts;
    };
    generator::SweepSettings sweep;
    // Captured by reference by the sweep row below; 51 points keeps it distinct from the default.
    sweep.points = 51;
    const Row rows[] = {
        {"offsets", [](G& g) { Offsets o; o.level_offset_tenths = -30; return g.Set_Offsets(o); }, G::kOffsets},
        {"channel step", [](G& g) { return g.Set_Channel_Step_Hz(12'500); }, G::kChannelStep},
        {"snap", [](G& g) { g.Set_Snap_To_Step(true); return std::optional<std::string>(); }, G::kSnapToStep},
        {"lock check", [](G& g) { g.Set_Lock_Check(true); return std::optional<std::string>(); }, G::kLockCheck},
        {"sweep", [&sweep](G& g) { g.Set_Sweep(sweep); return std::optional<std::string>(); }, G::kSweep},
        {"list", [](G& g) { return g.Set_List({{100'000'000, 0, 0.01}}); }, G::kList},
        {"preset saved", [](G& g) { return g.Save_Preset(0, "a"); }, G::kPresets},
        {"preset recalled", [](G& g) { g.Save_Preset(0, "a"); return g.Recall_Preset(0); }, G::kOffsets | G::kSweep},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Rig rig;
        std::vector<unsigned> second;
        // A second watcher added after the one Rig registers; it must hear the same list.
        rig.generator.Watch([&second](unsigned parts) { second.push_back(parts); });
        ASSERT_FALSE(row.change(rig.generator));
        ASSERT_FALSE(rig.told.empty());
        // Only the last entry is compared because the recall row saves first, which is told too.
        EXPECT_EQ(rig.told.back(), row.parts);
        EXPECT_EQ(second, rig.told);
        // Each change told also went through the store observer once.
        EXPECT_EQ(rig.stores, static_cast<int>(rig.told.size()));
    }

    // A watcher may stop watching while it is told, itself or another; the rest go on.
    Rig rig;
    int first = 0, third = 0;
    // Both ids are assigned before any change is made, so the first watcher's calls find them set.
    int firstId = -1, thirdId = -1;
    // On its first call this watcher removes itself and the third, which is registered after it
    // and so has not yet been told.
    firstId = rig.generator.Watch([&](unsigned) {
        ++first;
        rig.generator.Unwatch(firstId);
        rig.generator.Unwatch(thirdId);
    });
    thirdId = rig.generator.Watch([&](unsigned) { ++third; });
    // Two changes: Rig's own watcher hears both, the first watcher only the first, the third
    // neither.
    rig.generator.Set_Snap_To_Step(true);
    rig.generator.Set_Snap_To_Step(false);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(third, 0);
    EXPECT_EQ(rig.told.size(), 2u);
    EXPECT_EQ(rig.stores, 2);
}

}  // namespace
}  // namespace kestrane::test
