#pragma once
// The application object, which drives the engine's event loop, gives Qt's
// own texts in Spanish, keeps Alt with a character from typing it (see
// AltKeyFilter), and is where a failure that leaves one of the program's
// handlers is reported: in the standard error box, after which the program
// goes on.
//
// Qt's libraries are built without exception support, so a failure must not
// unwind through them: their frames would skip their clean-up. Each handler
// therefore runs through runHandler(), which stops the failure at the
// handler's edge; notify() is the net for anything that still reaches the
// dispatch of an event.

#include "qt/EngineLoopDriver.h"
#include "qt/Keyboard.h"

#include <QApplication>
#include <QTranslator>

#include <functional>

class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    QTranslator m_qtTranslation;
    EngineLoopDriver m_engineLoop;
    AltKeyFilter m_altKeys;
};

// Runs one event handler of the program, reporting a failure that leaves it.
void runHandler(const std::function<void()>& handler);
