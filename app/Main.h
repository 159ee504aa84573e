#pragma once
// The main window: one recording per run. The button starts capture into the
// chosen WAV file and, pressed again, closes the window, which stops capture
// and completes the file. The lamp turns green once the delay has passed.

#include "runtime/Component.h"

#include <QMainWindow>

#include <functional>
#include <string>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QTimer;
class RadioGroup;
class Shape;
class TAudio;
class TForm2;

class TForm1 : public QMainWindow, public TComponent
{
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QWidget* Client;
    QPushButton* Button1;
    QGroupBox* GroupBox1;
    QLabel* Label1;
    RadioGroup* RadioGroup1;
    Shape* Shape1;
    QLabel* Label2;
    QTimer* Timer1;
    // Made just after the window's first paint (or at a press of the button
    // that comes sooner); empty again once the component has released itself
    // at the end of the session.
    TAudio* Audio1 = nullptr;
    QMenuBar* MainMenu1;
    QMenu* Archivo1;
    QAction* Salir1;
    QMenu* Opciones1;
    QAction* Configuraciones1;

    const std::string& waveFileName() const { return WaveFileName; }

    void FormCloseQuery(bool& CanClose);

signals:
    // The close was allowed: the program ends.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void makeAudio();
    void FormShow();
    void Configuraciones1Click();
    void RadioGroup1Click();
    void Button1Click();
    void Timer1Timer();
    void Salir1Click();

    // A slot running the handler, with a failure reported at its edge.
    std::function<void()> handler(void (TForm1::*Method)());
    void setTimer1Interval(int Interval);
    void enableTimer1();
    void showMessage(const QString& Text, bool Warning);

    std::string WaveFileName;
    bool m_shownBefore = false;
    bool m_audioScheduled = false;
    bool m_audioMade = false;
    // A take was started (and may have ended by itself since).
    bool m_capturing = false;
};

// The program's two windows, created at start-up. The main window reaches the
// settings store through the dialog.
extern TForm1* Form1;
extern TForm2* Form2;
