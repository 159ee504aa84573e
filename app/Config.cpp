#include "Config.h"

#include "Settings.h"
#include "SettingsStore.h"
#include "runtime/Convert.h"
#include "services/Shell.h"

#include <filesystem>

namespace
{

std::filesystem::path pathOf(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Of(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace

TForm2::TForm2(TForm2View& View) : FView(View)
{
    FormCreate();
}

TForm2::~TForm2()
{
    FormDestroy();
}

void TForm2::FormCreate()
{
    SettingsStore = new TSettingsStore("Oravel");
}

void TForm2::FormDestroy()
{
    delete SettingsStore;
    SettingsStore = nullptr;
}

void TForm2::FormShow()
{
    // A directory that does not fit leaves the buffer empty, as none does.
    char directory[255] = {};
    defaultDirectory(directory, sizeof directory);
    DefaultFileName = std::string(directory) + PathDelimiter + "Sonido.wav";
    FLoaded = 0;
    // A value that could not be read cannot be edited: OK leaves it as
    // stored. A value of another type than text was read, though: its field
    // stays editable, and OK stores what it then holds as text in its place.
    // The fields after it were not read and stay as stored.
    try {
        TSettings settings;
        settings.Read(*SettingsStore, TSettings::TKey::FileName, DefaultFileName);
        FView.SetFileNameText(settings.FileName);
        ++FLoaded;
        settings.Read(*SettingsStore, TSettings::TKey::SampleRate, {});
        FView.SetRateIndex(SampleRateOf(settings.SampleRate) ? settings.SampleRate : -1);
        ++FLoaded;
        // As stored: the field corrects a value only when the user leaves it.
        settings.Read(*SettingsStore, TSettings::TKey::Interval, {});
        FView.SetDelayText(std::to_string(settings.Interval));
        ++FLoaded;
    } catch (const ERegistryTypeError&) {
        FView.EnableFields(++FLoaded);
        throw;
    } catch (...) {
        FView.EnableFields(FLoaded);
        throw;
    }
    FView.EnableFields(FLoaded);
    FView.FocusFileName();
}

void TForm2::Button1Click()
{
    // The dialog is not given the edit's text: it opens with the file last
    // chosen in it during this run, where that file is, and at first where
    // the platform's dialog opens by itself.
    const std::filesystem::path last = pathOf(FLastChosenFile);
    const std::optional<std::string> chosen =
        FView.ChooseFile(utf8Of(last.parent_path()), utf8Of(last.filename()));
    if (!chosen || chosen->empty()) return;
    // A name typed without an extension is a WAV file's: Wine's dialog leaves
    // its default extension off.
    std::filesystem::path file = pathOf(*chosen);
    if (!file.has_extension()) file += ".wav";
    FLastChosenFile = utf8Of(file);
    FView.SetFileNameText(FLastChosenFile);
}

void TForm2::BitBtn1Click()
{
    // Only the values this showing could read are written back. The dialog
    // closes with OK even when a value cannot be stored; what was stored
    // before the failure stays.
    TSettings settings;
    settings.FileName = FView.FileNameText();
    settings.SampleRate = FView.RateIndex();
    if (FLoaded > 0) settings.Write(*SettingsStore, TSettings::TKey::FileName);
    if (FLoaded > 1) settings.Write(*SettingsStore, TSettings::TKey::SampleRate);
    if (FLoaded > 2) {
        settings.Interval = StrToInt(FView.DelayText());
        settings.Write(*SettingsStore, TSettings::TKey::Interval);
    }
}
