/*
 * Builds the fixed-size main window and passes each user action on to the module that carries it
 * out. The constructor creates the controls first, then the import run and the drag reordering,
 * which both work on the list and on the window itself. Button clicks and list signals go through
 * handle, which turns them away once the event loop is abandoned and catches the exceptions they
 * throw. Form_Load runs after construction, restores the naming option and checks the office, and
 * its result says whether the window should be shown. Closing the window abandons the event loop
 * and quits the application.
 */
#include "window/Form1.h"

#include "base/AppConfig.h"
#include "base/AppTitle.h"
#include "base/Dialogs.h"
#include "base/EventLoop.h"
#include "base/Failure.h"
#include "base/Locations.h"
#include "base/Procedure.h"
#include "base/Settings.h"
#include "filelist/AddAllInFolder.h"
#include "filelist/AddFilesDialog.h"
#include "filelist/DragReorder.h"
#include "filelist/DropFiles.h"
#include "filelist/ListEditing.h"
#include "filelist/ListPaths.h"
#include "filelist/SampleFiles.h"
#include "import/ImportRun.h"
#include "import/IsInstalled.h"
#include "window/ListView1.h"
#include "window/WindowCallWaiter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QIcon>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QtEndian>

namespace {

QFont windowFont()
{
    QFont font(QStringLiteral("Arial"));
    // The size is in points while the layout is in fixed pixels, so a larger font can outgrow
    // controls that do not grow with it.
    font.setPointSizeF(9);
    font.setBold(true);
    return font;
}

QFont buttonFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(11.25);
    font.setBold(true);
    return font;
}

void setWhiteBackground(QWidget* widget)
{
    // Only the Window colour is replaced in a copy of the palette, so text and button colours stay
    // as they were. applySkin later overwrites this same colour.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::white);
    widget->setPalette(palette);
    // Radio buttons would otherwise fill with the button colour.
    widget->setBackgroundRole(QPalette::Window);
    widget->setAutoFillBackground(true);
}

/// A cursor file keeps its hot spot where an icon keeps planes and bit count (first directory entry).
QPoint cursorHotSpot(const QByteArray& cursorFile)
{
    // A cursor file starts with a 6-byte header and a 16-byte directory entry, so fewer than 22
    // bytes cannot be read. The number at offset 2 is the file type: 2 is a cursor and 1 an icon.
    // An icon or an empty array gives the corner 0,0.
    if (cursorFile.size() < 6 + 16 || qFromLittleEndian<quint16>(cursorFile.constData() + 2) != 2)
        return { 0, 0 };
    // The entry begins at byte 6 and keeps the hot spot 4 bytes in, so x is at bytes 10 and 11 and
    // y at 12 and 13, low byte first.
    return { qFromLittleEndian<quint16>(cursorFile.constData() + 10),
        qFromLittleEndian<quint16>(cursorFile.constData() + 12) };
}

// A push button with its picture above a caption that wraps, as the narrow Move buttons need.
class PictureButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    // The style draws only the button's frame and pressed look. The picture and the caption are
    // painted over it by hand.
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        // Text and icon are emptied in the option, not in the button, because the style would
        // otherwise draw its own caption under the one painted below.
        option.text.clear();
        option.icon = QIcon();
        painter.drawControl(QStyle::CE_PushButton, option);
        // For a Move button of 57 by 80 pixels the area runs from 2,4 to 54,75. With a 28-pixel
        // icon the picture starts at 14,4 and ends at row 31, which leaves the caption 53 by 42
        // pixels from row 33 on.
        const QRect area = rect().adjusted(2, 4, -2, -4);
        const int iconSide = iconSize().height();
        const QRect iconRect(area.center().x() - iconSide / 2, area.top(), iconSide, iconSide);
        icon().paint(&painter, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        const QRect textRect(
            area.left(), iconRect.bottom() + 2, area.width(), area.bottom() - iconRect.bottom() - 2);
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
    }
};

// Radio buttons refuse to drop their check while exclusive; the load step may need neither selected.
void setSelected(QRadioButton* button, bool selected)
{
    // While exclusivity is off, checking this button does not clear the other one either, so a
    // caller has to set both.
    button->setAutoExclusive(false);
    button->setChecked(selected);
    button->setAutoExclusive(true);
}

} // namespace

