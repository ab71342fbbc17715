// The simulation session with a small sound folder of its own: which item
// each sound buffer belongs to, sounds shorter than an update, the panel
// reload, the variables of an update, the enable state, the panel drawing.
#include <control_sound.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "audio_file.h"
#include "session.h"

namespace fs = std::filesystem;

namespace {

// Fixture that gives each test a sound folder of its own, holding a twsound.cfg of three items and
// their WAV files. A test that needs other items overwrites twsound.cfg before it calls Open.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named after the running test and emptied first, so files left by an
        // earlier run or by another test never reach this one.
        folder = fs::path(TW_TEST_OUTPUT_DIR) / ("session-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Alpha's default volume is -300 and Gamma's is -600; Beta has none. A command given
        // without a volume takes the default, as Gamma's expected -600 in the first test shows.
        // The [general] keys name the master controller and the registers the module writes volume
        // and pan to.
        std::ofstream(folder / "twsound.cfg") << "[general]\nmastercontroller=Master\nbuffervolwrite=Vol\nbufferpanwrite=Pan\n"
                                                 "[sounditems]\nAlpha, alpha.wav, -300\nBeta, beta.wav\nGamma, gamma.wav, -600\n";
        Tone(folder / "alpha.wav", 440, 0.5);
        Tone(folder / "beta.wav", 880, 0.02);  // shorter than one update
        Tone(folder / "gamma.wav", 220, 0.2);
    }

    // Writes a stereo 16-bit WAV at 22050 frames a second, pushing each sine sample twice, once
    // for left and once for right. The frame count is truncated: 0.5 s gives 11025 frames (22050
    // values) and 0.02 s gives 441 frames. A failed ASSERT here returns only from this helper, and
    // the test goes on.
    static void Tone(const fs::path& path, double frequency, double seconds) {
        const uint32_t rate = 22050;
        std::vector<int16_t> stereo;
        for (size_t n = 0; n < static_cast<size_t>(seconds * rate); ++n) {
            const auto v = static_cast<int16_t>(10000 * std::sin(2 * M_PI * frequency * n / rate));
            stereo.push_back(v);
            stereo.push_back(v);
        }
        ASSERT_TRUE(WriteWavFile(path.string(), stereo, rate));
    }

    // Loads both built modules and places the given gauges. The helper uses EXPECT_NE because an
    // ASSERT cannot stand in a function that returns a value. On failure it prints the error
    // message and returns null, and each caller then ASSERTs on the pointer.
    std::unique_ptr<Session> Open(std::vector<std::string> gauges = {}) {
        SessionSetup setup;
        setup.modules = {TW_HX8_PATH, TW_SOUND_PATH};
        setup.gauges = std::move(gauges);
        setup.soundFolder = folder.string();
        SessionError error;
        std::unique_ptr<Session> session = Session::Open(setup, &error);
        EXPECT_NE(session, nullptr) << error.message;
        return session;
    }

    // Finds an item's index among the session's targets by exact name, and the same index selects
    // the item's entry in ItemSounds. An unknown name records a failure and returns 0, so the test
    // goes on against the first target.
    static size_t Target(const Session& session, const std::string& name) {
        for (size_t i = 0; i < session.targets().size(); ++i) {
            if (session.targets()[i].name == name) return i;
        }
        ADD_FAILURE() << "no target " << name;
        return 0;
    }

    // Turns a duration into lround(seconds * kUpdatesPerSecond) Steps, the nearest whole number of
    // updates.
    static void Run(Session& session, double seconds) {
        for (int i = 0; i < static_cast<int>(std::lround(seconds * kUpdatesPerSecond)); ++i) session.Step();
    }

    fs::path folder;
};

