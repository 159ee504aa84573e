/*
 * Scans simulated mixer devices and compares the resulting line list, its failures and its change
 * notices with worked-out rows. Small builders describe a device's lines and controls, the
 * simulated driver takes that layout with the control values, and creating the component runs the
 * scan. Devices and planned failures must therefore be in place before makeAudio is called.
 * records() then flattens the component's linked list into rows that compare by value. Changes
 * arrive as window messages, so those tests pump the queue before looking at what the handler
 * gathered. The last test leaves the component out and calls the mixer functions directly.
 */
#include "services/Mixer.h"
#include "EngineFixture.h"

#include <string>
#include <tuple>
#include <vector>

namespace
{

MixerControlInfo control(DWORD id, DWORD type)
{
    // The flags are not given here, so they keep their default unless uniform() sets them
    // afterwards.
    return {id, type, "control " + std::to_string(id)};
}
MixerControlInfo volume(DWORD id)
{
    return control(id, MIXERCONTROL_CONTROLTYPE_VOLUME);
}
MixerControlInfo mute(DWORD id)
{
    return control(id, MIXERCONTROL_CONTROLTYPE_MUTE);
}
MixerControlInfo peak(DWORD id)
{
    return control(id, MIXERCONTROL_CONTROLTYPE_PEAKMETER);
}

// One value for all its line's channels.
MixerControlInfo uniform(MixerControlInfo control)
{
    // Replaces whatever flags were there. The argument is a copy, so the caller's control stays as
    // it was.
    control.flags = MIXERCONTROL_CONTROLF_UNIFORM;
    return control;
}

// Serves for destinations and sources alike. Only a destination whose type matters to a test needs
// to pass the last argument.
MixerLineInfo line(std::string name, DWORD channels, std::vector<MixerControlInfo> controls,
                   DWORD type = MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED)
{
    return {std::move(name), type, channels, std::move(controls)};
}

// Two destinations: the speakers with three sources, the wave input with one.
// Control 11 is a loudness switch, of a type the inventory passes over.
MixerLayout twoDestinations()
{
    // Each inner group is a destination line followed by its list of sources. The control ids are
    // unique across the whole device, because values and changes are addressed by id alone,
    // without a line.
    return {"A product name longer than thirty-one characters",
            {{line("Speakers", 2, {volume(1), mute(2)}, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS),
              {line("Wave", 2, {volume(3), mute(4)}), line("Synth", 1, {volume(5)}),
               line("CD", 2, {volume(6), peak(7), control(11, 0x20010000)})}},
             {line("Recording", 2, {volume(8)}, MIXERLINE_COMPONENTTYPE_DST_WAVEIN),
              {line("Microphone " + std::string(60, 'm'), 1, {volume(9), mute(10)})}}}};
}

// One value per channel, keyed by control id. 0x12345 is wider than 16 bits on purpose: the list
// is expected to keep 0x2345. The peak meter 7 and control 11 have no entry.
const std::map<DWORD, std::vector<DWORD>> twoDestinationValues{
    {1, {1000, 2000}}, {2, {1}},    {3, {0x12345, 0xFFFF}}, {4, {0}},
    {5, {300}},        {6, {7, 8}}, {8, {40000, 50000}},    {9, {123}},
    {10, {0}}};

// A device whose only line, destination 0, has `controls` on `channels`.
MixerLayout oneLine(DWORD channels, std::vector<MixerControlInfo> controls)
{
    // The empty braces are the destination's source list, so a scan yields two rows: the device
    // and this line.
    return {"One", {{line("Line", channels, std::move(controls)), {}}}};
}

// A flat copy of one list entry without its link, so that whole lists can be compared with == and
// a failed test can print them.
struct Record {
    int destination, source;
    std::string name;
    DWORD volumeId, muteId, peakId;
    int left, right, peakChannels, flags;
    bool muted, mono, speakers, hasControls;
    bool operator==(const Record&) const = default;
};

// GoogleTest finds this by its name and argument type when an expectation fails. The four booleans
// come last as digits with no separator, in the order muted, mono, speakers, hasControls: 1011 is
// a muted, two-channel speaker line with controls.
void PrintTo(const Record& r, std::ostream* os)
{
    *os << "{" << r.destination << ", " << r.source << ", \"" << r.name << "\", " << r.volumeId
        << ", " << r.muteId << ", " << r.peakId << ", " << r.left << ", " << r.right << ", "
        << r.peakChannels << ", " << r.flags << ", " << r.muted << r.mono << r.speakers
        << r.hasControls << "}";
}

// Keeps the list's order: after a scan the device's own entry is at index 0, so the first line is
// at index 1. A null Details gives an empty vector.
std::vector<Record> records(const TMixerSettings& settings)
{
    std::vector<Record> out;
    for (const TMixDetails* d = settings.Details.get(); d; d = d->Next.get())
        out.push_back({d->Destination, d->Source, d->Name, d->VolumeID, d->MuteID, d->PeakID,
                       d->VolumeLeft, d->VolumeRight, d->PeakChannels, d->LineFlags, d->Muted,
                       d->MonoVolume, d->Speakers, d->HasControls});
    return out;
}

// The identifier a row holds when the line has no such control. The device's own row also has it
// as destination and source.
constexpr DWORD none = 65535;

using Change = std::tuple<TObject*, int, int>;

class MixerInventory : public EngineTest
{
protected:
    // The component, with OnMixerChange recorded into `changes`.
    TAudio& makeWatchedAudio()
    {
        TAudio& audio = makeAudio();
        // Set after makeAudio returns, so only what happens after the first scan is recorded. The
        // closure holds the fixture's pointer and writes to its vector.
        audio.OnMixerChange = [this](TObject* sender, std::uint16_t d, std::uint16_t s) {
            changes.emplace_back(sender, d, s);
        };
        return audio;
    }