// The bar reads "%p", "%v" and "%m" in its text as placeholders; file names may contain them.
class Form1::ProgressBar : public QProgressBar
{
public:
    using QProgressBar::QProgressBar;
    // QProgressBar paints what this returns, so overriding it shows the text as given and bypasses
    // the format string.
    QString text() const override { return m_text; }
    void setText(const QString& text)
    {
        m_text = text;
        // The base class knows nothing of this text and repaints only for its own changes, so a
        // new text at an unchanged value needs its own repaint.
        update();
    }

private:
    QString m_text;
};

// The pictures are compiled into a static library, whose resources must be registered by hand.
static void initResources()
{
    // The macro declares an outside function and so must not be used within a namespace. That is
    // why this function stands outside the unnamed one above.
    Q_INIT_RESOURCE(resources);
}

int Form1::twips(int value)
{
    // Dividing by 15.0 keeps the fraction for rounding: 8040 gives 536, and 4970 gives 331.33 and
    // so 331.
    return qRound(value / 15.0);
}

Form1::Form1(Services services, QWidget* parent)
    : QWidget(parent,
        Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
            | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_services(services)
{
    // This has to come before createControls, which loads the button icons from the resources.
    initResources();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    setFixedSize(twips(8040), twips(6000));
    setFont(windowFont());
    setWhiteBackground(this);
    // Without tracking, move events arrive only while a button is held, and the pointer could not
    // change on hovering.
    setMouseTracking(true);
    createControls();

    // The naming option is left to the option buttons, which the run reads as it names each sheet.
    RunOptions options;
    options.readingOffices = m_services.readingOffices;
    // The list must exist by now, so createControls has to run first. The session belongs to the
    // window and is handed to this one run object, which serves each later start.
    m_importRun = std::make_unique<ImportRun>(*m_listView1, *this, m_services.dialogs, m_services.office,
        m_services.reader, m_importSession, options);
    // The hooks give the reordering its pointer pictures and the cursor's height. That height is
    // in screen coordinates, unlike the position mouseMoved carries, which is relative to the
    // list.
    DragReorder::Hooks hooks {
        [this](const QString& iconFile) { m_listView1->showDragPointer(iconFile); },
        [this] { m_listView1->showArrowPointer(); },
        [] { return QCursor::pos().y(); },
    };
    m_dragReorder
        = std::make_unique<DragReorder>(*m_listView1, *this, std::move(hooks), m_services.programFolder);

    connect(
        m_listView1, &ListView1::itemClick, this, [this] { handle([this] { m_dragReorder->itemClick(); }); });
    connect(
        m_listView1, &ListView1::mouseDown, this, [this] { handle([this] { m_dragReorder->mouseDown(); }); });
    connect(m_listView1, &ListView1::mouseMoved, this,
        [this](const QPoint& position) { handle([&] { m_dragReorder->mouseMove(position); }); });
    connect(m_listView1, &ListView1::mouseUp, this, [this] { handle([this] { m_dragReorder->mouseUp(); }); });
    connect(m_listView1, &ListView1::deleteKey, this,
        [this] { handle([this] { ListEditing::removeSelected(*m_listView1, *this); }); });
    connect(m_listView1, &ListView1::doubleClick, this,
        [this] { handle([this] { ListEditing::removeSelected(*m_listView1, *this); }); });
    // Posted, so a long folder walk does not run inside the drag-and-drop protocol (nor during a call
    // into the office: a drop can arrive while one is pending).
    connect(m_listView1, &ListView1::filesDropped, this, [this](const QStringList& paths) {
        // The paths are copied into the posted call because the signal's argument may be gone when
        // it runs. handle sits inside the post, so a window closed in the meantime is noticed at
        // that moment.
        EventLoop::post(this,
            [this, paths] { handle([&] { DropFiles::drop(*m_listView1, paths, m_services.dialogs); }); });
    });
    m_callWaiter = std::make_unique<WindowCallWaiter>();
}

// Defaulted here, where the classes held by unique_ptr are complete and can be deleted. The
// members are destroyed before the QWidget base deletes its child controls, so the list outlives
// the import run and the drag reordering that were given it.
Form1::~Form1() = default;

void Form1::createControls()
{
    // Positions and sizes are passed in twips and converted here, relative to the widget's parent.
    auto place = [](QWidget* widget, const char* name, int left, int top, int width, int height) {
        widget->setObjectName(QLatin1String(name));
        widget->setGeometry(twips(left), twips(top), twips(width), twips(height));
    };
    auto button = [&](const char* name, const char* caption, int left, int top, int width, int height,
                      bool withPicture = false) {
        QPushButton* b = withPicture ? new PictureButton(QLatin1String(caption), this)
                                     : new QPushButton(QLatin1String(caption), this);
        place(b, name, left, top, width, height);
        b->setFont(buttonFont());
        b->setMouseTracking(true);
        // Moves over a button go to the button, not to the window. The filter lets the window see
        // them and show the hand pointer.
        b->installEventFilter(this);
        return b;
    };

    m_listView1 = new ListView1(this);
    place(m_listView1, "ListView1", 120, 120, 6840, 2535);
    m_listView1->setToolTip(
        QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | line to "
                       "right and out of window to reveal full names."));

    m_pushButton5 = button("PushButton5", "Move Up", 7065, 120, 855, 1200, true);
    m_pushButton5->setIcon(QIcon(QStringLiteral(":/pictures/move-up.svg")));
    m_pushButton6 = button("PushButton6", "Move Down", 7065, 1440, 855, 1200, true);
    m_pushButton6->setIcon(QIcon(QStringLiteral(":/pictures/move-down.svg")));
    for (auto* b : { m_pushButton5, m_pushButton6 })
        b->setIconSize(QSize(28, 28));

    m_progressBar1 = new ProgressBar(this);
    place(m_progressBar1, "ProgressBar1", 120, 5490, 7800, 405);
    // Matches the percentages setProgressValue passes on. QProgressBar ignores a value outside its
    // range, so 101 would leave the bar as it was.
    m_progressBar1->setRange(0, 100);
    m_progressBar1->setValue(0);
    m_progressBar1->setTextVisible(true);
    m_progressBar1->setAlignment(Qt::AlignCenter);
    setProgressText(QStringLiteral("Progress Bar"));

    m_pushButton1 = button("PushButton1", "Add Excel File(s)", 120, 2760, 3840, 405);
    m_pushButton4 = button("PushButton4", "Add All Excel(s) In Folder", 4080, 2760, 3840, 405);
    m_pushButton2 = button("PushButton2", "Start Importing To Calc", 120, 4970, 7800, 405);
    m_pushButton10 = button("PushButton10", "Clear List", 120, 3270, 3840, 405);
    m_pushButton11 = button("PushButton11", "Load Sample/Example Files", 4080, 3270, 3840, 405);

    m_frame1 = new QGroupBox(QStringLiteral("Sheet Naming Option"), this);
    place(m_frame1, "Frame1", 120, 3780, 7800, 1035);
    setWhiteBackground(m_frame1);
    m_frame1->setMouseTracking(true);
    // The frame and its option buttons are watched as well, so that moving onto them from a button
    // brings the default pointer back.
    m_frame1->installEventFilter(this);

    // Both option buttons are children of the frame. Their positions count from its corner, and
    // sharing a parent is what makes them exclude each other.
    m_option2 = new QRadioButton(QStringLiteral("Name sheet by Excel <filename> - <sheet name>"), m_frame1);
    place(m_option2, "Option2", 240, 650, 5775, 255);
    m_option1 = new QRadioButton(
        QStringLiteral("Name sheet by Excel sheet name, if duplicate add 2, 3, etc."), m_frame1);
    place(m_option1, "Option1", 240, 300, 5775, 255);
    // The choice that stands until the load step has read the settings, and that remains if
    // reading them fails.
    m_option1->setChecked(true);
    for (auto* option : { m_option1, m_option2 }) {
        setWhiteBackground(option);
        option->setMouseTracking(true);
        option->installEventFilter(this);
    }

    // Each call puts its second widget right after its first, so the chain must be built in this
    // order. A new control has to be linked in between its neighbours.
    QWidget::setTabOrder(m_listView1, m_pushButton5);
    QWidget::setTabOrder(m_pushButton5, m_pushButton6);
    QWidget::setTabOrder(m_pushButton6, m_progressBar1);
    QWidget::setTabOrder(m_progressBar1, m_pushButton1);
    QWidget::setTabOrder(m_pushButton1, m_pushButton4);
    QWidget::setTabOrder(m_pushButton4, m_pushButton2);
    QWidget::setTabOrder(m_pushButton2, m_pushButton10);
    QWidget::setTabOrder(m_pushButton10, m_pushButton11);
    QWidget::setTabOrder(m_pushButton11, m_frame1);
    QWidget::setTabOrder(m_frame1, m_option2);
    QWidget::setTabOrder(m_option2, m_option1);

    connect(m_pushButton1, &QPushButton::clicked, this, &Form1::PushButton1_Click);
    connect(m_pushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
    connect(m_pushButton4, &QPushButton::clicked, this, &Form1::PushButton4_Click);
    connect(m_pushButton5, &QPushButton::clicked, this, &Form1::PushButton5_Click);
    connect(m_pushButton6, &QPushButton::clicked, this, &Form1::PushButton6_Click);
    connect(m_pushButton10, &QPushButton::clicked, this, &Form1::PushButton10_Click);
    connect(m_pushButton11, &QPushButton::clicked, this, &Form1::PushButton11_Click);
    // The clicked signal comes from the user's action only, not from setChecked. Showing the
    // stored option at load therefore does not write it back to the settings.
    connect(m_option1, &QRadioButton::clicked, this, &Form1::Option1_Click);
    connect(m_option2, &QRadioButton::clicked, this, &Form1::Option2_Click);
}

bool Form1::Form_Load()
{
    // Each step reports its own failure under its number and the next one still runs, so a missing
    // picture or a bad setting does not keep the window from opening.
    Procedure procedure(m_services.dialogs, Locations::loadStep());
    Settings& settings = m_services.settings;

    procedure.step(102, [&] { applySkin(); });
    const QString handFile = m_services.programFolder + QStringLiteral("/HAND-M.CUR");
    if (procedure.test(104, [&] { return ListPaths::FileExists(handFile); })) {
        procedure.step(106, [&] {
            QFile file(handFile);
            // A file that cannot be opened gives an empty array, which makes a null picture and so
            // ends in the same failure 481 as a damaged file.
            const QByteArray cursorFile = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            QPixmap picture;
            picture.loadFromData(cursorFile, "cur");
            if (picture.isNull())
                throw Failure(QStringLiteral("Invalid picture"), 481);
            const QPoint hotSpot = cursorHotSpot(cursorFile);
            m_handCursor = QCursor(picture, hotSpot.x(), hotSpot.y());
            // Set last, so a failure earlier in this step leaves it false and setMousePointer
            // falls back to the arrow.
            m_hasHandPointer = true;
        });
    }
    // A second try at the samples' record when the first left none: a settings store that failed once
    // (each failure reported at its own step) may take it the second time.
    for (const int line : { 108, 124 }) {
        if (procedure.test(line, [&] { return settings.get(Settings::Snapshot).isEmpty(); }))
            procedure.step(line, [&] { SampleFiles::RecordSampleFiles(settings, m_services.programFolder); });
    }
    procedure.step(126, [&] {
        setWindowTitle(AppConfig::productName());
        setWindowIcon(QIcon(QStringLiteral(":/pictures/mergeloft.svg")));
        m_services.dialogs.setAppTitle(AppTitle::fromProductName(AppConfig::productName()));
    });
    procedure.step(128, [&] { m_listView1->setHeaderLabels({ QStringLiteral("Excel File(s)") }); });
    procedure.step(130, [&] { m_listView1->setColumnWidth(0, twips(6500)); });
    // Option2 wins over Option1; a stored value that is no truth value leaves the choice as it stood.
    NamingOption naming = namingOption();
    procedure.step(132, [&] {
        naming = settings.get(Settings::Option1) ? NamingOption::SheetName : NamingOption::Neither;
        showNamingOption(naming);
    });
    procedure.step(134, [&] {
        // Option1 and Option2 both true end as FileAndSheet, and both false as Neither, with no
        // button selected. If reading Option1 failed, naming still holds what the buttons showed.
        if (settings.get(Settings::Option2))
            naming = NamingOption::FileAndSheet;
        showNamingOption(naming);
    });
    // Starts as true, so a check that throws is reported and the window still opens.
    bool reachable = true;
    procedure.step(136, [&] {
        // An office that answers but cannot be started or reached ends the program once that is known.
        const QPointer<Form1> self(this);
        reachable = IsInstalled::CheckOpenOfficeInstalled(m_services.office, m_services.dialogs, [self] {
            if (self)
                self->close();
        });
    });
    return reachable;
}

void Form1::showCentred()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        // On an available area of 1920 by 1040 at 0,0 the 536 by 400 window lands at 692,320. The
        // title bar is not counted in that size. Without a screen the window is shown where the
        // system puts it.
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
}

