#include "qt/ConfigDialog.h"

#include "Layout.h"
#include "Settings.h"
#include "qt/Accessible.h"
#include "qt/ErrorBox.h"
#include "qt/Keyboard.h"
#include "qt/Look.h"
#include "qt/SpinEdit.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFrame>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

namespace
{

// The file dialog's kind and date columns in Spanish: Qt's translation has
// no words for the kinds of entry, and a file's kind and its date would come
// in the system's language.
class SpanishFileColumns : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || index.column() < 2)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == 3)
            return QLocale(QLocale::Spanish)
                .toString(files->lastModified(source), QLocale::ShortFormat);
        const QFileInfo info = files->fileInfo(source);
        if (info.isDir()) return QStringLiteral("Carpeta");
        if (info.isSymLink()) return QStringLiteral("Acceso directo");
        if (!info.isFile()) return QStringLiteral("Desconocido");
        const QString suffix = info.suffix().toUpper();
        return suffix.isEmpty() ? QStringLiteral("Archivo") : QStringLiteral("Archivo ") + suffix;
    }
};

template <class Widget> Widget* place(Widget* widget, const char* name, const TPlace& at)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(at.Left, at.Top, at.Width, at.Height);
    return widget;
}

// Labels size themselves to their text: Liberation Sans runs a little wider
// than the font the layout was drawn with, and a label must not clip.
void fitText(QLabel* label)
{
    label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
}

} // namespace

ConfigDialog::ConfigDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_form(std::make_unique<TForm2>(*this))
{
    setWindowTitle(QStringLiteral("Configuraciones"));
    setFixedSize(Form2Layout::ClientWidth, Form2Layout::ClientHeight);
}

ConfigDialog::~ConfigDialog() = default;

void ConfigDialog::setVisible(bool visible)
{
    // The controls are made at the first showing: the main window reads the
    // settings through this dialog before its own first paint, and most runs
    // never show the dialog at all.
    if (visible && !TabControl1) createControls();
    QDialog::setVisible(visible);
}

