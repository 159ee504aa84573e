#include "Config.h"

#include "ErrorBox.h"
#include "Look.h"
#include "SettingsStore.h"
#include "runtime/Convert.h"
#include "services/Shell.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFrame>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTreeView>
#include <QWheelEvent>

#include <algorithm>

// --- SpinEdit ---

SpinEdit::SpinEdit(QWidget* parent) : QAbstractSpinBox(parent)
{
    setRange(0, 99);
    setText(QStringLiteral("0"));
}

void SpinEdit::setRange(int minValue, int maxValue)
{
    m_minValue = minValue;
    m_maxValue = std::max(minValue, maxValue);
}

int SpinEdit::value() const
{
    return TryStrToInt(text().toStdString()).value_or(m_minValue);
}

void SpinEdit::setValue(int value)
{
    setText(QString::number(std::clamp(value, m_minValue, m_maxValue)));
}

void SpinEdit::setText(const QString& text)
{
    lineEdit()->setText(text);
}

void SpinEdit::stepBy(int steps)
{
    const long long next =
        static_cast<long long>(value()) + static_cast<long long>(steps) * m_increment;
    setValue(static_cast<int>(std::clamp<long long>(next, m_minValue, m_maxValue)));
    selectAll();
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const
{
    // Out-of-range texts step back into range, so both arrows always work.
    return isReadOnly() ? StepNone : (StepUpEnabled | StepDownEnabled);
}

bool SpinEdit::acceptsText(const QString& text) const
{
    const QString decimalPoint = locale().decimalPoint();
    return std::all_of(text.begin(), text.end(), [&decimalPoint](QChar c) {
        return !c.isPrint() || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
               c == QLatin1Char('+') || c == QLatin1Char('-') || decimalPoint == c;
    });
}

void SpinEdit::keyPressEvent(QKeyEvent* event)
{
    // Shortcuts are not typing; Page keys and the wheel do not step: only the
    // arrows do.
    const bool shortcut =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!shortcut && !acceptsText(event->text())) {
        QApplication::beep();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
        event->ignore();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

#if QT_CONFIG(wheelevent)
void SpinEdit::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}
#endif

void SpinEdit::inputMethodEvent(QInputMethodEvent* event)
{
    if (!acceptsText(event->commitString())) {
        QApplication::beep();
        event->accept();
        return;
    }
    QAbstractSpinBox::inputMethodEvent(event);
}

void SpinEdit::focusOutEvent(QFocusEvent* event)
{
    // Leaving the field corrects it; the window merely losing activation (or
    // a context menu opening) does not.
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
        const std::optional<std::int32_t> typed = TryStrToInt(text().toStdString());
        if (typed && (*typed < m_minValue || *typed > m_maxValue)) setValue(*typed);
    }
    QAbstractSpinBox::focusOutEvent(event);
}

// --- TForm2 ---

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

template <class Widget>
Widget* place(Widget* widget, const char* name, int left, int top, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

// Labels size themselves to their text: Liberation Sans runs a little wider
// than the font the layout was drawn with, and a label must not clip.
void fitText(QLabel* label)
{
    label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
}

} // namespace

TForm2::TForm2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(QStringLiteral("Configuraciones"));
    setFixedSize(296, 177);

    FormCreate();
}

void TForm2::setVisible(bool visible)
{
    // The controls are made at the first showing: the main window reads the
    // settings through this dialog before its own first paint, and most runs
    // never show the dialog at all.
    if (visible && !TabControl1) CreateControls();
    QDialog::setVisible(visible);
}

