/*
 * Shows a message in a modal critical box; exception texts take the same path once decoded from
 * UTF-8.
 */
#include "ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

void ShowErrorMessage(const QString& Message)
{
    QString text = Message;
    // Compares character codes: "Listo" gains a full stop, but "Listo!" does not, because "!"
    // sorts below ".".
    if (!text.isEmpty() && text.back() > QLatin1Char('.')) text += QLatin1Char('.');

    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, QApplication::activeWindow());
    // Messages quote file names and user input, never markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void ShowException(const std::exception& E)
{
    ShowErrorMessage(QString::fromUtf8(E.what()));
}