// Both commands are given before any Step, so the two sounds start in the same update, and the
// report must still keep their buffers apart.
TEST_F(SessionTest, SoundsCommandedOnTheSameUpdateAreToldApart) {
    auto session = Open();
    ASSERT_TRUE(session);
    // No volume or pan is given, so Gamma plays at its configured -600; value 2 is checked below
    // to loop.
    session->Command(Target(*session, "Gamma"), 2);
    // The volume and pan given here override Alpha's configured -300.
    session->Command(Target(*session, "Alpha"), 7, -1500, 4000);
    Run(*session, 1.0);
    // Finish closes the plays still running. Gamma's looping play is then ended by "end of run",
    // while Alpha's 0.5 s sound ran out within the one second.
    session->Finish();
    const SessionReport& report = session->report();
    ASSERT_EQ(report.plays.size(), 2u);
    // In slot order: Alpha first.
    EXPECT_EQ(report.plays[0].sound, "Alpha");
    EXPECT_EQ(report.plays[0].slot, 0u);
    EXPECT_EQ(report.plays[0].volume, -1500);
    EXPECT_EQ(report.plays[0].pan, 4000);
    EXPECT_NEAR(report.plays[0].seconds(), 0.5, 1e-6);
    EXPECT_EQ(report.plays[0].endedBy, "its end");
    EXPECT_EQ(report.plays[1].sound, "Gamma");
    EXPECT_EQ(report.plays[1].wavName, "gamma.wav");
    EXPECT_EQ(report.plays[1].volume, -600);
    EXPECT_TRUE(report.plays[1].looped);
    EXPECT_EQ(report.plays[1].endedBy, "end of run");
    // Both commands of this run must be acknowledged by the module and must have played.
    for (const CommandRecord& command : report.commands) {
        EXPECT_EQ(command.outcome, CommandOutcome::Acknowledged);
        EXPECT_EQ(command.result, "played");
    }
    EXPECT_TRUE(report.findings.empty());
}

TEST_F(SessionTest, ASoundShorterThanAnUpdateIsStillHeardAndTimed) {
    // Only the sound gauge is placed, so no instrument runs beside it.
    auto session = Open({"tw_sound"});
    ASSERT_TRUE(session);
    // Half a second of updates comes first, so the play cannot start at time zero; its start is
    // then checked to within 1e-9.
    Run(*session, 0.5);
    session->Command(Target(*session, "Beta"), 1);
    Run(*session, 0.5);
    const SessionReport& report = session->report();
    ASSERT_EQ(report.plays.size(), 1u);
    EXPECT_EQ(report.plays[0].sound, "Beta");
    EXPECT_NEAR(report.plays[0].start, 0.556, 1e-9);
    // Beta's 441 frames last 0.02 s, and the play must have that length to within a millisecond,
    // not a whole update.
    EXPECT_NEAR(report.plays[0].seconds(), 0.02, 1e-3);
    EXPECT_EQ(report.plays[0].endedBy, "its end");
}

TEST_F(SessionTest, AReloadEndsTheSoundsAndTheNewBuffersAreNamedAgain) {
    auto session = Open();
    ASSERT_TRUE(session);
    // Value 2 loops, so Gamma is still playing when the reload comes after one second.
    session->Command(Target(*session, "Gamma"), 2);
    Run(*session, 1.0);
    // The panel reload ends the looping play; its end is expected within 0.06 s of the reload's
    // time.
    session->Reload();
    Run(*session, 0.5);
    // After the reload Gamma sits on a newly made buffer, and the second play must still be named
    // Gamma.
    session->Command(Target(*session, "Gamma"), 2);
    Run(*session, 0.5);
    session->Finish();
    const SessionReport& report = session->report();
    ASSERT_EQ(report.plays.size(), 2u);
    EXPECT_EQ(report.plays[0].endedBy, "pre-kill");
    EXPECT_NEAR(report.plays[0].end, 1.0, 0.06);
    EXPECT_EQ(report.plays[1].sound, "Gamma");
    // The reload places the same nine gauges again instead of adding to them.
    EXPECT_EQ(session->sim().gauges().size(), 9u);
    EXPECT_EQ(TwSoundFaultCount(), 0u) << "no call on a released buffer";
}

TEST_F(SessionTest, AnUpdatesVariablesAreWhatTheModulesTouched) {
    auto session = Open({"tw_sound"});
    ASSERT_TRUE(session);
    // Looks up a variable of the last update by name, and gives null when that update did not
    // touch it.
    auto find = [&](const std::string& name) -> const VariableSample* {
        for (const VariableSample& v : session->lastVariables()) {
            if (v.name == name) return &v;
        }
        return nullptr;
    };
    // Placing the gauge: the configuration sets every item variable to -1.
    ASSERT_NE(find("L:beta,number"), nullptr);
    EXPECT_EQ(find("L:beta,number")->value, -1.0);
    EXPECT_TRUE(find("L:beta,number")->written);

    // Value 3 with volume -2000 and no pan.
    session->Command(Target(*session, "Alpha"), 3, -2000);
    session->Step();
    const VariableSample* alpha = find("L:alpha,number");
    ASSERT_NE(alpha, nullptr);
    // The module read the item variable and wrote it back to -1 as its acknowledgement.
    EXPECT_TRUE(alpha->read && alpha->written);
    EXPECT_EQ(alpha->value, -1.0);
    // buffervolwrite=Vol makes the module write the volume to L:vol, so that variable holds the
    // commanded -2000.
    ASSERT_NE(find("L:vol,number"), nullptr);
    EXPECT_EQ(find("L:vol,number")->value, -2000.0);
    // The module read the slew variable in this update. The simulator does not know that variable,
    // so it reads as 0 and shows up with a false value.
    ASSERT_NE(find("A:IS SLEW ACTIVE,bool"), nullptr);
    EXPECT_FALSE(find("A:IS SLEW ACTIVE,bool")->value) << "an aircraft variable the simulator does not know";
    EXPECT_EQ(session->report().commands.back().result, "volume -2000");
}

