/*
 * Builds the whole window in one constructor: the menu bar, then a client area of fixed size, then
 * the controls on it, placed by the rectangles in Form1Layout. The classic style goes on once the
 * widgets exist, and the two labels with fonts of their own get them after it. Last, the layout is
 * fixed and activated, so the window has its final size before it is shown. No signal is connected
 * here.
 */
#include "qt/MainWindowWidgets.h"

#include "Layout.h"
#include "Settings.h"
#include "qt/Look.h"
#include "qt/RadioGroup.h"
#include "qt/Shape.h"

#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>

namespace
{

// The rectangle is in the parent's coordinates: Label1 is placed from the corner of GroupBox1, the
// others from that of Client.
void place(QWidget* widget, const char* name, const TPlace& at)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(at.Left, at.Top, at.Width, at.Height);
}

} // namespace

MainWindowWidgets::MainWindowWidgets(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Oravel"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(classicFont(Form1Layout::FontHeight));

    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    // A native menu bar may be shown outside the window; kept inside, its height is part of the
    // window's.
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
    Client->setFixedSize(Form1Layout::ClientWidth, Form1Layout::ClientHeight);
    setCentralWidget(Client);

    Button1 = new QPushButton(Client);
    place(Button1, "Button1", Form1Layout::Button1);
    GroupBox1 = new QGroupBox(QStringLiteral("Estado"), Client);
    place(GroupBox1, "GroupBox1", Form1Layout::GroupBox1);
    Label1 = new QLabel(QStringLiteral("Inactivo..."), GroupBox1);
    place(Label1, "Label1", Form1Layout::Label1);
    RadioGroup1 = new RadioGroup(QStringLiteral("Freq. de muestreo:"), Client);
    place(RadioGroup1, "RadioGroup1", Form1Layout::RadioGroup1);
    // The items keep the order of SampleRates, so an index in the group is also an index in that
    // table.
    QStringList rates;
    for (const TSampleRate& rate : SampleRates)
        rates << QString::fromLatin1(rate.Text);
    RadioGroup1->setItems(rates);
    Shape1 = new Shape(Client);
    place(Shape1, "Shape1", Form1Layout::Shape1);
    Shape1->setBrushColor(QColor(255, 0, 0));
    Shape1->setPenWidth(Form1Layout::ShapePenWidth);
    Label2 = new QLabel(QStringLiteral("Hablar"), Client);
    place(Label2, "Label2", Form1Layout::Label2);

    setTabOrder(Button1, RadioGroup1);

    applyClassicStyle(*this);
    Label1->setFont(classicFont(Form1Layout::Label1FontHeight, true));
    Label2->setFont(classicFont(Form1Layout::Label2FontHeight, true));
    // The window takes its size from its content, the client area plus the menu bar, and the user
    // cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Sized now, not at the first showing: the settings dialog or an error
    // box can run inside that showing, before Qt would size the window, and
    // the window would be made at Qt's default 640 x 480.
    layout()->activate();
}