void Form1::applySkin()
{
    const QString folder = m_services.programFolder + QStringLiteral("/x");
    // Found as an ordinary listing finds it: hidden names do not count.
    if (QDir(folder).entryList({ QStringLiteral("o.cjs") }, QDir::Files).isEmpty())
        return;
    // These are the four widgets the constructor painted white. One that is missing from this list
    // would stay white in a skinned window.
    const QColor face = QApplication::palette().color(QPalette::Button);
    for (QWidget* widget : std::initializer_list<QWidget*> { this, m_frame1, m_option1, m_option2 }) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, face);
        widget->setPalette(palette);
    }
    // There is no skin component on this platform: the colours are the whole skin.
    m_skinned = true;
}

void Form1::setMousePointer(int value)
{
    // The requested value is kept even when the arrow stands in for a missing hand picture, so
    // mousePointer returns what was asked for.
    m_pointer = value;
    if (value == BusyPointer)
        setCursor(Qt::WaitCursor);
    else if (value == HandPointer && m_hasHandPointer)
        setCursor(m_handCursor);
    else
        setCursor(Qt::ArrowCursor);
}

void Form1::setProgressValue(int percent)
{
    m_progressBar1->setValue(percent);
}

void Form1::setProgressText(const QString& text)
{
    m_progressBar1->setText(text);
}

