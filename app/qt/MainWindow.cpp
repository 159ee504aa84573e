#include "qt/MainWindow.h"

#include "qt/Accessible.h"
#include "qt/ConfigDialog.h"
#include "qt/ErrorBox.h"
#include "qt/Keyboard.h"
#include "qt/RadioGroup.h"
#include "qt/Shape.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include <algorithm>

MainWindow::MainWindow(ConfigDialog& dialog, QWidget* parent)
    : MainWindowWidgets(parent), m_dialog(dialog),
      m_form(std::make_unique<TForm1>(*this, dialog.form()))
{
    SetButtonCaption(m_form->ButtonCaption());
    Shape1->setAccessibleName(QString::fromStdString(LampName(TLamp::Red)));
    m_announcer = new Announcer(*Client);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));

    connect(Button1, &QPushButton::clicked, this, [this] { handle(&TForm1::Button1Click); });
    connect(RadioGroup1, &RadioGroup::chosen, this, [this](int index) {
        if (m_form) RunHandler(*this, [this, index] { m_form->RadioGroupChosen(index); });
    });
    connect(Timer1, &QTimer::timeout, this, [this] { handle(&TForm1::Timer1Timer); });
    connect(Salir1, &QAction::triggered, this, [this] { handle(&TForm1::Salir1Click); });
    connect(Configuraciones1, &QAction::triggered, this,
            [this] { handle(&TForm1::Configuraciones1Click); });

    // Enter presses the button wherever the focus is: outside a dialog Qt has
    // no default button.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, Button1, &QPushButton::click);
    }
    // F10 opens the first menu, as on Windows; Qt's menu bar has no key of
    // its own but Alt with a menu's letter.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(f10, &QShortcut::activated, this, [this] {
        if (Archivo1->menuAction()->isEnabled()) MainMenu1->setActiveAction(Archivo1->menuAction());
    });
}

MainWindow::~MainWindow()
{
    // Freed while the window is whole: stopping capture pumps messages, which
    // may reach this window.
    m_form.reset();
}

void MainWindow::handle(void (TForm1::*Handler)())
{
    // reset() in the destructor clears m_form before it destroys the form, so an event pumped
    // during that destruction finds null here and is dropped.
    if (m_form) RunHandler(*this, [this, Handler] { (m_form.get()->*Handler)(); });
}

void MainWindow::paintEvent(QPaintEvent* event)
{
    MainWindowWidgets::paintEvent(event);
    // The component comes once the window is on screen, not before.
    if (!m_audioScheduled) {
        m_audioScheduled = true;
        QTimer::singleShot(0, this, [this] { handle(&TForm1::MakeAudio); });
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    // Spontaneous shows are the window coming back from being minimised.
    if (!event->spontaneous() && !m_shownBefore) {
        m_shownBefore = true;
        const QRect screenArea = screen()->geometry();
        const QSize size = sizeHint();
        move(screenArea.left() + (screenArea.width() - size.width()) / 2,
             screenArea.top() + (screenArea.height() - size.height()) / 2);
        MainWindowWidgets::showEvent(event);
        handle(&TForm1::FormShow);
        return;
    }
    MainWindowWidgets::showEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    bool CanClose = true;
    if (m_form) RunHandler(*this, [&] { m_form->FormCloseQuery(CanClose); });
    event->setAccepted(CanClose);
    if (CanClose) m_announcer->afterLatestMessage([this] { emit closed(); });
}

void MainWindow::ShowErrorBox(const std::string& Message, const std::string& Detail)
{
    ShowErrorMessage(QString::fromStdString(Message), QString::fromStdString(Detail));
}

void MainWindow::SetButtonCaption(const std::string& Caption)
{
    Button1->setText(QString::fromStdString(Caption));
}

void MainWindow::EnableChoices(bool Enabled)
{
    // A menu's title in the bar is its action, so disabling that greys the title and keeps the
    // menu from opening.
    Archivo1->menuAction()->setEnabled(Enabled);
    Opciones1->menuAction()->setEnabled(Enabled);
    RadioGroup1->setEnabled(Enabled);
}

void MainWindow::ShowRadioGroupIndex(int Index)
{
    RadioGroup1->setItemIndex(Index);
}

void MainWindow::SetLamp(TLamp Colour)
{
    Shape1->setBrushColor(Colour == TLamp::Green ? QColor(0, 128, 0) : QColor(255, 0, 0));
    Shape1->setAccessibleName(QString::fromStdString(LampName(Colour)));
}

void MainWindow::SetStatus(const std::string& Text)
{
    Label1->setText(QString::fromStdString(Text));
    // The label grows with its text rather than cutting it off.
    Label1->resize(std::max(Label1->width(), Label1->sizeHint().width()), Label1->height());
}

void MainWindow::Announce(const std::string& Text)
{
    m_announcer->announce(QString::fromStdString(Text));
}

void MainWindow::StartTimer(int Interval)
{
    // The interval is in milliseconds; starting a running timer begins the wait anew.
    Timer1->start(Interval);
}

void MainWindow::StopTimer()
{
    Timer1->stop();
}

void MainWindow::ShowMessageBox(const std::string& Text, TBoxIcon Icon, const std::string& Detail)
{
    QMessageBox box(Icon == TBoxIcon::Warning ? QMessageBox::Warning : QMessageBox::Information,
                    QStringLiteral("¡Error!"), QString::fromStdString(Text), QMessageBox::Ok, this);
    box.setWindowModality(Qt::ApplicationModal);
    // The cause quotes file names and the system's words, never markup.
    box.setTextFormat(Qt::PlainText);
    if (!Detail.empty()) {
        box.setInformativeText(QString::fromStdString(Detail));
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    const FocusReturn focusReturn;
    box.exec();
}

void MainWindow::ShowSettingsDialog()
{
    const FocusReturn focusReturn;
    m_dialog.exec();
}

void MainWindow::Close()
{
    // Goes through closeEvent(), so FormCloseQuery() can still refuse.
    close();
}

std::string MainWindow::WindowIdentifier() const
{
    // Only X11's windows have an identifier the portal takes as it is;
    // Wayland's would have to be exported to it first.
    if (QGuiApplication::platformName() != "xcb") return {};
    return "x11:" + QString::number(winId(), 16).toStdString();
}
