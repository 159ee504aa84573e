/*
 * Drives the settings dialog, its delay field, its file chooser and the error box with key and
 * mouse events, and checks what the widgets show and what ends up in the settings store. The
 * fixtures make a private home first and the dialog after it, so a test starts with nothing
 * stored. A typical test shows the dialog without blocking, acts on it, waits until it hides and
 * then reads the values back through a store of its own. Where a modal window would block the
 * test, a watcher is set up before the action that opens it. Qt needs its application object
 * before the first widget, so the tests run under a main of their own.
 */
#include "SettingsStore.h"
#include "TempDir.h"
#include "TestSupport.h"
#include "qt/Application.h"
#include "qt/ConfigDialog.h"
#include "qt/ErrorBox.h"
#include "qt/SpinEdit.h"
#include "runtime/Convert.h"
#include "services/Registry.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include "GuiSupport.h"
#include "LayoutCases.h"
#include "StoredSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>

namespace
{

// A private HOME and registry hive; set before the dialog opens its store.
class TestHome
{
public:
    // The environment belongs to the whole process and keeps these values when the fixture is
    // gone; the next fixture overwrites them with folders of its own, which is why setenv is told
    // to replace.
    TestHome()
    {
        // The folder has to exist: the file dialog is expected to open in it when nothing has been
        // chosen yet.
        std::filesystem::create_directories(home());
        setenv("HOME", home().c_str(), 1);
        setenv("XDG_CONFIG_HOME", m_dir.file("config").c_str(), 1);
    }
    std::string home() const { return m_dir.file("home"); }
    std::string file(const std::string& name) const { return m_dir.file(name); }

private:
    TempDir m_dir;
};

// The dialog under test with its private home. The helpers that use ASSERT_TRUE return early from
// themselves alone: after a failure in show(), focus() or typeInto() the calling test still runs
// on.
class ConfigDialogTest : public ::testing::Test
{
protected:
    // Opened on first use and kept for the rest of the test, so a test that never calls it meets
    // only what the dialog itself did to the settings.
    TSettingsStore& store()
    {
        if (!m_store) m_store = std::make_unique<TSettingsStore>("Oravel");
        return *m_store;
    }
    std::string stored(const char* ident) { return store().ReadText("Default", ident, "<none>"); }

    // Asks the registry itself, and only opens the key: opening never creates one, so the question
    // leaves no trace. Any failure to open counts as absent.
    static bool sectionExists()
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Oravel\\Default", 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    // Shows the dialog without blocking the test, active, with the keyboard.
    void show()
    {
        // open() returns at once where exec() would wait for the dialog to close, so the test can
        // go on and act as the user.
        form.open();
        ASSERT_TRUE(form.isVisible());
        ASSERT_TRUE(activate(&form));
    }
    // Runs the event loop until the dialog hides, and gives false when the deadline passes first.
    // It hides on OK and on Cancel alike, so tests that care which it was look at result() as
    // well.
    bool closed()
    {
        return QTest::qWaitFor([this] { return !form.isVisible(); }, kDeadlineMs);
    }
    // Focus arrives only in an active window, and possibly some events later, hence the wait. Keys
    // sent before it has arrived would test a field in the wrong state.
    void focus(QWidget* widget)
    {
        widget->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([widget] { return widget->hasFocus(); }, kDeadlineMs));
    }
    // The first key replaces the selected text. With an empty text no key is sent, so the old text
    // stays, selected: a caller that wants an empty field must press Backspace afterwards.
    void typeInto(QAbstractSpinBox* spin, const QString& text)
    {
        focus(spin);
        spin->selectAll();
        QTest::keyClicks(spin, text);
    }

    // The order of these members matters. The home is built before the dialog, so the environment
    // is set when the dialog looks for its store; destruction runs the other way, so the folder
    // outlives the dialog.
    TestHome home;
    ConfigDialog form;

private:
    // Declared last and so destroyed first, while the folder behind it still exists.
    std::unique_ptr<TSettingsStore> m_store;
};

// --- the standard error box ---

class ErrorBox : public ::testing::Test
{
protected:
    TestHome home;
};

// The last character decides, by its place in the character set: '/' comes just after the full
// stop and gets one added, '-' comes just before it and gets none, nor do the bracket, the bang
// and the quote. The letters, ñ among them, lie above it. An empty message has no last character
// and stays empty.
TEST_F(ErrorBox, AddsAFullStopAfterAnyCharacterAboveIt)
{
    const struct {
        QString message;
        QString shown;
    } cases[] = {
        {"'' is not a valid integer value", "'' is not a valid integer value."},
        {"Ends in a stop.", "Ends in a stop."},
        {"Ends in a slash /", "Ends in a slash /."},
        {"Ends in a bracket (x)", "Ends in a bracket (x)"},
        {"Ends in a bang!", "Ends in a bang!"},
        {"Ends in a dash -", "Ends in a dash -"},
        {"Invalid data type for 'Interval'", "Invalid data type for 'Interval'"},
        {"Termina en eñe: ñ", "Termina en eñe: ñ."},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The watch must stand before the box opens, and each message needs a new one so that
        // nothing seen in the row before can pass for this one's box.
        BoxWatch box;
        ShowErrorMessage(c.message);
        ASSERT_TRUE(box.shown());
        EXPECT_EQ(box.text, c.shown);
        EXPECT_EQ(box.title, "Oravel");
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
        EXPECT_EQ(box.okText, "Aceptar");
    }
}