NamingOption Form1::namingOption() const
{
    // Read from the buttons, not from the settings, so the answer is right even when saving the
    // choice failed.
    if (m_option1->isChecked())
        return NamingOption::SheetName;
    return m_option2->isChecked() ? NamingOption::FileAndSheet : NamingOption::Neither;
}

void Form1::showNamingOption(NamingOption naming)
{
    // Both are set each time, because setSelected does not clear the other button.
    setSelected(m_option1, naming == NamingOption::SheetName);
    setSelected(m_option2, naming == NamingOption::FileAndSheet);
}

void Form1::handle(const std::function<void()>& handler)
{
    // Actions that arrive after closing are dropped before they touch anything.
    if (EventLoop::isAbandoned())
        return;
    try {
        handler();
    } catch (const Abandoned&) {
        // The window was closed while this handler yielded: it ends where it stands.
    } catch (const std::exception& failure) {
        // Only logged, since an exception must not travel on into Qt's event dispatch.
        qWarning() << "Unhandled failure:" << failure.what();
    }
}

void Form1::PushButton1_Click()
{
    handle([this] { AddFilesDialog::run(*m_listView1, m_services.dialogs); });
}

void Form1::PushButton2_Click()
{
    handle([this] { m_importRun->run(); });
}

void Form1::PushButton4_Click()
{
    handle([this] { AddAllInFolder::run(*m_listView1, m_services.dialogs, m_services.settings, *this); });
}

