#pragma once

#include "import/CalcApi.h"

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class OfficeConnection;
class QObject;
class SheetTransfer;

/// The office suite over UNO: the connected office, and the documents it makes for the run.
class UnoOfficeSuite : public OfficeSuite
{
public:
    UnoOfficeSuite(OfficeConnection& connection, SheetTransfer& transfer);
    /// Waits for a warm-up still connecting, which gives up first; its outcome is then never reported.
    ~UnoOfficeSuite() override;

    std::shared_ptr<CalcOffice> connect() override;
    bool isInstalled() override;
    void holdOffice(bool held) override;
    void warmUp(WarmUpDone done) override;

    /// New Calc documents stage their placements (see SheetStaging), holding at most so many workbooks open.
    void setStagedImport(bool staged, int heldWorkbooks)
    {
        m_stagedImport = staged;
        m_heldWorkbooks = heldWorkbooks;
    }

private:
    OfficeConnection& m_connection;
    SheetTransfer& m_transfer;
    bool m_stagedImport = false;
    int m_heldWorkbooks = 0;
    /**
     * The warm-up connects on a thread of its own, which the asking thread never waits for while it
     * connects: a warm-up under way answers every later request too, and only one that has connected (or
     * given up) is joined, by the next request or by the destructor after abandonConnecting().
     * m_warmUpMutex guards m_warmingUp and m_warmUpWaiting.
     */
    std::thread m_warmUp;
    std::mutex m_warmUpMutex;
    bool m_warmingUp = false;
    std::vector<WarmUpDone> m_warmUpWaiting;
    /// Lives in the thread that asked for the warm-up, whose event loop delivers the outcome.
    std::unique_ptr<QObject> m_warmUpReceiver;
};
