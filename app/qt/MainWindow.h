#pragma once
// The main window's face in Qt, over its logic (TForm1): its widgets
// (MainWindowWidgets) doing what the logic says.

#include "Main.h"
#include "qt/MainWindowWidgets.h"

#include <memory>

class Announcer;
class ConfigDialog;
class QTimer;

class MainWindow : public MainWindowWidgets, public TForm1View
{
    Q_OBJECT
public:
    // The dialog is shown from the menu and at a first start, and holds the
    // settings store the window reads.
    explicit MainWindow(ConfigDialog& dialog, QWidget* parent = nullptr);
    ~MainWindow() override;

    TForm1& form() { return *m_form; }

    QTimer* Timer1;

    // TForm1View
    void ShowErrorBox(const std::string& Message, const std::string& Detail) override;
    void SetButtonCaption(const std::string& Caption) override;
    void EnableChoices(bool Enabled) override;
    void ShowRadioGroupIndex(int Index) override;
    void SetLamp(TLamp Colour) override;
    void SetStatus(const std::string& Text) override;
    void Announce(const std::string& Text) override;
    void StartTimer(int Interval) override;
    void StopTimer() override;
    void ShowMessageBox(const std::string& Text, TBoxIcon Icon, const std::string& Detail) override;
    void ShowSettingsDialog() override;
    void Close() override;
    std::string WindowIdentifier() const override;

signals:
    // The close was allowed: the program ends.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Runs a handler of the logic, which is gone while it is being freed.
    void handle(void (TForm1::*Handler)());

    ConfigDialog& m_dialog;
    Announcer* m_announcer;
    std::unique_ptr<TForm1> m_form;
    bool m_shownBefore = false;
    bool m_audioScheduled = false;
};
