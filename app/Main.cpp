#include "Main.h"

#include "Application.h"
#include "Audio.h"
#include "Config.h"
#include "ErrorBox.h"
#include "Look.h"
#include "RadioGroup.h"
#include "SettingsStore.h"
#include "Shape.h"
#include "alsa/AlsaError.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include <algorithm>

TForm1* Form1 = nullptr;
TForm2* Form2 = nullptr;

namespace
{

const QString startCaption = QStringLiteral("&Iniciar");

QFont classicFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// "Se perdieron 1,2 s de la grabación.", in milliseconds below a tenth of a
// second (never "0 ms" for a loss).
QString lostText(std::uint64_t frames, unsigned rate)
{
    if (rate == 0) rate = 1;
    const QString amount =
        frames * 10 >= rate
            ? QLocale(QLocale::Spanish).toString(double(frames) / rate, 'f', 1) + " s"
            : QString::number((frames * 1000 + rate - 1) / rate) + " ms";
    return QStringLiteral("Se perdieron %1 de la grabación.").arg(amount);
}

} // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), TComponent(nullptr)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Oravel"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    MainMenu1->setNativeMenuBar(false);
    Archivo1 = MainMenu1->addMenu(QStringLiteral("&Archivo"));
    Archivo1->setObjectName(QStringLiteral("Archivo1"));
    Salir1 = Archivo1->addAction(QStringLiteral("&Salir"));
    Salir1->setObjectName(QStringLiteral("Salir1"));
    Opciones1 = MainMenu1->addMenu(QStringLiteral("&Opciones"));
    Opciones1->setObjectName(QStringLiteral("Opciones1"));
    Configuraciones1 = Opciones1->addAction(QStringLiteral("&Configuraciones"));
    Configuraciones1->setObjectName(QStringLiteral("Configuraciones1"));

    Client = new QWidget(this);
    Client->setFixedSize(265, 111);
    setCentralWidget(Client);

    Button1 = new QPushButton(startCaption, Client);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(8, 80, 75, 25);

    GroupBox1 = new QGroupBox(QStringLiteral("Estado"), Client);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 8, 129, 65);

    Label1 = new QLabel(QStringLiteral("Inactivo..."), GroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 24, 90, 24);

    RadioGroup1 = new RadioGroup(QStringLiteral("Freq. de muestreo:"), Client);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1->setGeometry(144, 8, 113, 65);
    RadioGroup1->setItems(
        {QStringLiteral("11025 Hz"), QStringLiteral("16000 Hz"), QStringLiteral("22050 Hz")});

    Shape1 = new Shape(Client);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setGeometry(152, 84, 20, 20);
    Shape1->setBrushColor(QColor(255, 0, 0));
    Shape1->setPenWidth(2);

    Label2 = new QLabel(QStringLiteral("Hablar"), Client);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(176, 84, 54, 20);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(400);

    setTabOrder(Button1, RadioGroup1);

    applyClassicLook(*this);
    // Set after the window's font, which they would otherwise inherit.
    Label1->setFont(classicFont(19, true));
    Label2->setFont(classicFont(16, true));
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Sized now, not at the first showing: the settings dialog or an error
    // box can run inside that showing, before Qt would size the window, and
    // the window would be made at Qt's default 640 x 480.
    layout()->activate();

    connect(Button1, &QPushButton::clicked, this, handler(&TForm1::Button1Click));
    connect(RadioGroup1, &RadioGroup::clicked, this, handler(&TForm1::RadioGroup1Click));
    connect(Timer1, &QTimer::timeout, this, handler(&TForm1::Timer1Timer));
    connect(Salir1, &QAction::triggered, this, handler(&TForm1::Salir1Click));
    connect(Configuraciones1, &QAction::triggered, this, handler(&TForm1::Configuraciones1Click));

    // Enter presses the button wherever the focus is: outside a dialog Qt has
    // no default button.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, Button1, &QPushButton::click);
    }
}

TForm1::~TForm1()
{
    // Freed while the window is whole: stopping capture pumps messages, which
    // may reach this window.
    Timer1->stop();
    delete Audio1;
}

void TForm1::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == Audio1) Audio1 = nullptr;
}

