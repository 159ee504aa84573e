#pragma once
// The settings dialog's logic: the output file, the sample rate and the
// lamp's delay, kept in the registry under "Oravel\Default". It owns the
// program's settings store, which the main window reads too. What the dialog
// looks like is its face's (TForm2View).

#include "FormView.h"

#include <optional>
#include <string>

class TSettingsStore;

class TForm2View : public TFormView
{
public:
    // Edit1: the output file's name.
    virtual std::string FileNameText() const = 0;
    virtual void SetFileNameText(const std::string& Text) = 0;
    // ComboBox1's selected index, -1 for none.
    virtual int RateIndex() const = 0;
    virtual void SetRateIndex(int Index) = 0;
    // SpinEdit1's text, as typed.
    virtual std::string DelayText() const = 0;
    virtual void SetDelayText(const std::string& Text) = 0;
    // Enables the first Count of the three fields (the file name with its
    // "..." button, the rate, the delay) and disables the others.
    virtual void EnableFields(int Count) = 0;
    virtual void FocusFileName() = 0;
    // The file dialog ("Examinar"), opened in Folder and offering Name, or
    // where the platform's dialog opens by itself when Folder is empty; the
    // chosen file's full path, none when the user cancelled.
    virtual std::optional<std::string> ChooseFile(const std::string& Folder,
                                                  const std::string& Name) = 0;
};

class TForm2
{
public:
    // FormCreate: opens the settings store.
    explicit TForm2(TForm2View& View);
    // FormDestroy: frees it.
    ~TForm2();
    TForm2(const TForm2&) = delete;
    TForm2& operator=(const TForm2&) = delete;

    TSettingsStore* SettingsStore = nullptr;
    // Where a recording goes when none was chosen; set at every showing.
    std::string DefaultFileName;

    // The handlers, which the face runs through RunHandler. Cancel has none:
    // it closes the dialog and writes nothing.
    void FormShow();
    void Button1Click();
    void BitBtn1Click();

private:
    void FormCreate();
    void FormDestroy();

    TForm2View& FView;
    // How many of the three fields, in order, the latest showing could load
    // for the user to edit: OK writes those.
    int FLoaded = 0;
    std::string FLastChosenFile;
};
