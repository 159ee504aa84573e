#include "Main.h"

#include "Audio.h"
#include "Config.h"
#include "FileFailure.h"
#include "Settings.h"
#include "SettingsStore.h"
#include "services/SoundSystem.h"

#include <algorithm>
#include <cstdio>

namespace
{

const std::string startCaption = "&Iniciar";

// What is missing from a complete take, in one box: the input lost on the
// way, and the time the machine slept; empty when nothing is.
std::string gapText(const TRecorder& recorder)
{
    std::string text;
    if (recorder.LossCauses() != 0)
        text = "Se perdieron " + recorder.LostDuration(',') + " de la grabación.";
    if (recorder.TimeAsleep().count() != 0)
        text += (text.empty() ? "" : " ") + std::string("El equipo estuvo suspendido ") +
                recorder.AsleepDuration(',') + " durante la grabación; ese tiempo no se grabó.";
    return text;
}

// What the user finds of a take that ended, for the line beneath a box.
std::string keptText(const TRecorder& recorder, const std::string& fileName)
{
    if (recorder.KeptFileName().empty()) return "No se guardó nada de esta grabación.";
    const std::string duration = recorder.KeptDuration(',');
    if (recorder.KeptFileName() == fileName)
        return "El archivo guarda los primeros " + duration + " de la grabación.";
    return "Lo grabado, " + duration + ", se guardó en " + recorder.KeptFileName() + ".";
}

} // namespace

std::string LampName(TLamp Colour)
{
    return Colour == TLamp::Green ? "Hable" : "Espere";
}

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
    Audio1->OnRecordFailed = [this](TObject*) {
        RunHandler(FView, [this] { Audio1RecordFailed(); });
    };
    // A take that cannot hold the machine awake goes on all the same: the
    // log says so.
    Audio1->OnSuspendHold = [this](TObject*) {
        if (TAudio* audio = LiveAudio();
            audio && audio->Recorder->SuspendHolder() == SuspendHold::Holder::None)
            std::fprintf(stderr, "oravel: the machine may suspend during the take: %s\n",
                         audio->Recorder->SuspendHoldProblem().c_str());
    };
    Audio1->ParentWindow = FView.WindowIdentifier();
    // The rate the stored settings chose before the component existed.
    RadioGroup1Click();
}

void TForm1::SetRadioGroupIndex(int Index)
{
    const int last = static_cast<int>(SampleRates.size()) - 1;
    Index = std::clamp(Index, -1, last);
    if (Index == FRadioGroupIndex) return;
    FRadioGroupIndex = Index;
    FView.ShowRadioGroupIndex(Index);
    if (Index != -1) RadioGroup1Click();
}

void TForm1::RadioGroupChosen(int Index)
{
    if (Index < 0 || Index == FRadioGroupIndex) return;
    SetRadioGroupIndex(Index);
}

void TForm1::ReadRateAndDelay()
{
    TSettings settings;
    settings.Read(*FForm2.SettingsStore, TSettings::TKey::SampleRate, {});
    SetRadioGroupIndex(settings.SampleRate);
    settings.Read(*FForm2.SettingsStore, TSettings::TKey::Interval, {});
    SetTimer1Interval(settings.Interval);
}

void TForm1::ReadFileName(const std::string& Default)
{
    TSettings settings;
    try {
        settings.Read(*FForm2.SettingsStore, TSettings::TKey::FileName, Default);
    } catch (const ERegistryException& E) {
        // A value of another type was read, and the dialog can store one in
        // its place; a hive that cannot be read stores nothing.
        FSettingsUnreadable = dynamic_cast<const ERegistryTypeError*>(&E) ? "" : E.Detail;
        throw;
    }
    FSettingsUnreadable.clear();
    WaveFileName = settings.FileName;
}

void TForm1::FormShow()
{
    ReadFileName("");
    if (WaveFileName.empty()) {
        Configuraciones1Click();
        return;
    }
    ReadRateAndDelay();
}

void TForm1::Configuraciones1Click()
{
    FView.ShowSettingsDialog();
    ReadFileName(FForm2.DefaultFileName);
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
        if (FCapturing) FView.Announce("Grabación terminada.");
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
    // A take without a file would be lost: the user is sent to the settings,
    // unless they cannot be read.
    if (WaveFileName.empty() && !FSettingsUnreadable.empty())
        throw Exception("No se pueden leer las configuraciones, y sin ellas no hay archivo de "
                        "salida.",
                        FSettingsUnreadable);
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
        FView.ShowMessageBox("No se pudo abrir dispositivo de grabación!", TBoxIcon::Information);
        return;
    }
    FCapturing = true;
    FView.Announce("Grabación en marcha: espere a la luz verde para hablar.");
    // Only a take that runs tells the user to speak: the delay starts once
    // capture has started, and the lamp never turns green for a failed start.
    EnableTimer1();
}

void TForm1::Timer1Timer()
{
    FView.SetLamp(TLamp::Green);
    FView.SetStatus("Grabando...");
    // The moment that matters: whoever cannot see the lamp hears it.
    FView.Announce("Luz verde: hable.");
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
        const bool capturing = FCapturing;
        FCapturing = false;
        const bool stopped = audio->Recorder->StopRecording();
        FTakeFailed = FTakeFailed || !stopped;
        if (!stopped) {
            // A file that failed says why beneath the box's own text, and
            // what it kept.
            const TFileFailure& file = audio->Recorder->FileFailure();
            FView.ShowMessageBox("No se pudo detener la grabación!", TBoxIcon::Warning,
                                 file.Failed() ? FileFailureText(file.Cause, file.Reason) + " " +
                                                     keptText(*audio->Recorder, WaveFileName)
                                               : std::string());
        } else if (capturing && audio->Recorder->KeptFileName().empty()) {
            // The take ended before any sound reached it.
            FTakeFailed = true;
            FView.ShowMessageBox("No se grabó nada: la grabación terminó antes de que llegara "
                                 "sonido del dispositivo.",
                                 TBoxIcon::Warning, "No se escribió nada en " + WaveFileName + ".");
        }
        // The stop pumps messages: the session's end may have taken the
        // component.
        else if (capturing && (audio = LiveAudio()))
            if (const std::string gap = gapText(*audio->Recorder); !gap.empty())
                FView.ShowMessageBox(gap, TBoxIcon::Warning);
    }
    CanClose = true;
}

void TForm1::Audio1RecordFailed()
{
    TAudio* audio = LiveAudio();
    if (!audio || !FCapturing) return;
    FCapturing = false;
    FTakeFailed = true;
    StopTimer1();
    FView.SetLamp(TLamp::Red);
    FView.SetStatus("Interrumpido");
    FView.Announce("La grabación se interrumpió.");
    const TRecorder& recorder = *audio->Recorder;
    const TFileFailure& file = recorder.FileFailure();
    // The engine's reason, with the sound system's own, goes to the log.
    std::fprintf(stderr, "oravel: %s\n", withSoundSystemMessage(audio->LastError).c_str());
    const std::string cause =
        file.Failed() ? FileFailureText(file.Cause, file.Reason)
                      : "Se perdió el dispositivo de grabación, o su servidor de sonido se detuvo.";
    FView.ShowMessageBox("La grabación se interrumpió.", TBoxIcon::Warning,
                         cause + " " + keptText(recorder, WaveFileName));
    // The run ends as after a stop.
    FView.Close();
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