void TForm1::makeAudio()
{
    if (m_audioMade) return;
    m_audioMade = true;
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

void TForm1::paintEvent(QPaintEvent* event)
{
    QMainWindow::paintEvent(event);
    // The component counts the devices and scans the mixer, which connects
    // to the sound server several times: done once the window is on screen,
    // not before.
    if (!m_audioScheduled) {
        m_audioScheduled = true;
        QTimer::singleShot(0, this, handler(&TForm1::makeAudio));
    }
}

void TForm1::showEvent(QShowEvent* event)
{
    // Spontaneous shows are the window coming back from being minimised.
    if (!event->spontaneous() && !m_shownBefore) {
        m_shownBefore = true;
        const QRect screenArea = screen()->geometry();
        const QSize size = sizeHint();
        move(screenArea.left() + (screenArea.width() - size.width()) / 2,
             screenArea.top() + (screenArea.height() - size.height()) / 2);
        QMainWindow::showEvent(event);
        runHandler([this] { FormShow(); });
        return;
    }
    QMainWindow::showEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    bool CanClose = true;
    runHandler([&] { FormCloseQuery(CanClose); });
    event->setAccepted(CanClose);
    if (CanClose) emit closed();
}

void TForm1::FormShow()
{
    WaveFileName = Form2->SettingsStore->ReadText("Default", "FileName", "");
    if (WaveFileName.empty()) {
        Configuraciones1Click();
        return;
    }
    RadioGroup1->setItemIndex(Form2->SettingsStore->ReadNumber("Default", "SampleRate", 1));
    setTimer1Interval(Form2->SettingsStore->ReadNumber("Default", "Interval", 400));
}

void TForm1::Configuraciones1Click()
{
    Form2->exec();
    WaveFileName = Form2->SettingsStore->ReadText("Default", "FileName", Form2->DefaultFileName);
    RadioGroup1->setItemIndex(Form2->SettingsStore->ReadNumber("Default", "SampleRate", 1));
    setTimer1Interval(Form2->SettingsStore->ReadNumber("Default", "Interval", 400));
}

void TForm1::RadioGroup1Click()
{
    if (!Audio1) return;
    switch (RadioGroup1->itemIndex()) {
    case 0:
        Audio1->Recorder->SetSampleRate(11025);
        break;
    case 1:
        Audio1->Recorder->SetSampleRate(16000);
        break;
    case 2:
        Audio1->Recorder->SetSampleRate(22050);
        break;
    default:
        break;
    }
}

void TForm1::Button1Click()
{
    if (Button1->text() != startCaption) {
        close();
        return;
    }
    // A press that comes before the window's first paint has passed.
    makeAudio();
    // The component released itself when the session ended: there is nothing
    // left to record with.
    if (!Audio1) {
        showMessage(QStringLiteral("No se pudo abrir dispositivo de grabación!"), false);
        return;
    }
    // A take without a file would be lost: the user is sent to the settings.
    if (WaveFileName.empty()) {
        ShowErrorMessage(
            QStringLiteral("No hay archivo de salida: elija uno en Opciones, Configuraciones."));
        return;
    }
    Button1->setText(QStringLiteral("&Detener"));
    Archivo1->menuAction()->setEnabled(false);
    Opciones1->menuAction()->setEnabled(false);
    RadioGroup1->setEnabled(false);
    Audio1->Recorder->WriteWaveFile(WaveFileName);
    Audio1->Recorder->Triggered = false;
    if (!Audio1->Recorder->StartRecording()) {
        // The box is the user's; the reason, with ALSA's own, goes to the log.
        qWarning("oravel: %s", withAlsaMessage(Audio1->LastError).c_str());
        showMessage(QStringLiteral("No se pudo abrir dispositivo de grabación!"), false);
        return;
    }
    m_capturing = true;
    // Only a take that runs tells the user to speak: the delay starts once
    // capture has started, and the lamp never turns green for a failed start.
    enableTimer1();
}

void TForm1::Timer1Timer()
{
    Shape1->setBrushColor(QColor(0, 128, 0));
    Label1->setText(QStringLiteral("Grabando..."));
    // The label grows with its text rather than cutting it off.
    Label1->resize(std::max(Label1->width(), Label1->sizeHint().width()), Label1->height());
    Timer1->stop();
}

void TForm1::Salir1Click()
{
    close();
}

void TForm1::FormCloseQuery(bool& CanClose)
{
    // A recorder whose device was lost mid-take closed by itself: the take
    // ended before the user ended it.
    const bool interrupted = m_capturing && Audio1 && !Audio1->Recorder->IsOpen;
    if (Audio1 && !Audio1->Recorder->StopRecording())
        showMessage(QStringLiteral("No se pudo detener la grabación!"), true);
    else if (interrupted)
        showMessage(QStringLiteral("La grabación se interrumpió antes de pulsar Detener: el "
                                   "archivo guarda lo grabado hasta entonces."),
                    true);
    // The stop pumps messages: the session's end may have taken the component.
    else if (Audio1 && Audio1->Recorder->LossCauses() != 0)
        showMessage(lostText(Audio1->Recorder->LostSamples(), Audio1->Recorder->SampleRate()),
                    true);
    CanClose = true;
}

std::function<void()> TForm1::handler(void (TForm1::*Method)())
{
    return [this, Method] { runHandler([this, Method] { (this->*Method)(); }); };
}

void TForm1::setTimer1Interval(int Interval)
{
    // A negative delay is no delay either; a timer has none below 0.
    Timer1->setInterval(Interval > 0 ? Interval : 0);
}

void TForm1::enableTimer1()
{
    // No delay means speak at once. A timer of 0 ms would wait for the next
    // pass of the event loop, and a modal box could hold that back.
    if (Timer1->interval() > 0)
        Timer1->start();
    else
        Timer1Timer();
}

void TForm1::showMessage(const QString& Text, bool Warning)
{
    QMessageBox box(Warning ? QMessageBox::Warning : QMessageBox::Information,
                    QStringLiteral("¡Error!"), Text, QMessageBox::Ok, this);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
