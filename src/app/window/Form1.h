#pragma once

#include "base/WindowState.h"
#include "import/ImportSession.h"

#include <functional>
#include <memory>
#include <QCursor>
#include <QWidget>

class Dialogs;
class DragReorder;
class ImportRun;
class ListView1;
class OfficeSuite;
class QGroupBox;
class QPushButton;
class QRadioButton;
class ReadingOffices;
class Settings;
class WindowCallWaiter;
class WorkbookReader;

/**
 * The main window: fixed layout, one handler per user action.
 */
class Form1 : public QWidget, public WindowState
{
    Q_OBJECT

public:
    struct Services
    {
        Dialogs& dialogs;
        Settings& settings;
        OfficeSuite& office;
        WorkbookReader& reader;
        /// The folder that holds the program file, without a trailing separator: the pointer files, the
        /// skin file and the samples are looked for there.
        QString programFolder;
        /// Offices that read long lists ahead for the run; none: the run's office reads every workbook.
        ReadingOffices* readingOffices = nullptr;
    };

    explicit Form1(Services services, QWidget* parent = nullptr);
    ~Form1() override;

    /// The load step. Returns false when the program must end without showing the window.
    bool Form_Load();
    /// Shows the window centred on its screen.
    void showCentred();

    int mousePointer() const override { return m_pointer; }
    void setMousePointer(int value) override;
    void setProgressValue(int percent) override;
    void setProgressText(const QString& text) override;
    NamingOption namingOption() const override;

    /// Whether the hand pointer file was loaded (value 99 shows it; otherwise the arrow).
    bool hasHandPointer() const { return m_hasHandPointer; }
    bool isSkinned() const { return m_skinned; }
    ImportRun& importRun() { return *m_importRun; }
    const ImportSession& importSession() const { return m_importSession; }
    DragReorder& dragReorder() { return *m_dragReorder; }

    /// Twips to pixels at 15 twips per pixel.
    static int twips(int value);

public slots:
    void PushButton1_Click();
    void PushButton2_Click();
    void PushButton4_Click();
    void PushButton5_Click();
    void PushButton6_Click();
    void PushButton10_Click();
    void PushButton11_Click();
    void Option1_Click();
    void Option2_Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    class ProgressBar;

    void createControls();
    void applySkin();
    /// Selects the option button of a naming option (neither for the others).
    void showNamingOption(NamingOption naming);
    /// Runs a handler unless the window is closing, and swallows the unwinding of an abandoned one.
    void handle(const std::function<void()>& handler);

    Services m_services;
    ListView1* m_listView1 = nullptr;
    QPushButton* m_pushButton1 = nullptr;
    QPushButton* m_pushButton2 = nullptr;
    QPushButton* m_pushButton4 = nullptr;
    QPushButton* m_pushButton5 = nullptr;
    QPushButton* m_pushButton6 = nullptr;
    QPushButton* m_pushButton10 = nullptr;
    QPushButton* m_pushButton11 = nullptr;
    ProgressBar* m_progressBar1 = nullptr;
    QGroupBox* m_frame1 = nullptr;
    QRadioButton* m_option1 = nullptr;
    QRadioButton* m_option2 = nullptr;

    int m_pointer = DefaultPointer;
    QCursor m_handCursor;
    bool m_hasHandPointer = false;
    bool m_skinned = false;
    /// Kept from one "Start Importing To Calc" to the next for as long as the window lives.
    ImportSession m_importSession;
    std::unique_ptr<ImportRun> m_importRun;
    std::unique_ptr<DragReorder> m_dragReorder;
    std::unique_ptr<WindowCallWaiter> m_callWaiter;
};
