#pragma once
// The settings dialog: output file, sample rate and delay, kept in the
// registry under "Oravel\Default". The main window runs it with exec().

#include <QAbstractSpinBox>
#include <QDialog>

#include <string>

class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TSettingsStore;

// A number field whose text is what the user typed: only the bounds of the
// arrows and of leaving the field correct it, so the dialog can see and store
// a value outside them (typed, then Enter) or no number at all.
class SpinEdit : public QAbstractSpinBox
{
    Q_OBJECT
public:
    explicit SpinEdit(QWidget* parent = nullptr);

    int minValue() const { return m_minValue; }
    int maxValue() const { return m_maxValue; }
    void setRange(int minValue, int maxValue);
    int increment() const { return m_increment; }
    void setIncrement(int increment) { m_increment = increment; }

    // The text as a number; a text that is no integer counts as the minimum.
    int value() const;
    void setValue(int value);
    void setText(const QString& text);

    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
#if QT_CONFIG(wheelevent)
    void wheelEvent(QWheelEvent* event) override;
#endif
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool acceptsText(const QString& text) const;

    int m_minValue = 0;
    int m_maxValue = 0;
    int m_increment = 1;
};

class TForm2 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    // Made at the first showing.
    QFrame* TabControl1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    SpinEdit* SpinEdit1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    // Made at its first use.
    QFileDialog* OpenDialog1 = nullptr;

    // Where a recording goes when none was chosen; set at every showing.
    std::string DefaultFileName;
    TSettingsStore* SettingsStore = nullptr;

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void FormCreate();
    void FormDestroy();
    void FormShow();
    void CreateOpenDialog();
    void Button1Click();
    void BitBtn1Click();
    void EnableLoaded();

    bool m_shownBefore = false;
    // How many of the three values the latest showing read, in order.
    int m_loaded = 0;
    QString m_lastChosenFile;
};