void TForm2::CreateControls()
{
    // Created first so that the controls laid over it stay on top.
    TabControl1 = place(new QFrame(this), "TabControl1", 8, 8, 281, 129);
    TabControl1->setFrameStyle(QFrame::WinPanel | QFrame::Raised);
    // An empty tab control still takes a tab stop, invisibly.
    TabControl1->setFocusPolicy(Qt::TabFocus);
    Label1 = place(new QLabel(QStringLiteral("Archivo de salida:"), TabControl1), "Label1", 8, 8,
                   84, 13);
    Label2 = place(new QLabel(QStringLiteral("Freq. de muestreo:"), TabControl1), "Label2", 8, 72,
                   88, 13);
    Label3 = place(new QLabel(QStringLiteral("Tiempo de Retardo (ms):"), TabControl1), "Label3",
                   152, 72, 116, 13);

    Edit1 = place(new QLineEdit(this), "Edit1", 16, 32, 241, 21);
    Button1 = place(new QPushButton(QStringLiteral("..."), this), "Button1", 264, 32, 17, 21);

    // The item index is the sample-rate index that the recorder takes; the
    // texts are in sorted order already.
    ComboBox1 = place(new QComboBox(this), "ComboBox1", 16, 96, 129, 21);
    ComboBox1->addItems(
        {QStringLiteral("11025 Hz"), QStringLiteral("16000 Hz"), QStringLiteral("22050 Hz")});
    ComboBox1->setCurrentIndex(-1);

    SpinEdit1 = place(new SpinEdit(this), "SpinEdit1", 160, 96, 121, 22);
    SpinEdit1->setRange(1, 5000);
    SpinEdit1->setIncrement(1);
    SpinEdit1->setValue(1);

    BitBtn1 = place(new QPushButton(QStringLiteral("OK"), this), "BitBtn1", 128, 144, 75, 25);
    BitBtn1->setDefault(true);
    BitBtn2 = place(new QPushButton(QStringLiteral("Cancelar"), this), "BitBtn2", 214, 144, 75, 25);

    setTabOrder(Edit1, Button1);
    setTabOrder(Button1, ComboBox1);
    setTabOrder(ComboBox1, SpinEdit1);
    setTabOrder(SpinEdit1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, TabControl1);
    // The first tab stop has the focus when the dialog comes up.
    Edit1->setFocus();

    applyClassicLook(*this);
    for (QLabel* label : {Label1, Label2, Label3})
        fitText(label);
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton, nullptr, BitBtn1));
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton, nullptr, BitBtn2));

    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm2::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

TForm2::~TForm2()
{
    FormDestroy();
}

void TForm2::FormCreate()
{
    SettingsStore = new TSettingsStore("Oravel");
}

void TForm2::FormDestroy()
{
    delete SettingsStore;
    SettingsStore = nullptr;
}

void TForm2::showEvent(QShowEvent* event)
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
        FormShow();
    }
    QDialog::showEvent(event);
}

void TForm2::FormShow()
{
    // A directory that does not fit leaves the buffer empty, as none does.
    char directory[255] = {};
    GetWindowsDirectoryA(directory, sizeof directory);
    DefaultFileName = std::string(directory) + "/Sonido.wav";
    m_loaded = 0;
    try {
        Edit1->setText(QString::fromStdString(
            SettingsStore->ReadText("Default", "FileName", DefaultFileName)));
        ++m_loaded;
        const std::int32_t rate = SettingsStore->ReadNumber("Default", "SampleRate", 1);
        ComboBox1->setCurrentIndex(rate >= 0 && rate < ComboBox1->count() ? rate : -1);
        ++m_loaded;
        // As stored: the field corrects a value only when the user leaves it.
        SpinEdit1->setText(QString::number(SettingsStore->ReadNumber("Default", "Interval", 400)));
        ++m_loaded;
    } catch (const std::exception& E) {
        EnableLoaded();
        ShowException(E);
        return;
    }
    EnableLoaded();
    Edit1->setFocus();
}

void TForm2::EnableLoaded()
{
    // A value that could not be read cannot be edited: OK leaves it as stored.
    Edit1->setEnabled(m_loaded > 0);
    Button1->setEnabled(m_loaded > 0);
    ComboBox1->setEnabled(m_loaded > 1);
    SpinEdit1->setEnabled(m_loaded > 2);
}

// Made at the first "...": building a file dialog takes a good part of the
// program's start-up.
void TForm2::CreateOpenDialog()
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

void TForm2::Button1Click()
{
    if (!OpenDialog1) CreateOpenDialog();
    // It opens in the folder of the file the edit names, as a desktop's file
    // dialog does, or else in the home folder, never in the working one; the
    // name offered is the dialog's own last choice.
    const QFileInfo named(Edit1->text());
    OpenDialog1->setDirectory(named.isAbsolute() && named.dir().exists() ? named.dir().path()
                                                                         : QDir::homePath());
    OpenDialog1->selectFile(QFileInfo(m_lastChosenFile).fileName());
    if (OpenDialog1->exec() != QDialog::Accepted) return;
    const QStringList files = OpenDialog1->selectedFiles();
    if (files.isEmpty()) return;
    m_lastChosenFile = files.first();
    Edit1->setText(m_lastChosenFile);
}

void TForm2::BitBtn1Click()
{
    // Only the values this showing could read are written back. The dialog
    // closes with OK even when a value cannot be stored; what was stored
    // before the failure stays.
    try {
        if (m_loaded > 0)
            SettingsStore->WriteText("Default", "FileName", Edit1->text().toStdString());
        if (m_loaded > 1)
            SettingsStore->WriteNumber("Default", "SampleRate", ComboBox1->currentIndex());
        if (m_loaded > 2) {
            const std::int32_t interval = StrToInt(SpinEdit1->text().toStdString());
            SettingsStore->WriteNumber("Default", "Interval", interval);
        }
    } catch (const std::exception& E) {
        ShowException(E);
    }
    accept();
}