void Form1::PushButton5_Click()
{
    handle([this] { ListEditing::moveUp(*m_listView1, *this, m_services.dialogs); });
}

void Form1::PushButton6_Click()
{
    handle([this] { ListEditing::moveDown(*m_listView1, *this, m_services.dialogs); });
}

void Form1::PushButton10_Click()
{
    handle([this] { ListEditing::clearList(*m_listView1, *this, m_services.dialogs); });
}

void Form1::PushButton11_Click()
{
    handle([this] {
        SampleFiles::run(*m_listView1, m_services.settings, m_services.dialogs, m_services.programFolder);
    });
}

void Form1::Option1_Click()
{
    // The buttons have already changed when clicked arrives, so the new choice is saved. Both keys
    // are written each time, which is why Option2_Click can simply call this.
    handle([this] { m_services.settings.setNamingOption(namingOption()); });
}

void Form1::Option2_Click()
{
    Option1_Click();
}

void Form1::closeEvent(QCloseEvent* event)
{
    // Closing ends the program at once: handlers that are yielding unwind at their next yield.
    EventLoop::abandon();
    event->accept();
    // Handlers started after this point are turned away by handle, because the loop was abandoned
    // first.
    QCoreApplication::quit();
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    // A busy pointer is left alone until whoever set it sets another. The cast also matches
    // PictureButton, which derives from QPushButton. The event is passed on, so the control still
    // gets it.
    if (event->type() == QEvent::MouseMove && m_pointer != BusyPointer) {
        const bool overButton = qobject_cast<QPushButton*>(watched) != nullptr;
        setMousePointer(overButton ? HandPointer : DefaultPointer);
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::mouseMoveEvent(QMouseEvent* event)
{
    // Moves that a control ignored come up here too; only the bare background resets the pointer.
    if (m_pointer != BusyPointer && !childAt(event->position().toPoint()))
        setMousePointer(DefaultPointer);
    QWidget::mouseMoveEvent(event);
}