    // In order of arrival, which matters because a raw report comes before the one that names the
    // line.
    std::vector<Change> changes;
};

// Rows follow the scan's order: the device, then each destination followed by its sources. Source
// 0 is the destination itself, so its first source is 1. In these rows the flags contain 128 where
// a line has no mute and 64 where its volume is mono: Synth has one volume channel and no mute,
// which gives 192.
TEST_F(MixerInventory, RecordsTheDeviceAndEveryLineWithItsControls)
{
    sim->addMixer(twoDestinations(), twoDestinationValues);
    TAudio& audio = makeAudio();
    TMixerSettings& mixer = *audio.MixerSettings;
    EXPECT_TRUE(mixer.MixerAvailable);
    EXPECT_EQ(mixer.OwnerAudio, &audio);
    const std::string micName = "Microphone " + std::string(52, 'm');
    EXPECT_EQ(
        records(mixer),
        (std::vector<Record>{
            {65535, 65535, "A product name longer than thir", none, none, none, 0, 0, 0, 0, false,
             false, false, false},
            {0, 0, "Speakers", 1, 2, none, 1000, 2000, 0, 0, true, false, true, true},
            {0, 1, "Wave", 3, 4, none, 0x2345, 0xFFFF, 0, 0, false, false, true, true},
            {0, 2, "Synth", 5, none, none, 300, 0, 0, 192, false, true, true, true},
            {0, 3, "CD", 6, none, 7, 7, 8, 2, 128, false, false, true, true},
            {1, 0, "Recording", 8, none, none, 40000, 50000, 0, 128, false, false, false, true},
            {1, 1, micName, 9, 10, none, 123, 0, 0, 64, false, true, false, true},
        }));
    // The product name field has 32 characters including the terminating zero, so 31 remain.
    EXPECT_EQ(mixer.Details->Name.size(), 31u);
    // The long line name field has 64 including the zero: the 11 characters of "Microphone " leave
    // room for 52 of the 60 m's.
    EXPECT_EQ(micName.size(), 63u);
    EXPECT_EQ(sim->openMixers(), 1);
}

// Mute and peak controls without a value here still get their identifiers recorded, and such a
// mute counts as off. Any nonzero mute value counts as on, as the 5 in "mute alone" shows. A peak
// meter alone does not make hasControls true.
TEST_F(MixerInventory, LineFlagsAndValuesFollowTheLinesControls)
{
    struct Case {
        const char* what;
        DWORD channels;
        std::vector<MixerControlInfo> controls;
        std::map<DWORD, std::vector<DWORD>> values;
        Record expected;
    } cases[] = {
        {"no controls", 1, {}, {}, {0, 0, "Line", none, none, none, 0, 0, 0, 128, 0, 0, 0, 0}},
        {"one-channel volume",
         1,
         {volume(1)},
         {{1, {9}}},
         {0, 0, "Line", 1, none, none, 9, 0, 0, 192, 0, 1, 0, 1}},
        {"mute alone",
         2,
         {mute(2)},
         {{2, {5}}},
         {0, 0, "Line", none, 2, none, 0, 0, 0, 0, 1, 0, 0, 1}},
        {"two-channel volume and mute",
         2,
         {volume(1), mute(2)},
         {{1, {3, 4}}},
         {0, 0, "Line", 1, 2, none, 3, 4, 0, 0, 0, 0, 0, 1}},
        {"one-channel volume and mute",
         1,
         {volume(1), mute(2)},
         {{1, {3}}, {2, {1}}},
         {0, 0, "Line", 1, 2, none, 3, 0, 0, 64, 1, 1, 0, 1}},
        {"mute before one-channel volume",
         1,
         {mute(2), volume(1)},
         {{1, {3}}},
         {0, 0, "Line", 1, 2, none, 3, 0, 0, 64, 0, 1, 0, 1}},
        {"two mutes: the first wins",
         2,
         {mute(2), mute(3)},
         {{2, {0}}, {3, {1}}},
         {0, 0, "Line", none, 2, none, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"two volumes: the last wins",
         2,
         {volume(1), volume(4)},
         {{1, {1, 2}}, {4, {5, 6}}},
         {0, 0, "Line", 4, none, none, 5, 6, 0, 128, 0, 0, 0, 1}},
        {"four channels",
         4,
         {volume(1), peak(7)},
         {{1, {10, 20, 30, 40}}},
         {0, 0, "Line", 1, none, 7, 10, 20, 2, 128, 0, 0, 0, 1}},
        {"uniform volume and peak meter on two channels, as Wine's master volume",
         2,
         {uniform(volume(1)), uniform(peak(7))},
         {{1, {9}}},
         {0, 0, "Line", 1, none, 7, 9, 0, 1, 192, 0, 1, 0, 1}},
        {"a peak meter alone",
         1,
         {peak(7)},
         {},
         {0, 0, "Line", none, none, 7, 0, 0, 1, 128, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new driver for each case starts the call counts and the device list from zero. It must
        // be installed before the component is created.
        sim = std::make_shared<SimDriver>();
        installWaveDriver(sim);
        sim->addMixer(oneLine(c.channels, c.controls), c.values);
        TAudio& audio = makeAudio();
        const std::vector<Record> list = records(*audio.MixerSettings);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[1], c.expected);
        // Volumes and peak meters are read for all the line's channels.
        EXPECT_EQ(sim->calls("mixerGetControlDetailsA"), static_cast<int>(c.controls.size()));
        // The component goes before the next round installs another driver, so it closes its mixer
        // on the one that opened it.
        delete &audio;
    }
}

// A scan cut short keeps the entries gathered so far and leaves the device open, so `open` is 1
// even for some failures. Only a device that was never opened expects 0.
TEST_F(MixerInventory, FailuresShortenTheListAndAnswerFalse)
{
    struct Case {
        const char* what;
        std::function<void(SimDriver&)> arrange;
        std::size_t records;
        int open;
        // The record after the device's, when there is one.
        std::vector<DWORD> firstLineIds;
    } cases[] = {
        {"no mixer device", [](SimDriver&) {}, 0, 0, {}},
        {"failed capability query",
         [](SimDriver& s) {
             s.addMixer(twoDestinations());
             s.failNext("mixerGetDevCapsA", MMSYSERR_NODRIVER);
         },
         0,
         0,
         {}},
        {"refused open",
         [](SimDriver& s) {
             s.addMixer(twoDestinations());
             s.failNext("mixerOpen", MMSYSERR_ALLOCATED);
         },
         0,
         0,
         {}},
        {"a device without destinations",
         [](SimDriver& s) {
             s.addMixer({"Empty", {}});
         },
         1,
         1,
         {}},
        {"the third line query fails",
         [](SimDriver& s) {
             s.addMixer(twoDestinations());
             // The last two arguments fail one call after letting two pass. Speakers and Wave are
             // queried, Synth fails, and with the device's own entry three records remain.
             s.failNext("mixerGetLineInfoA", MMSYSERR_ERROR, 1, 2);
         },
         3,
         1,
         {1, 2, none}},
        {"the second destination's query fails",
         [](SimDriver& s) {
             s.addMixer(twoDestinations());
             // Four queries pass: Speakers and its three sources. The fifth, for Recording, fails,
             // which leaves those four lines and the device.
             s.failNext("mixerGetLineInfoA", MMSYSERR_ERROR, 1, 4);
         },
         5,
         1,
         {1, 2, none}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim = std::make_shared<SimDriver>();
        installWaveDriver(sim);
        c.arrange(*sim);
        TAudio& audio = makeAudio();
        TMixerSettings& mixer = *audio.MixerSettings;
        EXPECT_FALSE(mixer.MixerAvailable);
        const std::vector<Record> list = records(mixer);
        EXPECT_EQ(list.size(), c.records);
        EXPECT_EQ(sim->openMixers(), c.open);
        // Cases with no line to look at leave the identifiers empty; the size check keeps list[1]
        // in range if the scan returned less than expected.
        if (!c.firstLineIds.empty() && list.size() > 1) {
            EXPECT_EQ((std::vector<DWORD>{list[1].volumeId, list[1].muteId, list[1].peakId}),
                      c.firstLineIds);
        }
        mixer.ReleaseMixer();
        EXPECT_EQ(mixer.Details, nullptr);
        EXPECT_EQ(sim->openMixers(), 0);
        // Releasing a mixer that was never opened must not call mixerClose at all, and an open one
        // is closed exactly once.
        EXPECT_EQ(sim->calls("mixerClose"), c.open);
        delete &audio;
    }
}

TEST_F(MixerInventory, UnreadableControlsAreLeftOutAndTheScanGoesOn)
{
    sim->addMixer(twoDestinations(), twoDestinationValues);
    // The speakers' controls cannot be listed; of the Wave line's, the
    // volume cannot be read.
    sim->failNext("mixerGetLineControlsA", MMSYSERR_ERROR);
    // Speakers never gets as far as reading values, so the first read to fail is that of control
    // 3, Wave's volume. Its mute, control 4, is read next and succeeds.
    sim->failNext("mixerGetControlDetailsA", MMSYSERR_ERROR);
    TAudio& audio = makeAudio();
    EXPECT_TRUE(audio.MixerSettings->MixerAvailable);
    const std::vector<Record> list = records(*audio.MixerSettings);
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ(list[1], (Record{0, 0, "Speakers", none, none, none, 0, 0, 0, 128, 0, 0, 1, 0}));
    EXPECT_EQ(list[2], (Record{0, 1, "Wave", none, 4, none, 0, 0, 0, 0, 0, 0, 1, 1}));
    // Synth follows the two damaged lines, so its volume identifier shows that the scan went on
    // past them.
    EXPECT_EQ(list[3].volumeId, 5u);
}

TEST_F(MixerInventory, AChangedControlIsReportedRawAndWithItsLine)
{
    sim->addMixer(twoDestinations(), twoDestinationValues);
    TAudio& audio = makeWatchedAudio();
    TObject* sender = audio.MixerSettings.get();
    // The handler takes 16-bit arguments, so a raw report carries only the low half of the handle.
    const auto handle = static_cast<int>(
        reinterpret_cast<std::uintptr_t>(audio.MixerSettings->MixerHandle) & 0xFFFF);
    struct Case {
        DWORD control;
        std::vector<Change> expected;
    } cases[] = {
        {6, {{sender, handle, 6}, {sender, 0, 3}}}, // volume of destination 0's source 2
        {10, {{sender, handle, 10}, {sender, 1, 1}}},
        {2, {{sender, handle, 2}, {sender, 0, 0}}},
        {7, {{sender, handle, 7}}},   // a peak meter
        {11, {{sender, handle, 11}}}, // a control of no recorded kind
    };
    // The raw report gives handle and control, and a second one gives destination and source if
    // the control is a recorded volume or mute. Control 6 belongs to CD, whose row is destination
    // 0, source 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        changes.clear();
        sim->changeMixerControl(0, c.control, {1, 1});
        ASSERT_TRUE(pumpUntil([&] { return !changes.empty(); }));
        // pumpUntil may stop at the first report. Draining the queue lets a surplus one show up in
        // the comparison.
        ProcessMessages();
        EXPECT_EQ(changes, c.expected);
    }
    // Only message 977 is acted upon.
    changes.clear();
    // SendMessageA returns after the window has handled the message, so no pumping is needed.
    // Control 6 is a recorded volume and would be reported if the message number were ignored.
    SendMessageA(audio.MixerSettings->MixerWindow->handle(), MM_MIXM_LINE_CHANGE, 1, 6);
    EXPECT_TRUE(changes.empty());
}

TEST_F(MixerInventory, NoticesPassOnlyOnceAScanSucceeded)
{
    // With no destinations the scan answers false but the device stays open, so the driver can
    // still send notices, which the component drops.
    sim->addMixer({"Empty", {}});
    TAudio& audio = makeWatchedAudio();
    sim->changeMixerControl(0, 1, {1});
    ProcessMessages();
    EXPECT_TRUE(changes.empty());
    // A partial list after a good scan still reports, matched against it.
    audio.MixerSettings->MixerAvailable = true;
    sim->changeMixerControl(0, 1, {2});
    EXPECT_TRUE(pumpUntil([&] { return !changes.empty(); }));
    ProcessMessages();
    // Just the raw report: the list holds only the device's entry, so no line matches control 1.
    EXPECT_EQ(changes.size(), 1u);
}

TEST_F(MixerInventory, SelectingAnotherDeviceRescansAndKeepsAvailability)
{
    sim->addMixer(twoDestinations(), twoDestinationValues);
    sim->addMixer(oneLine(1, {volume(1)}), {{1, {77}}});
    sim->addMixer(oneLine(1, {volume(1)}));
    TAudio& audio = makeWatchedAudio();
    TMixerSettings& mixer = *audio.MixerSettings;
    const HMIXER first = mixer.MixerHandle;

    // Device 0 is already selected, so choosing it again neither closes nor reopens anything.
    audio.SetMixerDeviceID(0);
    EXPECT_EQ(sim->calls("mixerOpen"), 1);
    EXPECT_EQ(sim->calls("mixerClose"), 0);

    audio.SetMixerDeviceID(1);
    EXPECT_EQ(audio.MixerDeviceID(), 1);
    EXPECT_EQ(sim->calls("mixerClose"), 1);
    EXPECT_EQ(sim->openMixers(), 1);
    // A new handle value lets the check further down tell the closed device from the open one.
    EXPECT_NE(mixer.MixerHandle, first);
    const std::vector<Record> list = records(mixer);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "One");
    EXPECT_EQ(list[1].left, 77);
    // The closed device's handle is refused from now on.
    MIXERLINEA line{};
    line.cbStruct = sizeof line;
    EXPECT_EQ(mixerGetLineInfoA(first, &line, MIXER_GETLINEINFOF_DESTINATION),
              MMSYSERR_INVALHANDLE);

    // The old device is closed before the new one is opened, so a refused open leaves no mixer and
    // no list. MixerAvailable still keeps the true of the earlier scan.
    sim->failNext("mixerOpen", MMSYSERR_ALLOCATED);
    audio.SetMixerDeviceID(2);
    EXPECT_EQ(mixer.Details, nullptr);
    EXPECT_EQ(sim->openMixers(), 0);
    EXPECT_TRUE(mixer.MixerAvailable);
}

TEST_F(MixerInventory, DestructionClosesTheMixerAndHandlesNoLaterNotice)
{
    sim->addMixer(twoDestinations(), twoDestinationValues);
    makeWatchedAudio();
    // The notice is queued while the component lives and is not pumped until it is gone, so
    // delivering it then would reach a destroyed object.
    sim->changeMixerControl(0, 1, {5, 5});
    delete owner->Audio1;
    EXPECT_EQ(sim->openMixers(), 0);
    EXPECT_EQ(sim->calls("mixerClose"), 1);
    ProcessMessages();
    EXPECT_TRUE(changes.empty());
}

TEST_F(MixerInventory, AHandlerMayDestroyTheComponent)
{
    sim->addMixer(twoDestinations(), twoDestinationValues);
    TAudio& audio = makeAudio();
    int calls = 0;
    audio.OnMixerChange = [&](TObject*, std::uint16_t, std::uint16_t) {
        // Counted before the delete, which destroys the component whose OnMixerChange holds this
        // closure.
        ++calls;
        delete owner->Audio1;
    };
    sim->changeMixerControl(0, 1, {5, 5});
    EXPECT_TRUE(pumpUntil([&] { return owner->Audio1 == nullptr; }));
    // Control 1 is the speakers' volume, so a line report would normally follow the raw one. It
    // must not come once the handler has destroyed the component.
    EXPECT_EQ(calls, 1);
}

using MixerServices = EngineTest;

TEST_F(MixerServices, CheckSizesHandlesAndIdentifiers)
{
    sim->addMixer(twoDestinations(), twoDestinationValues);
    MIXERCAPSA caps{};
    // A size one byte short of the structure is refused, and so is device 1 when only device 0
    // exists.
    EXPECT_EQ(mixerGetDevCapsA(0, &caps, sizeof caps - 1), MMSYSERR_INVALPARAM);
    EXPECT_EQ(mixerGetDevCapsA(1, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
    ASSERT_EQ(mixerGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.cDestinations, 2u);

    HMIXER handles[2] = {};
    EXPECT_EQ(mixerOpen(&handles[0], 0, 0, 0, CALLBACK_FUNCTION), MMSYSERR_INVALFLAG);
    ASSERT_EQ(mixerOpen(&handles[0], 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);

    MIXERLINEA line{};
    line.cbStruct = sizeof line - 1;
    EXPECT_EQ(mixerGetLineInfoA(handles[0], &line, MIXER_GETLINEINFOF_DESTINATION),
              MMSYSERR_INVALPARAM);
    line.cbStruct = sizeof line;
    line.dwDestination = 0;
    // Sources count from zero in these calls, so the three are 0 to 2 and 3 is the first invalid
    // one. CD is 2 here but source 3 in the component's list.
    line.dwSource = 3;
    EXPECT_EQ(mixerGetLineInfoA(handles[0], &line, MIXER_GETLINEINFOF_SOURCE), MIXERR_INVALLINE);
    line.dwSource = 2;
    ASSERT_EQ(mixerGetLineInfoA(handles[0], &line, MIXER_GETLINEINFOF_SOURCE), MMSYSERR_NOERROR);
    EXPECT_EQ(std::string(line.szName), "CD");
    // Includes control 11, which the inventory passes over: the service reports what the device
    // has.
    EXPECT_EQ(line.cControls, 3u);
    MIXERLINEA byId{};
    byId.cbStruct = sizeof byId;
    // The identifier alone finds the line; destination and source stay zero, which would otherwise
    // mean Wave.
    byId.dwLineID = line.dwLineID;
    ASSERT_EQ(mixerGetLineInfoA(handles[0], &byId, MIXER_GETLINEINFOF_LINEID), MMSYSERR_NOERROR);
    EXPECT_EQ(std::string(byId.szName), "CD");

    MIXERCONTROLA controls[3];
    // The array has room for three but the request claims two, so the refusal depends on the
    // claimed count.
    MIXERLINECONTROLSA request{sizeof request,        line.dwLineID, {0}, 2,
                               sizeof(MIXERCONTROLA), controls};
    // The buffer must hold every control of the line.
    EXPECT_EQ(mixerGetLineControlsA(handles[0], &request, MIXER_GETLINECONTROLSF_ALL),
              MMSYSERR_INVALPARAM);
    request.cControls = 3;
    ASSERT_EQ(mixerGetLineControlsA(handles[0], &request, MIXER_GETLINECONTROLSF_ALL),
              MMSYSERR_NOERROR);
    EXPECT_EQ(controls[1].dwControlID, 7u);
    EXPECT_EQ(controls[1].dwControlType, MIXERCONTROL_CONTROLTYPE_PEAKMETER);

    MIXERCONTROLDETAILS_UNSIGNED values[2];
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwControlID = 6;
    details.cChannels = 3; // neither 1 nor the line's two
    details.cbDetails = sizeof values[0];
    details.paDetails = values;
    EXPECT_EQ(mixerGetControlDetailsA(handles[0], &details, 0), MMSYSERR_INVALPARAM);
    details.cChannels = 2;
    ASSERT_EQ(mixerGetControlDetailsA(handles[0], &details, 0), MMSYSERR_NOERROR);
    // The second channel of control 6, whose values are 7 and 8.
    EXPECT_EQ(values[1].dwValue, 8u);
    details.dwControlID = 99;
    EXPECT_EQ(mixerGetControlDetailsA(handles[0], &details, 0), MIXERR_INVALCONTROL);

    // Handles are never used twice; a closed one is refused everywhere.
    ASSERT_EQ(mixerClose(handles[0]), MMSYSERR_NOERROR);
    // Opened only after the first was closed, the moment at which a reused handle value would
    // show.
    ASSERT_EQ(mixerOpen(&handles[1], 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_NE(handles[1], handles[0]);
    EXPECT_EQ(mixerClose(handles[0]), MMSYSERR_INVALHANDLE);
    // The request still names the unknown control 99, so this answer also shows that the handle is
    // checked before the control.
    EXPECT_EQ(mixerGetControlDetailsA(handles[0], &details, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mixerClose(handles[1]), MMSYSERR_NOERROR);
}

} // namespace
