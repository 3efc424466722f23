#include "ImportRun.h"
// Placeholder: implemented with the import run.
ImportRun::ImportRun(FileList& list, WindowState& window, Dialogs& dialogs, OfficeSuite& office, WorkbookReader& reader)
    : m_list(list), m_window(window), m_dialogs(dialogs), m_office(office), m_reader(reader) {}
void ImportRun::PushButton2_Click() {}
