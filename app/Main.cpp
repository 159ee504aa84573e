#include "Main.h"

#include "Audio.h"
#include "Config.h"
#include "FileFailure.h"
#include "Settings.h"
#include "services/SoundSystem.h"

#include <algorithm>
#include <cstdio>

namespace
{

const std::string startCaption = "&Iniciar";

} // namespace

TForm1::TForm1(TForm1View& View, TForm2& Form2)
    : TComponent(nullptr), FView(View), FForm2(Form2), FCaption(startCaption)
{
}

TForm1::~TForm1()
{
    // Freed while the window is whole: stopping capture pumps messages.
    StopTimer1();
    delete Audio1;
}

void TForm1::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == Audio1) Audio1 = nullptr;
}

void TForm1::MakeAudio()
{
    if (FAudioMade) return;
    FAudioMade = true;
    Audio1 = new TAudio(this);
    Audio1->Name = "Audio1";
    Audio1->Recorder->SetSampleRate(16000);
    Audio1->Player->SetSampleRate(16000);
    Audio1->Recorder->SetTrigLevel(0);
    Audio1->Recorder->Triggered = false;
    Audio1->SetVersion("4.1 (32bit)");
    // The rate the stored settings chose before the component existed.
    RadioGroup1Click();
}

void TForm1::setRadioGroupIndex(int Index)
{
    const int last = static_cast<int>(SampleRates.size()) - 1;
    Index = std::clamp(Index, -1, last);
    if (Index == FRadioGroupIndex) return;
    FRadioGroupIndex = Index;
    FView.ShowRadioGroupIndex(Index);
    if (Index != -1) RadioGroup1Click();
}

void TForm1::radioGroupChosen(int Index)
{
    if (Index < 0 || Index == FRadioGroupIndex) return;
    setRadioGroupIndex(Index);
}

void TForm1::ReadRateAndDelay()
{
    TSettings settings;
    settings.Read(*FForm2.SettingsStore, TSettings::TKey::SampleRate, {});
    setRadioGroupIndex(settings.SampleRate);
    settings.Read(*FForm2.SettingsStore, TSettings::TKey::Interval, {});
    SetTimer1Interval(settings.Interval);
}

void TForm1::FormShow()
{
    TSettings settings;
    settings.Read(*FForm2.SettingsStore, TSettings::TKey::FileName, "");
    WaveFileName = settings.FileName;
    if (WaveFileName.empty()) {
        Configuraciones1Click();
        return;
    }
    ReadRateAndDelay();
}

void TForm1::Configuraciones1Click()
{
    FView.ShowSettingsDialog();
    TSettings settings;
    settings.Read(*FForm2.SettingsStore, TSettings::TKey::FileName, FForm2.DefaultFileName);
    WaveFileName = settings.FileName;
    ReadRateAndDelay();
}

void TForm1::RadioGroup1Click()
{
    TAudio* audio = LiveAudio();
    if (!audio) return;
    if (const auto rate = SampleRateOf(FRadioGroupIndex)) audio->Recorder->SetSampleRate(*rate);
}

void TForm1::Button1Click()
{
    if (FCaption != startCaption) {
        FView.Close();
        return;
    }
    MakeAudio();
    // The component released itself when the session ended: there is nothing
    // left to record with.
    if (!LiveAudio()) {
        FTakeFailed = true;
        FView.ShowMessageBox("No se pudo abrir dispositivo de grabación!", TBoxIcon::Information);
        return;
    }
    // A take without a file would be lost: the user is sent to the settings.
    if (WaveFileName.empty())
        throw Exception("No hay archivo de salida: elija uno en Opciones, Configuraciones.");
    FCaption = "&Detener";
    FView.SetButtonCaption(FCaption);
    FView.EnableChoices(false);
    try {
        Audio1->Recorder->WriteWaveFile(WaveFileName);
    } catch (EStreamError& E) {
        FTakeFailed = true;
        // The file's own message, and why, in the user's words, beneath it.
        E.Detail = FileFailureText(E.Cause, E.Reason);
        throw;
    } catch (...) {
        FTakeFailed = true;
        throw;
    }
    Audio1->Recorder->Triggered = false;
    if (!Audio1->Recorder->StartRecording()) {
        FTakeFailed = true;
        // The reason, with the sound system's own, goes to the log too.
        std::fprintf(stderr, "oravel: %s\n", withSoundSystemMessage(Audio1->LastError).c_str());
        // The new take could not take its file's place: the file's failure,
        // not the device's.
        if (const TFileFailure& file = Audio1->Recorder->FileFailure(); file.Failed())
            FView.ShowErrorBox("Cannot create file " + file.FileName,
                               FileFailureText(file.Cause, file.Reason));
        else
            FView.ShowMessageBox("No se pudo abrir dispositivo de grabación!",
                                 TBoxIcon::Information);
        return;
    }
    FCapturing = true;
    // Only a take that runs tells the user to speak: the delay starts once
    // capture has started, and the lamp never turns green for a failed start.
    EnableTimer1();
}

void TForm1::Timer1Timer()
{
    FView.SetLamp(TLamp::Green);
    FView.SetStatus("Grabando...");
    StopTimer1();
}

void TForm1::Salir1Click()
{
    FView.Close();
}

TAudio* TForm1::LiveAudio() const
{
    return Audio1 && !Audio1->Destroying() ? Audio1 : nullptr;
}

void TForm1::FormCloseQuery(bool& CanClose)
{
    // A component that releases itself at the session's end (its stop pumps
    // messages, and the close query can come inside it) is gone already.
    if (TAudio* audio = LiveAudio()) {
        // A recorder whose device was lost mid-take closed by itself: the
        // take ended before the user ended it.
        const bool interrupted = FCapturing && !audio->Recorder->IsOpen;
        const bool stopped = audio->Recorder->StopRecording();
        FTakeFailed = FTakeFailed || !stopped || interrupted;
        if (!stopped) {
            // A file that failed says why beneath the box's own text.
            const TFileFailure& file = audio->Recorder->FileFailure();
            FView.ShowMessageBox("No se pudo detener la grabación!", TBoxIcon::Warning,
                                 FileFailureText(file.Cause, file.Reason));
        } else if (interrupted)
            FView.ShowMessageBox("La grabación se interrumpió antes de pulsar Detener: el archivo "
                                 "guarda lo grabado hasta entonces.",
                                 TBoxIcon::Warning);
        // The stop pumps messages: the session's end may have taken the
        // component.
        else if ((audio = LiveAudio()) && audio->Recorder->LossCauses() != 0)
            FView.ShowMessageBox("Se perdieron " + audio->Recorder->LostDuration(',') +
                                     " de la grabación.",
                                 TBoxIcon::Warning);
    }
    CanClose = true;
}

void TForm1::SetTimer1Interval(int Interval)
{
    // A negative delay is no delay either.
    FTimerInterval = std::max(Interval, 0);
}

void TForm1::EnableTimer1()
{
    // No delay means speak at once: a timer of 0 ms would wait for the next
    // pass of the event loop, and a modal box could hold that back.
    if (FTimerInterval == 0) {
        Timer1Timer();
        return;
    }
    FTimerEnabled = true;
    FView.StartTimer(FTimerInterval);
}

void TForm1::StopTimer1()
{
    if (!FTimerEnabled) return;
    FTimerEnabled = false;
    FView.StopTimer();
}
