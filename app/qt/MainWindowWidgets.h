#pragma once
// The main window's widgets as the Qt face shows them: the menu bar, the
// controls where Layout.h places them and the classic look, doing nothing
// yet. MainWindow gives them the window's logic; the start-up benchmark shows
// them alone, as plain Qt to measure the program against.

#include <QMainWindow>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class RadioGroup;
class Shape;

class MainWindowWidgets : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindowWidgets(QWidget* parent = nullptr);

    QWidget* Client;
    // Without a caption: the window's logic gives it.
    QPushButton* Button1;
    QGroupBox* GroupBox1;
    QLabel* Label1;
    RadioGroup* RadioGroup1;
    // Red, and unnamed: its name is the logic's too.
    Shape* Shape1;
    QLabel* Label2;
    QMenuBar* MainMenu1;
    QMenu* Archivo1;
    QAction* Salir1;
    QMenu* Opciones1;
    QAction* Configuraciones1;
};
