#pragma once
// The main window's logic: one recording per run. The button starts capture
// into the chosen WAV file and, pressed again, closes the window, which stops
// capture and completes the file. The lamp turns green once the delay has
// passed. What the window looks like is its face's (TForm1View): Qt's
// window on Linux, user32's on Windows.

#include "FormView.h"
#include "runtime/Component.h"

#include <string>

class TAudio;
class TForm2;

enum class TLamp { Red, Green };
// What the lamp tells the user, as assistive technology names it: red, wait;
// green, speak.
std::string LampName(TLamp Colour);
enum class TBoxIcon { Information, Warning };

class TForm1View : public TFormView
{
public:
    virtual void SetButtonCaption(const std::string& Caption) = 0;
    // The menus "&Archivo" and "&Opciones" and the radio group.
    virtual void EnableChoices(bool Enabled) = 0;
    // Selects the radio group's item, none for -1, without a click.
    virtual void ShowRadioGroupIndex(int Index) = 0;
    virtual void SetLamp(TLamp Colour) = 0;
    // The status label's text; the label grows rather than cut it off.
    virtual void SetStatus(const std::string& Text) = 0;
    // Tells assistive technology Text at once, as a status message: a screen
    // reader speaks it without the focus moving.
    virtual void Announce(const std::string& Text) = 0;
    // The timer ticks (TForm1::Timer1Timer) every Interval ms until stopped.
    virtual void StartTimer(int Interval) = 0;
    virtual void StopTimer() = 0;
    // A box with the caption "¡Error!" and one OK button, modal to the
    // whole application, with Detail, when there is one, as a line beneath
    // the text; returns once the user has closed it.
    virtual void ShowMessageBox(const std::string& Text, TBoxIcon Icon,
                                const std::string& Detail = {}) = 0;
    // Shows the settings dialog modally; returns once it has closed.
    virtual void ShowSettingsDialog() = 0;
    // Closes the window: the face runs TForm1::FormCloseQuery and, when it
    // allows the close, ends the program.
    virtual void Close() = 0;
    // The desktop portal's identifier of the window ("x11:1a2b"), which the
    // desktop ties a take's hold on its idle suspend to; empty for none.
    virtual std::string WindowIdentifier() const = 0;
};

class TForm1 : public TComponent
{
public:
    // The dialog holds the settings store the window reads.
    TForm1(TForm1View& View, TForm2& Form2);
    ~TForm1() override;

    // Made by MakeAudio(); empty again once the component has released
    // itself at the end of the session.
    TAudio* Audio1 = nullptr;

    // Makes the component: its face calls it once the window is on the
    // screen, since it counts the devices and scans the mixer, which
    // connects to the sound server several times. A press of the button
    // that comes sooner makes it too.
    void MakeAudio();

    const std::string& GetWaveFileName() const { return WaveFileName; }
    // The run's take failed: its start was refused, its file could not be
    // made, it broke off before the end, it ended before any sound reached
    // it, or its stop failed. The program then ends with status 1.
    bool TakeFailed() const { return FTakeFailed; }
    const std::string& ButtonCaption() const { return FCaption; }
    int TimerInterval() const { return FTimerInterval; }

    // The radio group's selected index, -1 for none.
    int RadioGroupIndex() const { return FRadioGroupIndex; }
    // As code sets it: kept in range (below -1 becomes -1, past the last item
    // the last one); selecting another item runs RadioGroup1Click, clearing
    // the selection runs nothing.
    void SetRadioGroupIndex(int Index);
    // The user chose item Index.
    void RadioGroupChosen(int Index);

    // The handlers, which the face runs through RunHandler.
    void FormShow();
    void Configuraciones1Click();
    void RadioGroup1Click();
    void Button1Click();
    void Timer1Timer();
    void Salir1Click();
    void FormCloseQuery(bool& CanClose);
    // The take broke off on its own (Audio1's OnRecordFailed): the window
    // says so at once, with why and what was kept, and the run ends.
    void Audio1RecordFailed();

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void SetTimer1Interval(int Interval);
    void EnableTimer1();
    void StopTimer1();
    // Reads the file name, Default when none is stored.
    void ReadFileName(const std::string& Default);
    // Reads the rate index and the delay after the file name.
    void ReadRateAndDelay();
    // Audio1 while it lasts: none once it has begun to release itself.
    TAudio* LiveAudio() const;

    TForm1View& FView;
    TForm2& FForm2;
    std::string WaveFileName;
    // Why the settings could not be read, for the user; empty once they were.
    std::string FSettingsUnreadable;
    std::string FCaption;
    int FRadioGroupIndex = -1;
    int FTimerInterval = 400;
    bool FTimerEnabled = false;
    bool FAudioMade = false;
    // A take was started and has not broken off.
    bool FCapturing = false;
    bool FTakeFailed = false;
};
