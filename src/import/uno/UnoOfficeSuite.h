#pragma once

#include "CalcApi.h"

class OfficeConnection;
class RunClipboard;

/// The office suite over UNO: service managers, desktops and dispatchers of the connected office.
class UnoOfficeSuite : public OfficeSuite
{
public:
    UnoOfficeSuite(OfficeConnection& connection, RunClipboard& clipboard);

    std::shared_ptr<ServiceManager> createServiceManager() override;
    bool isInstalled() override;
    void warmUp() override;

    /// New Calc documents stage their pastes (see SheetStaging), holding at most so many workbooks open.
    void setStagedImport(bool staged, int heldWorkbooks)
    {
        m_stagedImport = staged;
        m_heldWorkbooks = heldWorkbooks;
    }

private:
    OfficeConnection& m_connection;
    RunClipboard& m_clipboard;
    bool m_stagedImport = false;
    int m_heldWorkbooks = 0;
};