TEST_F(ErrorBox, ShowsTheExceptionsMessageAsPlainText)
{
    // The message carries tags on purpose: shown as rich text, they would vanish into bold type
    // and the user would not see the value that was refused.
    BoxWatch box;
    ShowException(EConvertError("'<b>Año</b>' is not a valid integer value"));
    ASSERT_TRUE(box.shown());
    EXPECT_EQ(box.text, "'<b>Año</b>' is not a valid integer value.");
    EXPECT_EQ(box.format, Qt::PlainText);
    EXPECT_EQ(box.detail, "");

    // The cause beneath the message, as plain text too.
    BoxWatch detailed;
    // The message ends in a quote and gets no full stop, while the cause already has its own; both
    // must come through exactly as given.
    ShowException(ERegistryException("Failed to get data for 'FileName'", "En /tmp/<b>x</b>."));
    ASSERT_TRUE(detailed.shown());
    EXPECT_EQ(detailed.text, "Failed to get data for 'FileName'");
    EXPECT_EQ(detailed.detail, "En /tmp/<b>x</b>.");
    EXPECT_EQ(detailed.detailFormat, Qt::PlainText);
}

// --- look and layout ---

TEST_F(ConfigDialogTest, WindowTextsAndLook)
{
    show();
    EXPECT_EQ(form.windowTitle(), "Configuraciones");
    EXPECT_EQ(form.size(), QSize(form2ClientWidth, form2ClientHeight));
    // Equal smallest and largest sizes are what keeps the user from resizing the dialog.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowContextHelpButtonHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint));

    EXPECT_EQ(form.style()->name(), "windows");
    // In Qt a style set on one widget does not pass to its children, so they are checked one by
    // one, the combo box's list included, since it is a widget of its own.
    for (QWidget* child : {static_cast<QWidget*>(form.Edit1), static_cast<QWidget*>(form.SpinEdit1),
                           static_cast<QWidget*>(form.ComboBox1->view())})
        EXPECT_EQ(child->style(), form.style()) << child->metaObject()->className();
    // QFontInfo tells the font really drawn with, not the one asked for, so this fails where
    // Liberation Sans is not installed and Qt puts another in its place.
    const QFontInfo font(form.Label1->font());
    EXPECT_EQ(font.family(), "Liberation Sans");
    EXPECT_EQ(font.pixelSize(), 11);

    EXPECT_EQ(form.Label1->text(), "Archivo de salida:");
    EXPECT_EQ(form.Label2->text(), "Freq. de muestreo:");
    EXPECT_EQ(form.Label3->text(), "Tiempo de Retardo (ms):");
    EXPECT_EQ(form.Button1->text(), "...");
    EXPECT_EQ(form.BitBtn1->text(), "OK");
    EXPECT_EQ(form.BitBtn2->text(), "Cancelar");
    EXPECT_FALSE(form.BitBtn1->icon().isNull());
    EXPECT_FALSE(form.BitBtn2->icon().isNull());
    EXPECT_TRUE(form.BitBtn1->isDefault());
    QStringList items;
    for (int i = 0; i < form.ComboBox1->count(); ++i)
        items << form.ComboBox1->itemText(i);
    // The order is part of what is stored: SampleRate holds the index in this list, so 2 means
    // 22050 Hz. Reordering the items would change the meaning of settings already saved.
    EXPECT_EQ(items, QStringList({"11025 Hz", "16000 Hz", "22050 Hz"}));
    EXPECT_FALSE(form.ComboBox1->isEditable());
    // The delay field's tests count on these bounds: 9999 is corrected to 5000, and 0 to 1.
    EXPECT_EQ(form.SpinEdit1->minValue(), 1);
    EXPECT_EQ(form.SpinEdit1->maxValue(), 5000);
}

// Checks each control against the layout table. The table's names are the widgets' object names,
// so renaming a widget breaks the lookup before any position is compared.
TEST_F(ConfigDialogTest, ControlsWhereLaidOut)
{
    show();
    for (const ControlCase& c : form2Controls) {
        SCOPED_TRACE(c.name);
        auto* widget = form.findChild<QWidget*>(c.name);
        ASSERT_NE(widget, nullptr);
        // Position in the dialog's own coordinates, which are the table's, whatever the widget's
        // parent is; the parent is checked apart, below.
        const QRect inClient(widget->mapTo(&form, QPoint()), widget->size());
        EXPECT_EQ(inClient.topLeft(), QPoint(c.left, c.top));
        EXPECT_EQ(inClient.height(), c.height);
        // Every control is the dialog's own, the labels beside their fields.
        EXPECT_EQ(widget->parentWidget(), &form);
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            // Labels may grow to show their whole text, inside the frame.
            EXPECT_TRUE(c.label);
            EXPECT_GE(label->width(), c.width);
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
            // The frame's inner rectangle is given in the frame's coordinates. Moved by the
            // frame's position it is in the dialog's, as the label's geometry is, and the two can
            // be compared.
            EXPECT_TRUE(form.TabControl1->contentsRect()
                            .translated(form.TabControl1->pos())
                            .contains(label->geometry()));
        } else {
            EXPECT_EQ(inClient.width(), c.width);
        }
        EXPECT_TRUE(widget->isVisible());
    }
    // Controls over the frame are drawn above it.
    EXPECT_EQ(form.childAt(20, 18), form.Label1);
    EXPECT_EQ(form.childAt(20, 40), form.Edit1);
    // childAt gives the innermost widget at the point, which over the delay field may be the line
    // edit inside it, so a direct child of the field counts as well.
    const QWidget* inSpin = form.childAt(170, 100);
    EXPECT_TRUE(inSpin == form.SpinEdit1 || inSpin->parentWidget() == form.SpinEdit1);
}

