/*
 * Both functions end in the same modal box: the exception one unpacks its argument and hands the
 * texts to the message one.
 */
#include "qt/ErrorBox.h"

#include "FormView.h"
#include "qt/Keyboard.h"
#include "runtime/Exception.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>

void ShowErrorMessage(const QString& Message, const QString& Detail)
{
    const QString text = QString::fromStdString(ErrorBoxText(Message.toStdString()));

    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, QApplication::activeWindow());
    // Messages quote file names and user input, never markup.
    box.setTextFormat(Qt::PlainText);
    if (!Detail.isEmpty()) {
        box.setInformativeText(Detail);
        // Details quote file names too.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    // Must exist before exec(), while the focus is still on the control to return to; its
    // destructor runs after the box has closed.
    const FocusReturn focusReturn;
    box.exec();
}

void ShowException(const std::exception& E)
{
    // Null for a plain std::runtime_error, say, which then shows no detail.
    const auto* own = dynamic_cast<const Exception*>(&E);
    ShowErrorMessage(QString::fromUtf8(E.what()),
                     own ? QString::fromStdString(own->Detail) : QString());
}