void ConfigDialog::createControls()
{
    setFont(classicFont(Form2Layout::FontHeight));
    // Created first so that the controls laid over it stay on top.
    TabControl1 = place(new QFrame(this), "TabControl1", Form2Layout::TabControl1);
    TabControl1->setFrameStyle(QFrame::WinPanel | QFrame::Raised);
    // An empty tab control still takes a tab stop, invisibly; assistive
    // technology names it for what it holds.
    TabControl1->setFocusPolicy(Qt::TabFocus);
    setAccessibleRole(*TabControl1, QAccessible::Grouping);
    TabControl1->setAccessibleName(QStringLiteral("Configuraciones"));
    // The labels lie over the frame as the layout places them in it, but
    // beside their fields: Qt names a field, and relates it to its label,
    // only from a label among its siblings whose buddy it is.
    const auto inFrame = [](const TPlace& at) {
        return TPlace{Form2Layout::TabControl1.Left + at.Left,
                      Form2Layout::TabControl1.Top + at.Top, at.Width, at.Height};
    };
    Label1 = place(new QLabel(QStringLiteral("Archivo de salida:"), this), "Label1",
                   inFrame(Form2Layout::Label1));
    Label2 = place(new QLabel(QStringLiteral("Freq. de muestreo:"), this), "Label2",
                   inFrame(Form2Layout::Label2));
    Label3 = place(new QLabel(QStringLiteral("Tiempo de Retardo (ms):"), this), "Label3",
                   inFrame(Form2Layout::Label3));

    Edit1 = place(new QLineEdit(this), "Edit1", Form2Layout::Edit1);
    Button1 = place(new QPushButton(QStringLiteral("..."), this), "Button1", Form2Layout::Button1);
    Button1->setAccessibleName(QStringLiteral("Examinar"));

    // The item index is the sample-rate index; the texts are in sorted order
    // already.
    ComboBox1 = place(new QComboBox(this), "ComboBox1", Form2Layout::ComboBox1);
    for (const TSampleRate& rate : SampleRates)
        ComboBox1->addItem(QString::fromLatin1(rate.Text));
    ComboBox1->setCurrentIndex(-1);
    // Orca 43 looks for a combo box's value only through the selection
    // interface, which Qt 6.4 does not give it: beside the label it would
    // speak none. The description, which it speaks after the role, holds the
    // choice.
    connect(ComboBox1, &QComboBox::currentTextChanged, ComboBox1,
            &QWidget::setAccessibleDescription);

    SpinEdit1 = place(new SpinEdit(this), "SpinEdit1", Form2Layout::SpinEdit1);
    SpinEdit1->setRange(1, 5000);
    SpinEdit1->setIncrement(1);
    SpinEdit1->setValue(1);
    Label1->setBuddy(Edit1);
    Label2->setBuddy(ComboBox1);
    Label3->setBuddy(SpinEdit1);

    BitBtn1 = place(new QPushButton(QStringLiteral("OK"), this), "BitBtn1", Form2Layout::BitBtn1);
    BitBtn1->setDefault(true);
    BitBtn2 =
        place(new QPushButton(QStringLiteral("Cancelar"), this), "BitBtn2", Form2Layout::BitBtn2);

    setTabOrder(Edit1, Button1);
    setTabOrder(Button1, ComboBox1);
    setTabOrder(ComboBox1, SpinEdit1);
    setTabOrder(SpinEdit1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, TabControl1);
    // The first tab stop has the focus when the dialog comes up.
    Edit1->setFocus();

    applyClassicStyle(*this);
    for (QLabel* label : {Label1, Label2, Label3})
        fitText(label);
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton, nullptr, BitBtn1));
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton, nullptr, BitBtn2));

    connect(Button1, &QPushButton::clicked, this,
            [this] { RunHandler(*this, [this] { m_form->Button1Click(); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        RunHandler(*this, [this] { m_form->BitBtn1Click(); });
        accept();
    });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void ConfigDialog::showEvent(QShowEvent* event)
{
    // Spontaneous shows are the window coming back from being minimised.
    if (!event->spontaneous()) {
        if (!m_shownBefore) {
            m_shownBefore = true;
            // Later showings keep wherever the user left the dialog.
            const QRect screenArea = screen()->geometry();
            move(screenArea.left() + (screenArea.width() - width()) / 2,
                 screenArea.top() + (screenArea.height() - height()) / 2);
        }
        RunHandler(*this, [this] { m_form->FormShow(); });
    }
    QDialog::showEvent(event);
}

void ConfigDialog::ShowErrorBox(const std::string& Message, const std::string& Detail)
{
    ShowErrorMessage(QString::fromStdString(Message), QString::fromStdString(Detail));
}

std::string ConfigDialog::FileNameText() const
{
    return Edit1->text().toStdString();
}

void ConfigDialog::SetFileNameText(const std::string& Text)
{
    Edit1->setText(QString::fromStdString(Text));
}

int ConfigDialog::RateIndex() const
{
    return ComboBox1->currentIndex();
}

void ConfigDialog::SetRateIndex(int Index)
{
    ComboBox1->setCurrentIndex(Index);
}

std::string ConfigDialog::DelayText() const
{
    return SpinEdit1->text().toStdString();
}

void ConfigDialog::SetDelayText(const std::string& Text)
{
    SpinEdit1->setText(QString::fromStdString(Text));
}

void ConfigDialog::EnableFields(int Count)
{
    Edit1->setEnabled(Count > 0);
    Button1->setEnabled(Count > 0);
    ComboBox1->setEnabled(Count > 1);
    SpinEdit1->setEnabled(Count > 2);
}

void ConfigDialog::FocusFileName()
{
    Edit1->setFocus();
}

// Made at the first "...": building a file dialog takes a good part of the
// program's start-up.
void ConfigDialog::createOpenDialog()
{
    // Non-native so that it behaves alike on every desktop. An open dialog
    // that takes any name: the recording creates the file.
    OpenDialog1 = new QFileDialog(this, QStringLiteral("Examinar"));
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::AnyFile);
    OpenDialog1->setNameFilter(QStringLiteral("Archivos de sonido (*.wav)"));
    OpenDialog1->setDefaultSuffix(QStringLiteral("wav"));
    // Qt's own words would be English: the user reads Spanish everywhere.
    OpenDialog1->setLabelText(QFileDialog::LookIn, QStringLiteral("Buscar en:"));
    OpenDialog1->setLabelText(QFileDialog::FileName, QStringLiteral("Nombre:"));
    OpenDialog1->setLabelText(QFileDialog::FileType, QStringLiteral("Tipo:"));
    OpenDialog1->setLabelText(QFileDialog::Accept, QStringLiteral("Abrir"));
    OpenDialog1->setLabelText(QFileDialog::Reject, QStringLiteral("Cancelar"));
    OpenDialog1->setProxyModel(new SpanishFileColumns(OpenDialog1));
    // The detail view's columns are sized for English headers and dates;
    // "Última modificación" is wider. Sized to their contents they fit both,
    // and the name takes the room left, so that every column is in view.
    if (auto* view = OpenDialog1->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}

std::optional<std::string> ConfigDialog::ChooseFile(const std::string& Folder,
                                                    const std::string& Name)
{
    if (!OpenDialog1) createOpenDialog();
    // At first, where a desktop's own file dialog opens: the home folder,
    // never the one the program was started from.
    OpenDialog1->setDirectory(Folder.empty() ? QDir::homePath() : QString::fromStdString(Folder));
    OpenDialog1->selectFile(QString::fromStdString(Name));
    const FocusReturn focusReturn;
    if (OpenDialog1->exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = OpenDialog1->selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.first().toStdString();
}
