/*
 * Puts the settings fields on screen and lends them to TForm2 through the TForm2View calls, while
 * clicks and showings go back to the form's handlers. The field accessors use the controls without
 * a null check, so they may be called only after the first setVisible(true) has made them.
 */
#pragma once
// The settings dialog's face in Qt, over its logic (TForm2). The main window
// runs it with exec().

#include "Config.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class SpinEdit;

class ConfigDialog : public QDialog, public TForm2View
{
    Q_OBJECT
public:
    explicit ConfigDialog(QWidget* parent = nullptr);
    ~ConfigDialog() override;

    TForm2& form() { return *m_form; }

    // Made at the first showing.
    QFrame* TabControl1 = nullptr;
    // The labels are children of TabControl1, so their places count from its corner, not from the
    // dialog's.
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

    void setVisible(bool visible) override;

    // TForm2View
    void ShowErrorBox(const std::string& Message, const std::string& Detail) override;
    std::string FileNameText() const override;
    void SetFileNameText(const std::string& Text) override;
    int RateIndex() const override;
    void SetRateIndex(int Index) override;
    std::string DelayText() const override;
    void SetDelayText(const std::string& Text) override;
    void EnableFields(int Count) override;
    void FocusFileName() override;
    std::optional<std::string> ChooseFile(const std::string& Folder,
                                          const std::string& Name) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createControls();
    void createOpenDialog();

    std::unique_ptr<TForm2> m_form;
    // Set at the first show that is not a return from minimising, so that the dialog is centred
    // only once.
    bool m_shownBefore = false;
};