TEST_F(SessionTest, ThePanelIsDrawnAgainOnlyWhenANeedleMoves) {
    auto session = Open();
    ASSERT_TRUE(session);
    // An oil pressure of 20 psi moves the first needle before the first drawing.
    session->SetVariable("A:Eng Oil Pressure:1,psi", 20);
    session->Step();
    // At scale 1.0 both sizes are even, and the panel is wider than four 104-pixel gauges and
    // taller than two.
    const RenderedGauge first = session->RenderPanel(1.0);
    EXPECT_EQ(first.width % 2, 0);
    EXPECT_EQ(first.height % 2, 0);
    EXPECT_GT(first.width, 4 * 104);
    EXPECT_GT(first.height, 2 * 104);
    session->Step();
    RenderedGauge same = session->RenderPanel(1.0);
    // The strip's time differs; the gauges below it do not.
    const size_t stripBytes = static_cast<size_t>(first.width) * 4 * 24;
    // stripBytes counts 4 bytes per RGBA pixel over 24 rows, the strip at the top that shows the
    // time; a 500-pixel-wide panel, for example, skips 48000 bytes. A second Step with nothing
    // changed must leave every byte below the strip as it was.
    EXPECT_TRUE(std::equal(first.rgba.begin() + stripBytes, first.rgba.end(), same.rgba.begin() + stripBytes));
    // Going from 20 to 80 psi moves the needle, so the bytes below the strip must differ.
    session->SetVariable("A:Eng Oil Pressure:1,psi", 80);
    session->Step();
    const RenderedGauge moved = session->RenderPanel(1.0);
    EXPECT_FALSE(std::equal(first.rgba.begin() + stripBytes, first.rgba.end(), moved.rgba.begin() + stripBytes));
}

TEST_F(SessionTest, SoundsInALinkedFolderAreFoundAndTheBuildersLogIsLeftAlone) {
    // The shared folder lies beside the sound folder, outside it, and is reached only through the
    // link.
    const fs::path shared = folder.string() + "-shared";
    fs::remove_all(shared);
    fs::create_directories(shared);
    Tone(shared / "horn.wav", 660, 0.3);
    // The link named linked points at the shared folder; twsound.cfg names the WAV through it with
    // the module's backslash.
    fs::create_symlink(shared, folder / "linked");
    // ofstream truncates, so this replaces SetUp's configuration and Delta is the only item.
    std::ofstream(folder / "twsound.cfg") << "[sounditems]\nDelta, linked\\horn.wav\n";
    // A log file already sits in the folder, and the session must not write into it.
    std::ofstream(folder / "logfile.txt") << "the builder's own log\n";
    auto session = Open({"tw_sound"});
    ASSERT_TRUE(session);
    session->Command(Target(*session, "Delta"), 1);
    Run(*session, 0.5);
    ASSERT_EQ(session->report().plays.size(), 1u);
    // horn.wav was written 0.3 s long, so a play of that length shows the whole file was found
    // through the link.
    EXPECT_NEAR(session->report().plays[0].seconds(), 0.3, 1e-6);
    std::ifstream log(folder / "logfile.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()), "the builder's own log\n");
}

TEST_F(SessionTest, ACommandWithoutTheSoundGaugeOnThePanelSaysSo) {
    // Only an instrument is placed, so the sound module's gauge never runs and the command is
    // never acknowledged.
    auto session = Open({"EngOilPress1"});
    ASSERT_TRUE(session);
    session->Command(Target(*session, "Alpha"), 1);
    Run(*session, 0.5);
    session->Finish();
    ASSERT_EQ(session->report().findings.size(), 1u);
    EXPECT_EQ(session->report().findings[0].kind, "never-acknowledged");
    EXPECT_NE(session->report().findings[0].text.find("the tw_sound gauge is not on the panel"), std::string::npos);
}

TEST_F(SessionTest, AnUnknownGaugeOrModuleIsNamedBeforeAnythingIsPlaced) {
    // No sound folder is set; Open must fail on the gauge list before it places anything.
    SessionSetup setup;
    setup.modules = {TW_HX8_PATH, TW_SOUND_PATH};
    setup.gauges = {"EngOilPress1", "EngFuelFlow1"};
    SessionError error;
    EXPECT_EQ(Session::Open(setup, &error), nullptr);
    // error.gauge is the index in setup.gauges of the first name no module has. EngOilPress1 at 0
    // is known, so it is EngFuelFlow1 at 1.
    EXPECT_EQ(error.gauge, 1);
    EXPECT_NE(error.message.find("no module has a gauge named \"EngFuelFlow1\""), std::string::npos) << error.message;

    // The same error object is reused; error.module is the index in setup.modules of the path that
    // cannot be loaded, here 1.
    setup.modules = {TW_HX8_PATH, "/no/such/module.so"};
    EXPECT_EQ(Session::Open(setup, &error), nullptr);
    EXPECT_EQ(error.module, 1);
    EXPECT_NE(error.message.find("cannot load /no/such/module.so"), std::string::npos) << error.message;
}

}  // namespace