// Each Tab goes to whichever widget has the focus by then. Seven presses pass six other controls
// and come back to Edit1, which shows that the chain is closed and has no further stop.
TEST_F(ConfigDialogTest, TabKeyVisitsTheControlsInOrder)
{
    show();
    focus(form.Edit1);
    QStringList visited;
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(visited, QStringList({"Button1", "ComboBox1", "SpinEdit1", "BitBtn1", "BitBtn2",
                                    "TabControl1", "Edit1"}));
}

TEST_F(ConfigDialogTest, Screenshot)
{
    show();
    const QString folder = QStringLiteral(ORAVEL_ARTIFACTS_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QImage shot = form.grab().toImage();
    // The picture is in device pixels: at a ratio of 2 the dialog's 296 by 177 become 592 by 354.
    EXPECT_EQ(shot.size(), QSize(296, 177) * shot.devicePixelRatio());
    EXPECT_TRUE(shot.save(folder + "/config-dialog.png"));
}

// --- showing ---

TEST_F(ConfigDialogTest, FirstShowingWithNothingStored)
{
    show();
    const std::string expected = home.home() + "/Sonido.wav";
    EXPECT_EQ(form.form().DefaultFileName, expected);
    EXPECT_EQ(form.Edit1->text().toStdString(), expected);
    EXPECT_EQ(form.ComboBox1->currentText(), "16000 Hz");
    EXPECT_EQ(form.SpinEdit1->text(), "400");
    EXPECT_EQ(QApplication::focusWidget(), form.Edit1);
    // Nothing before this line may call store() or press OK, so a section found here could only
    // come from showing the dialog.
    EXPECT_FALSE(sectionExists()) << "showing stores nothing";

    // Centred on the whole screen, not on the part that panels leave free, with halves rounded
    // down: on a screen of 800 by 600 the dialog stands at 252, 211.
    const QRect screen = form.screen()->geometry();
    EXPECT_EQ(form.pos(), QPoint(screen.left() + (screen.width() - 296) / 2,
                                 screen.top() + (screen.height() - 177) / 2));
}

TEST_F(ConfigDialogTest, EveryShowingReloadsAndKeepsThePlaceLeft)
{
    show();
    // Place and focus are both moved away from where the first showing put them. The second
    // showing must keep the one and reset the other, and neither could be told apart if left as it
    // was.
    form.move(10, 20);
    focus(form.SpinEdit1);
    form.BitBtn2->click();
    ASSERT_TRUE(closed());

    // Written while the dialog is hidden, so the new values can reach its fields only if the
    // second showing reads the store again.
    store().WriteText("Default", "FileName", "/grabaciones/toma.wav");
    store().WriteNumber("Default", "SampleRate", 2);
    store().WriteNumber("Default", "Interval", 125);
    show();
    EXPECT_EQ(form.pos(), QPoint(10, 20));
    EXPECT_EQ(form.Edit1->text(), "/grabaciones/toma.wav");
    EXPECT_EQ(form.ComboBox1->currentText(), "22050 Hz");
    EXPECT_EQ(form.SpinEdit1->text(), "125");
    EXPECT_EQ(QApplication::focusWidget(), form.Edit1);
}

TEST_F(ConfigDialogTest, AFileNameOfAnotherTypeCanBeReplacedFromTheDialog)
{
    store().WriteText("Default", "FileName", "/grabaciones/toma.wav");
    store().WriteNumber("Default", "SampleRate", 2);
    store().WriteNumber("Default", "Interval", 125);
    // Puts a number where the dialog expects text, over the name stored above, so reading FileName
    // fails on its type while the two values after it are sound.
    storeDword("FileName", 1);
    // A dialog of the test's own rather than the fixture's, shown with the watch already waiting,
    // because the error box comes up during show() itself.
    ConfigDialog dialog;
    BoxWatch box;
    dialog.show();
    ASSERT_TRUE(box.shown());
    // Ends in a quote, which sorts below the full stop: none is added.
    EXPECT_EQ(box.text, "Invalid data type for 'FileName'");
    // The value was read: its field can take another. The fields after it
    // were not, and stay as stored.
    EXPECT_TRUE(dialog.Edit1->isEnabled());
    EXPECT_TRUE(dialog.Button1->isEnabled());
    EXPECT_FALSE(dialog.ComboBox1->isEnabled());
    EXPECT_FALSE(dialog.SpinEdit1->isEnabled());
    dialog.Edit1->setText("/grabaciones/nueva.wav");
    BoxWatch noBox;
    // OK must write the one field that was read and pass over the disabled two. Their contents
    // were never loaded, and storing them would overwrite the 2 and the 125 that are still good.
    QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
    EXPECT_FALSE(noBox.shown()) << noBox.text.toStdString();
    EXPECT_EQ(stored("FileName"), "/grabaciones/nueva.wav");
    EXPECT_EQ(stored("SampleRate"), "2");
    EXPECT_EQ(stored("Interval"), "125");
}

TEST_F(ConfigDialogTest, DelayThatIsNoNumberIsReportedAndTheDialogStillClosesWithOk)
{
    store().WriteNumber("Default", "Interval", 250);
    // The watch is given the dialog so that it can also note whether the dialog was still on
    // screen when the box appeared.
    BoxWatch box(&form);
    // exec() does not return until the dialog closes, so everything the user does has to be
    // arranged beforehand and runs from inside it.
    OnModal<ConfigDialog> user([this](ConfigDialog*) {
        ASSERT_TRUE(activate(&form));
        form.Edit1->setText("/grabaciones/nueva.wav");
        form.ComboBox1->setCurrentIndex(2);
        focus(form.SpinEdit1);
        form.SpinEdit1->selectAll();
        QTest::keyClick(form.SpinEdit1, Qt::Key_Backspace);
        ASSERT_EQ(form.SpinEdit1->text(), "");
        QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    });
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    ASSERT_TRUE(user.ran());
    ASSERT_TRUE(box.shown());
    EXPECT_EQ(box.text, "'' is not a valid integer value.");
    EXPECT_EQ(box.title, "Oravel");
    EXPECT_TRUE(box.ownerStillShown) << "the error is shown before the dialog closes";
    // The name and the rate are stored although the delay is refused; only Interval keeps its
    // earlier 250.
    EXPECT_EQ(stored("FileName"), "/grabaciones/nueva.wav");
    EXPECT_EQ(stored("SampleRate"), "2");
    EXPECT_EQ(stored("Interval"), "250");
}

// Enter is pressed inside the field, which keeps the focus, so the number is stored as typed, out
// of range or not. A click on OK takes the focus away first, and leaving the field corrects it:
// 9999 becomes 5000, and 0 and -12 become 1. 3000 is in range and survives the click.
TEST_F(ConfigDialogTest, EnterKeepsTheTypedDelayWhileTheMouseCorrectsItFirst)
{
    const struct {
        QString typed;
        bool enter;
        std::string stored;
    } cases[] = {
        {"9999", true, "9999"}, {"9999", false, "5000"}, {"0", true, "0"},        {"0", false, "1"},
        {"-12", true, "-12"},   {"-12", false, "1"},     {"3000", false, "3000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.typed + (c.enter ? " + Enter" : " + click")).toStdString());
        show();
        typeInto(form.SpinEdit1, c.typed);
        ASSERT_EQ(form.SpinEdit1->text(), c.typed);
        if (c.enter)
            QTest::keyClick(form.SpinEdit1, Qt::Key_Return);
        else
            QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
        ASSERT_TRUE(closed());
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_EQ(stored("Interval"), c.stored);
    }
}

// --- the keyboard ---

// Alt with a character is a mnemonic or nothing: the dialog has none, so the
// fields keep what they held and Enter stores that. AltGr (Ctrl+Alt on
// Windows) and plain keys still type.
TEST_F(ConfigDialogTest, AltWithACharacterTypesNothing)
{
    show();
    const QString file = QString::fromStdString(home.file("elegido.wav"));
    form.Edit1->setText(file);
    typeInto(form.SpinEdit1, "250");
    form.ComboBox1->setCurrentIndex(2);
    for (QWidget* field : {static_cast<QWidget*>(form.Edit1), static_cast<QWidget*>(form.SpinEdit1),
                           static_cast<QWidget*>(form.ComboBox1)}) {
        SCOPED_TRACE(field->objectName().toStdString());
        focus(field);
        // The characters are chosen to do harm if Alt were ignored: '1' begins two of the rates
        // and could move the list away from the third, and a space would overwrite or open
        // something.
        for (const char key : {'a', 'f', 't', 'o', 'c', '1', ' '})
            QTest::keyClick(field, key, Qt::AltModifier);
        // Space would open the combo box's list.
        if (QWidget* popup = QApplication::activePopupWidget()) {
            // Closed before going on, since an open list would take the keys and the focus meant
            // for the next field.
            ADD_FAILURE() << "a list opened";
            popup->close();
        }
        EXPECT_EQ(QApplication::focusWidget(), field);
    }
    EXPECT_EQ(form.Edit1->text(), file);
    EXPECT_EQ(form.SpinEdit1->text(), "250");
    EXPECT_EQ(form.ComboBox1->currentIndex(), 2);

    focus(form.Edit1);
    // Puts the cursor at the end without selecting, so that what is typed next is added to the
    // name instead of replacing it.
    form.Edit1->end(false);
    // What AltGr produces: both modifiers are down, yet the event carries a text, and that text
    // has to be typed.
    QTest::sendKeyEvent(QTest::Click, form.Edit1, Qt::Key_Q, QStringLiteral("@"),
                        Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(form.Edit1, 'x');
    EXPECT_EQ(form.Edit1->text(), file + "@x");
    QTest::keyClick(form.Edit1, Qt::Key_Backspace);
    QTest::keyClick(form.Edit1, Qt::Key_Backspace);
    BoxWatch noBox;
    QTest::keyClick(form.Edit1, Qt::Key_Return);
    EXPECT_FALSE(noBox.shown()) << noBox.text.toStdString();
    ASSERT_TRUE(closed());
    EXPECT_EQ(stored("FileName"), file.toStdString());
    EXPECT_EQ(stored("Interval"), "250");
    EXPECT_EQ(stored("SampleRate"), "2");
}

// --- Cancel ---

TEST_F(ConfigDialogTest, CancelStoresNothing)
{
    // The three ways out. Each row changes all three fields first, so a write of any of them would
    // create the section, and since none may, the next row starts from an empty store again.
    const struct {
        const char* how;
        std::function<void(ConfigDialog&)> cancel;
    } cases[] = {
        {"button", [](ConfigDialog& f) { QTest::mouseClick(f.BitBtn2, Qt::LeftButton); }},
        {"Esc", [](ConfigDialog& f) { QTest::keyClick(f.SpinEdit1, Qt::Key_Escape); }},
        {"title bar", [](ConfigDialog& f) { f.close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        show();
        form.Edit1->setText("/grabaciones/otra.wav");
        form.ComboBox1->setCurrentIndex(0);
        typeInto(form.SpinEdit1, "77");
        c.cancel(form);
        ASSERT_TRUE(closed());
        EXPECT_EQ(form.result(), QDialog::Rejected);
        EXPECT_FALSE(sectionExists());
    }
}

// --- "..." ---

class Browse : public ConfigDialogTest
{
protected:
    // Clicks "..." and lets `inDialog` act on the file dialog it opens.
    void browse(const std::function<void(QFileDialog*)>& inDialog)
    {
        // Set up before the click, because the click does not return until the file dialog has
        // closed; `inDialog` runs in between and has to close it.
        OnModal<QFileDialog> dialog([&inDialog](QFileDialog* d) {
            EXPECT_TRUE(activate(d));
            inDialog(d);
        });
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        EXPECT_TRUE(dialog.ran());
        EXPECT_FALSE(form.OpenDialog1->isVisible());
    }
    // The name is one Qt gives inside its own file dialog; a dialog drawn by the desktop would
    // have no such child.
    static QLineEdit* nameField(QFileDialog* d)
    {
        return d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    }
    static QPushButton* button(QFileDialog* d, QDialogButtonBox::StandardButton which)
    {
        return d->findChild<QDialogButtonBox*>()->button(which);
    }
};

TEST_F(Browse, CancelLeavesTheEdit)
{
    show();
    form.Edit1->setText("/grabaciones/toma.wav");
    browse([](QFileDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Examinar");
        EXPECT_EQ(d->nameFilters(), QStringList("Archivos de sonido (*.wav)"));
        EXPECT_EQ(button(d, QDialogButtonBox::Open)->text(), "Abrir");
        EXPECT_EQ(button(d, QDialogButtonBox::Cancel)->text(), "Cancelar");
        nameField(d)->setText("/tmp/otra");
        QTest::mouseClick(button(d, QDialogButtonBox::Cancel), Qt::LeftButton);
    });
    EXPECT_EQ(form.Edit1->text(), "/grabaciones/toma.wav");
}

// The file dialog, Qt's own, types no Alt+character either; once it closes,
// by Cancel or by a choice, the focus is back on "..." in the active dialog.
TEST_F(Browse, TakesNoAltCharacterAndGivesTheFocusBackToExaminar)
{
    const QString folder = QString::fromStdString(home.file("tomas"));
    ASSERT_TRUE(QDir().mkpath(folder));
    show();
    // Cancelling goes first, so the name found in the edit after the loop can only come from the
    // second round.
    for (const bool choose : {false, true}) {
        SCOPED_TRACE(choose ? "chosen" : "cancelled");
        focus(form.Button1);
        // Tells a callback that never read the field from one that found it empty.
        QString typed = "<not seen>";
        OnModal<QFileDialog> dialog([&](QFileDialog* d) {
            ASSERT_TRUE(activate(d));
            nameField(d)->setFocus();
            nameField(d)->setText(folder + "/toma");
            QTest::keyClick(nameField(d), 'a', Qt::AltModifier);
            typed = nameField(d)->text();
            if (choose)
                QTest::keyClick(nameField(d), Qt::Key_Return);
            else
                QTest::keyClick(d, Qt::Key_Escape);
        });
        QTest::keyClick(form.Button1, Qt::Key_Space);
        ASSERT_TRUE(dialog.ran());
        EXPECT_EQ(typed, folder + "/toma");
        // The focus may return some events after the file dialog is gone, so it is waited for, not
        // read at once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.Button1->hasFocus(); }, kDeadlineMs));
        EXPECT_EQ(QApplication::activeWindow(), &form);
    }
    EXPECT_EQ(form.Edit1->text(), folder + "/toma.wav");
}

TEST_F(Browse, ChosenNameGetsWavAndIsOfferedAgain)
{
    const QString folder = QString::fromStdString(home.file("tomas"));
    ASSERT_TRUE(QDir().mkpath(folder));
    show();
    form.Edit1->setText("/grabaciones/toma.wav");
    QString offeredFirst = "<not seen>";
    browse([&](QFileDialog* d) {
        offeredFirst = nameField(d)->text();
        nameField(d)->setText(folder + "/NuevaToma");
        QPushButton* open = button(d, QDialogButtonBox::Open);
        // The button may become enabled only after the dialog has taken in the new name, and a
        // click on a disabled button does nothing.
        ASSERT_TRUE(QTest::qWaitFor([open] { return open->isEnabled(); }, kDeadlineMs));
        QTest::mouseClick(open, Qt::LeftButton);
    });
    EXPECT_EQ(offeredFirst, "") << "the dialog is not given the edit's text";
    EXPECT_EQ(form.Edit1->text(), folder + "/NuevaToma.wav");

    form.Edit1->setText("/grabaciones/toma.wav");
    QString offeredAgain;
    browse([&](QFileDialog* d) {
        offeredAgain = nameField(d)->text();
        QTest::keyClick(d, Qt::Key_Escape);
    });
    // What is offered is the last name chosen, without its folder and with the extension that was
    // added to it, not the edit's present text.
    EXPECT_EQ(offeredAgain, "NuevaToma.wav");
    EXPECT_EQ(form.Edit1->text(), "/grabaciones/toma.wav");
}

TEST_F(Browse, OpensAtHomeAndThenWhereTheLastChoiceWasWhateverTheEditHolds)
{
    const QString folder = QString::fromStdString(home.file("tomas"));
    const QString elsewhere = QString::fromStdString(home.file("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // The working folder is never the pick.
    const QString working = QDir::currentPath();
    // The working folder is made one that no step expects, so a dialog that fell back on it would
    // show.
    ASSERT_TRUE(QDir::setCurrent(elsewhere));
    show();
    // Puts `edit` in the field, opens the file dialog and returns the folder it opened in. An
    // empty `choose` cancels; any other is typed and accepted, and so sets where the next one
    // opens.
    const auto opensIn = [&](const QString& edit, const QString& choose) {
        form.Edit1->setText(edit);
        QString opened;
        browse([&](QFileDialog* d) {
            opened = d->directory().absolutePath();
            if (choose.isEmpty()) {
                QTest::keyClick(d, Qt::Key_Escape);
            } else {
                nameField(d)->setText(choose);
                QTest::keyClick(nameField(d), Qt::Key_Return);
            }
        });
        return opened;
    };
    // The dialog is not given the edit's text.
    EXPECT_EQ(opensIn(elsewhere + "/vieja.wav", {}), QString::fromStdString(home.home()));
    // Still home, because the call before was cancelled and chose nothing. This one chooses a file
    // in `folder`, and from here on that is where the dialog opens.
    EXPECT_EQ(opensIn("", folder + "/elegida.wav"), QString::fromStdString(home.home()));
    for (const QString& edit : {elsewhere + "/vieja.wav", QString("toma.wav"), QString()}) {
        SCOPED_TRACE(edit.toStdString());
        EXPECT_EQ(opensIn(edit, {}), folder);
    }
    // The working folder is the whole process's, and `elsewhere` goes away with this test's
    // temporary folder; later tests must not be left standing in it.
    QDir::setCurrent(working);
}

TEST_F(Browse, IsSpanishAndItsColumnsFitTheirHeadersAndDates)
{
    const QString folder = QString::fromStdString(home.file("tomas"));
    ASSERT_TRUE(QDir().mkpath(folder + "/carpeta"));
    std::ofstream((folder + "/vieja.wav").toStdString()) << "RIFF";
    show();
    browse([&](QFileDialog* d) {
        // Where the user goes from home.
        d->setDirectory(folder);
        auto* view = d->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->isVisible()) << "not the detail view";
        QAbstractItemModel* model = view->model();
        // Qt reads a folder in the background, so the rows come in late. Two are expected: the
        // subfolder and the one file made above.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return model->rowCount(view->rootIndex()) == 2; }, kDeadlineMs));
        QStringList headers;
        for (int column = 0; column < model->columnCount(); ++column)
            headers << model->headerData(column, Qt::Horizontal).toString();
        EXPECT_EQ(headers, QStringList({"Nombre", "Tamaño", "Tipo", "Última modificación"}));
        QStringList kinds;
        for (int row = 0; row < 2; ++row) {
            kinds << model->index(row, 2, view->rootIndex()).data().toString();
            const QString date = model->index(row, 3, view->rootIndex()).data().toString();
            // Days, months and hours may have one digit or two, the year and the minutes two:
            // 5/3/24 9:07 passes, 05/03/2024 does not.
            EXPECT_TRUE(QRegularExpression("^\\d{1,2}/\\d{1,2}/\\d{2} \\d{1,2}:\\d{2}$")
                            .match(date)
                            .hasMatch())
                << date.toStdString();
        }
        // Sorted because the order of the rows is not what is tested here.
        kinds.sort();
        EXPECT_EQ(kinds, QStringList({"Archivo WAV", "Carpeta"}));
        QHeaderView* header = view->header();
        ASSERT_TRUE(QTest::qWaitFor([&] { return header->sectionSize(3) > 0; }, kDeadlineMs));
        // From the second column on; the name column is left out, as names may be of any length.
        for (int column = 1; column < header->count(); ++column) {
            SCOPED_TRACE(headers.value(column).toStdString());
            EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column));
            // The cast is needed to compile: QTreeView makes this method protected, while its base
            // class has it public.
            EXPECT_GE(header->sectionSize(column),
                      static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column));
        }
        // Qt's own words on the dialog, from its Spanish translation.
        for (const QAbstractButton* tool : d->findChildren<QToolButton*>())
            EXPECT_FALSE(tool->toolTip().contains(QRegularExpression("^(Back|Forward|Parent|"
                                                                     "Create|List|Detail)")))
                << tool->toolTip().toStdString();
        const QString folderShot = QStringLiteral(ORAVEL_ARTIFACTS_DIR);
        ASSERT_TRUE(QDir().mkpath(folderShot));
        EXPECT_TRUE(d->grab().save(folderShot + "/file-dialog.png"));
        QTest::keyClick(d, Qt::Key_Escape);
    });
}

// --- Qt's own texts ---

struct ContextMenu {
    // The texts as the menu holds them, separators left out: '&' marks the mnemonic and a tab
    // comes before the shortcut.
    QStringList entries;
    QImage shot;
};

// The entries of the context menu that `widget` opens, and a picture of it.
ContextMenu contextMenuOf(QWidget* widget)
{
    ContextMenu seen;
    bool closed = false;
    QTimer poll;
    // The menu may run an event loop of its own before sendEvent returns, so it is looked for from
    // a timer, which fires in that loop too. The flag keeps a later tick from reading a second
    // menu, and the picture is taken before closing.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (closed || !menu || !menu->isVisible()) return;
        closed = true;
        for (const QAction* action : menu->actions())
            if (!action->isSeparator()) seen.entries << action->text();
        seen.shot = menu->grab().toImage();
        menu->close();
    });
    poll.start(10);
    const QPoint at = widget->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed; }, kDeadlineMs)) << "no context menu";
    return seen;
}