TEST_F(SessionTest, EachItemsBufferIsKnownBeforeAnyCommandAndFollowsItsCommands) {
    // Two items on one WAV file: the same size and format, each with the
    // buffer the module made after opening the file for it. Missing makes
    // none.
    std::ofstream(folder / "twsound.cfg") << "[general]\nbuffervolwrite=Vol\nbufferpanwrite=Pan\n"
                                             "[sounditems]\nAlpha, alpha.wav, -300\nEcho, alpha.wav, -900\n"
                                             "Missing, missing.wav\nGamma, gamma.wav, -600\n";
    // Only the sound gauge is placed; the items' buffers must be known before any command or Step.
    auto session = Open({"tw_sound"});
    ASSERT_TRUE(session);
    std::vector<ItemSound> sounds = session->ItemSounds();
    ASSERT_EQ(sounds.size(), 4u);  // Missing is a dropped line, last
    // ItemSounds is indexed like targets, so Target gives each item's place in it.
    const size_t alpha = Target(*session, "Alpha"), echo = Target(*session, "Echo"), gamma = Target(*session, "Gamma"),
                 missing = Target(*session, "Missing");
    EXPECT_TRUE(sounds[alpha].loaded && sounds[echo].loaded && sounds[gamma].loaded);
    EXPECT_FALSE(sounds[missing].loaded);
    // The buffers are numbered in the order the module made them, which follows the item order
    // even where two items share a file: Alpha before Echo before Gamma.
    EXPECT_LT(sounds[alpha].buffer, sounds[echo].buffer);
    EXPECT_LT(sounds[echo].buffer, sounds[gamma].buffer);
    // Kept to check that playing does not move Echo onto another buffer.
    const uint32_t echoBuffer = sounds[echo].buffer;
    for (const ItemSound& sound : sounds) EXPECT_FALSE(sound.playing);

    // Value 8 loops; the volume -1200 and pan 2500 must show on Echo's buffer after one Step.
    session->Command(echo, 8, -1200, 2500);
    session->Step();
    sounds = session->ItemSounds();
    EXPECT_EQ(sounds[echo].buffer, echoBuffer);
    EXPECT_TRUE(sounds[echo].playing && sounds[echo].looping);
    EXPECT_EQ(sounds[echo].volume, -1200);
    EXPECT_EQ(sounds[echo].pan, 2500);
    EXPECT_FALSE(sounds[alpha].playing) << "the other item on the same file";
    // Value 0 stops the looping sound within one Step.
    session->Command(echo, 0);
    session->Step();
    EXPECT_FALSE(session->ItemSounds()[echo].playing);
}

TEST_F(SessionTest, ReloadingTheSoundModuleTakesTheFolderAsItIsNow) {
    auto session = Open();
    ASSERT_TRUE(session);
    // Moves the first instrument's needle, so a kept gauge can be told from a new one by its
    // angle.
    session->SetVariable("A:Eng Oil Pressure:1,psi", 70);
    session->Command(Target(*session, "Gamma"), 2);
    Run(*session, 0.5);
    // Copies the pointers taken before the reload; equal pointers afterwards mean the same placed
    // gauge objects.
    const std::vector<PlacedGauge*> before = session->placedGauges();
    const double needle = before[0]->needles[0].angle;
    session->Command(Target(*session, "Alpha"), 1);  // still waiting when the module goes

    // The builder edits twsound.cfg and adds a WAV file.
    std::ofstream(folder / "twsound.cfg") << "[general]\nmastercontroller=Master\n[sounditems]\nGamma, gamma.wav\nDelta, delta.wav, -200\n";
    // Written after twsound.cfg and before the reload, which must find both.
    Tone(folder / "delta.wav", 330, 0.4);
    std::string why;
    ASSERT_TRUE(session->ReloadSoundModule(&why)) << why;

    // The new folder has only Gamma and Delta, so Alpha's target is gone.
    ASSERT_EQ(session->targets().size(), 2u);
    EXPECT_EQ(session->targets()[1].name, "Delta");
    // The new twsound.cfg has no buffervolwrite, so no volume register is kept.
    EXPECT_TRUE(session->volumeRegister().empty());
    const SessionReport& report = session->report();
    // Removing the old module ended Gamma's looping play. The Alpha command still waiting is
    // discarded, not handed to the new module.
    EXPECT_EQ(report.plays[0].endedBy, "pre-kill");
    EXPECT_EQ(report.commands[1].outcome, CommandOutcome::Discarded);
    // The instruments were not touched; the sound gauge is in its place again.
    const std::vector<PlacedGauge*>& after = session->placedGauges();
    ASSERT_EQ(after.size(), before.size());
    // Every gauge but the last, the sound gauge, must be the same object as before.
    for (size_t i = 0; i + 1 < after.size(); ++i) EXPECT_EQ(after[i], before[i]);
    EXPECT_NE(after.back(), nullptr);
    EXPECT_EQ(after.back()->name, "tw_sound");
    EXPECT_EQ(after[0]->needles[0].angle, needle);

    // Drops the audio mixed so far, so the audio taken after the run holds only Delta's.
    session->TakeAudio();
    session->Command(Target(*session, "Delta"), 1);
    Run(*session, 0.3);
    EXPECT_EQ(report.commands.back().result, "played");
    EXPECT_EQ(report.plays.back().sound, "Delta");
    // Delta's configured -200 applies to a command given without a volume.
    EXPECT_EQ(report.plays.back().volume, -200);
    const std::vector<int16_t> audio = session->TakeAudio();
    EXPECT_TRUE(std::any_of(audio.begin(), audio.end(), [](int16_t s) { return s != 0; }));
    EXPECT_EQ(TwSoundFaultCount(), 0u);
}

TEST_F(SessionTest, AReloadedSoundModuleIsToldTheSimulatorsState) {
    auto session = Open({"tw_sound"});
    ASSERT_TRUE(session);
    // The pause comes before the reload, so the new module has to learn it from the session.
    session->Notice(SimNotice::Pause);
    session->Step();
    std::string why;
    ASSERT_TRUE(session->ReloadSoundModule(&why)) << why;
    session->Step();
    // Drops the audio mixed up to now, so the check below sees only the paused stretch.
    session->TakeAudio();
    session->Command(Target(*session, "Alpha"), 1);
    Run(*session, 0.3);
    EXPECT_EQ(session->report().commands.back().outcome, CommandOutcome::Pending) << "paused: the new module takes no command";
    // While paused the mix must be all zeros.
    std::vector<int16_t> audio = session->TakeAudio();
    EXPECT_TRUE(std::all_of(audio.begin(), audio.end(), [](int16_t s) { return s == 0; }));

    // After the unpause the same command plays, which shows the module took the state change.
    session->Notice(SimNotice::Unpause);
    session->Step();
    session->Command(Target(*session, "Alpha"), 1);
    Run(*session, 0.3);
    EXPECT_EQ(session->report().commands.back().result, "played");
}