TEST_F(ConfigDialogTest, ContextMenusAreSpanish)
{
    show();
    const ContextMenu edit = contextMenuOf(form.Edit1);
    // Only the first seven entries are compared; whatever follows them is covered just by the
    // search for English words below.
    EXPECT_EQ(edit.entries.mid(0, 7),
              QStringList({"&Deshacer\tControl+Z", "&Rehacer\tControl+Y", "Cor&tar\tControl+X",
                           "&Copiar\tControl+C", "&Pegar\tControl+V", "Borrar",
                           "Seleccionar todo\tControl+A"}));
    const QString folder = QStringLiteral(ORAVEL_ARTIFACTS_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(edit.shot.save(folder + "/edit-context-menu.png"));

    const ContextMenu spin = contextMenuOf(form.SpinEdit1);
    EXPECT_TRUE(spin.entries.contains("&Aumentar")) << spin.entries.join('|').toStdString();
    EXPECT_TRUE(spin.entries.contains("Re&ducir")) << spin.entries.join('|').toStdString();
    for (const QString& entry : edit.entries + spin.entries)
        EXPECT_FALSE(entry.contains(QRegularExpression("Undo|Redo|Copy|Paste|Delete|Select|Step")))
            << entry.toStdString();
}

// --- the delay field ---

class DelayField : public ConfigDialogTest
{
protected:
    void SetUp() override { show(); }
    SpinEdit& spin() { return *form.SpinEdit1; }
    // Asks the style where it draws the given arrow and returns the middle, so the clicks land on
    // it whatever the size. The option has to describe the field as it is drawn, frame and arrows
    // included, or the place would be off.
    QPoint arrow(QStyle::SubControl which)
    {
        QStyleOptionSpinBox option;
        option.initFrom(&spin());
        option.subControls = QStyle::SC_All;
        option.buttonSymbols = QAbstractSpinBox::UpDownArrows;
        option.frame = true;
        return spin().style()->subControlRect(QStyle::CC_SpinBox, &option, which, &spin()).center();
    }
};

TEST_F(DelayField, DropsCharactersThatCannotBeInANumber)
{
    // The decimal sign follows the locale: with C the point stays and the comma goes, giving
    // 123.45+-, and with Spanish it is the other way round, giving 1234,5+-. Signs pass anywhere,
    // since the filter looks at single characters and not at the number they form.
    const struct {
        QLocale locale;
        QString typed;
        QString kept;
    } cases[] = {
        {QLocale::c(), "1a2 3.4,5+-x*/", "123.45+-"},
        {QLocale(QLocale::Spanish, QLocale::Spain), "1a2 3.4,5+-", "1234,5+-"},
        // A fraction and a digit of another script are no decimal digits.
        {QLocale::c(), "\u00BD\u06637", "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        spin().setLocale(c.locale);
        typeInto(&spin(), "");
        QTest::keyClick(&spin(), Qt::Key_Backspace);
        ASSERT_EQ(spin().text(), "");
        for (QChar ch : c.typed)
            QTest::sendKeyEvent(QTest::Click, &spin(), Qt::Key_unknown, QString(ch),
                                Qt::NoModifier);
        EXPECT_EQ(spin().text(), c.kept);
    }
    // Editing keys pass.
    QTest::keyClick(&spin(), Qt::Key_Home);
    // The last row left "7". Typed at the start this makes "37", and Delete then takes the 7, so
    // "3" proves that Home and Delete both worked.
    QTest::keyClicks(&spin(), "3");
    QTest::keyClick(&spin(), Qt::Key_Delete);
    EXPECT_EQ(spin().text(), "3");
}

TEST_F(DelayField, ArrowsStepByOneWithinTheBounds)
{
    enum Way { UpKey, DownKey, UpButton, DownButton, PageUpKey, Wheel };
    // The step comes first and the bounds after: 9999 down is 9998 and so 5000, not 4999, and -7
    // up is -6 and so 1, not 2. Text that is no number counts as 1, so "abc" goes up to 2, and an
    // empty field goes down to 0 and back to 1. Page Up and the wheel change nothing.
    const struct {
        QString before;
        Way way;
        QString after;
    } cases[] = {
        {"400", UpKey, "401"},      {"400", DownKey, "399"},      {"400", UpButton, "401"},
        {"400", DownButton, "399"}, {"5000", UpKey, "5000"},      {"1", DownButton, "1"},
        {"9999", UpKey, "5000"},    {"9999", DownButton, "5000"}, {"0", DownKey, "1"},
        {"-7", UpButton, "1"},      {"abc", UpKey, "2"},          {"400", PageUpKey, "400"},
        {"400", Wheel, "400"},      {"", DownButton, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.before + " " + QString::number(c.way)).toStdString());
        spin().setText(c.before);
        focus(&spin());
        switch (c.way) {
        case UpKey:
            QTest::keyClick(&spin(), Qt::Key_Up);
            break;
        case DownKey:
            QTest::keyClick(&spin(), Qt::Key_Down);
            break;
        case UpButton:
            QTest::mouseClick(&spin(), Qt::LeftButton, {}, arrow(QStyle::SC_SpinBoxUp));
            break;
        case DownButton:
            QTest::mouseClick(&spin(), Qt::LeftButton, {}, arrow(QStyle::SC_SpinBoxDown));
            break;
        case PageUpKey:
            QTest::keyClick(&spin(), Qt::Key_PageUp);
            break;
        case Wheel: {
            const QPointF at = spin().rect().center();
            // 120 is one notch of an ordinary wheel, enough to step a spin box that listens to it.
            QWheelEvent wheel(at, spin().mapToGlobal(at), {}, {0, 120}, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&spin(), &wheel);
            break;
        }
        }
        EXPECT_EQ(spin().text(), c.after);
    }
}

TEST_F(DelayField, LeavingTheFieldCorrectsANumberOutOfRange)
{
    // Only what reads as a whole number is corrected. The leading space in " 5001" is accepted,
    // and "$FFFF" is read as hexadecimal, 65535, so both become 5000. "12a", "2.5" and the empty
    // text are no integers and stay as they are.
    const struct {
        QString text;
        QString after;
    } cases[] = {
        {"9999", "5000"}, {"0", "1"}, {"-3", "1"},    {"250", "250"},    {" 5001", "5000"},
        {"12a", "12a"},   {"", ""},   {"2.5", "2.5"}, {"$FFFF", "5000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // As pasted: typing could not bring in every one of these.
        spin().setText(c.text);
        focus(&spin());
        QTest::keyClick(&spin(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), form.BitBtn1);
        EXPECT_EQ(spin().text(), c.after);
    }
}

// Going to another window is not leaving the field: the number half typed must still be there on
// return. The Tab at the end shows that the correction was only put off, as 9999 then becomes
// 5000.
TEST_F(DelayField, AnotherWindowTakingTheFocusDoesNotCorrect)
{
    typeInto(&spin(), "9999");
    QWidget other;
    other.resize(50, 50);
    other.show();
    ASSERT_TRUE(activate(&other));
    EXPECT_EQ(spin().text(), "9999");
    other.hide();
    ASSERT_TRUE(activate(&form));
    QTest::keyClick(&spin(), Qt::Key_Tab);
    EXPECT_EQ(spin().text(), "5000");
}

} // namespace

// The platform has to be chosen before the application object is made, as Qt reads the variable
// then; one set from outside is respected. The object lives until the tests have run, since the
// widgets in them depend on it.
int main(int argc, char** argv)
{
    // Listing the tests needs an application too, before any display exists.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Oravel"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