TEST_F(SessionTest, AReloadWithoutTheSoundModuleSaysSo) {
    SessionSetup setup;
    // Only the instrument module is loaded, so there is no sound module to reload.
    setup.modules = {TW_HX8_PATH};
    setup.soundFolder = folder.string();
    SessionError error;
    std::unique_ptr<Session> session = Session::Open(setup, &error);
    ASSERT_TRUE(session) << error.message;
    std::string why;
    EXPECT_FALSE(session->ReloadSoundModule(&why));
    EXPECT_EQ(why, "no sound module is loaded");
    session->Step();  // and the instruments run on
}

TEST_F(SessionTest, ABufferTheDeviceRefusedLeavesItsItemWithoutOne) {
    // Alpha and Echo on one file; the device refuses the first buffer the
    // new module asks for, Alpha's. Echo's, alike in size and format, is
    // Echo's all the same.
    std::ofstream(folder / "twsound.cfg") << "[sounditems]\nAlpha, alpha.wav\nEcho, alpha.wav\nGamma, gamma.wav\n";
    auto session = Open({"tw_sound"});
    ASSERT_TRUE(session);
    // The refusal is set after Open, so the buffers made at Open are not refused; only the
    // reloaded module meets it.
    TwSoundRefuseFormat(1);
    std::string why;
    ASSERT_TRUE(session->ReloadSoundModule(&why)) << why;
    const std::vector<ItemSound> sounds = session->ItemSounds();
    ASSERT_EQ(sounds.size(), 3u);
    // Only Alpha lost its buffer. Echo asked second for a buffer of the same file and got one.
    EXPECT_FALSE(sounds[Target(*session, "Alpha")].loaded);
    EXPECT_TRUE(sounds[Target(*session, "Echo")].loaded);
    EXPECT_TRUE(sounds[Target(*session, "Gamma")].loaded);
    session->Command(Target(*session, "Alpha"), 1);
    session->Command(Target(*session, "Echo"), 1);
    // 0.6 s covers alpha.wav's 0.5 s, so Echo's play ends within the run.
    Run(*session, 0.6);
    const SessionReport& report = session->report();
    // Alpha's command is recorded with its result but yields no play.
    ASSERT_EQ(report.plays.size(), 1u);
    EXPECT_EQ(report.plays[0].sound, "Echo");
    EXPECT_EQ(report.commands[0].result, "played nothing: no sound buffer");
    EXPECT_EQ(report.commands[1].result, "played");
    // And the finding says what DirectSound answered.
    const auto finding = std::find_if(report.findings.begin(), report.findings.end(),
                                      [](const auto& f) { return f.kind == "wav-not-loaded"; });
    ASSERT_NE(finding, report.findings.end());
    EXPECT_NE(finding->text.find("the module holds no sound buffer for it: DirectSound refused its buffer (DSERR_BADFORMAT)"),
              std::string::npos)
        << finding->text;
}

TEST_F(SessionTest, TheEnableStateIsKnownWithoutTheModulesLog) {
    auto session = Open({"tw_sound"});
    ASSERT_TRUE(session);
    // The module can no longer write its log: the session does not need it.
    fs::remove(session->logPath());
    // A folder under the log's name leaves the module no file to write, so the transitions below
    // must come from the session itself.
    fs::create_directory(session->logPath());
    session->Command(Target(*session, "Gamma"), 2);
    session->Step();
    session->Notice(SimNotice::Pause);
    session->Step();                                  // update 2: disabled
    session->SetVariable("A:IS SLEW ACTIVE,bool", 1);  // as a scenario's set event writes it
    session->Notice(SimNotice::Unpause);
    session->Step();                                  // still disabled: slewing
    session->SetVariable("A:IS SLEW ACTIVE,bool", 0.5);  // the module reads it as a whole number: 0
    session->Step();                                  // update 4: enabled
    const SessionReport& report = session->report();
    // There are two changes, off at update 2 and on at update 4; update 3 stays off through the
    // slew and adds none.
    ASSERT_EQ(report.transitions.size(), 2u);
    EXPECT_NEAR(report.transitions[0].time, 2 / 18.0, 1e-3);
    EXPECT_FALSE(report.transitions[0].enabled);
    // Only the pause is named as the cause of the first change.
    EXPECT_EQ(report.transitions[0].causes, "pause");
    EXPECT_NEAR(report.transitions[1].time, 4 / 18.0, 1e-3);
    EXPECT_TRUE(report.transitions[1].enabled);
    EXPECT_EQ(report.transitions[1].causes, "") << "the simulator changed nothing since update 3";
    // Gamma's looping play was ended by the disable at update 2.
    EXPECT_EQ(report.plays[0].endedBy, "enable-state change");
}
