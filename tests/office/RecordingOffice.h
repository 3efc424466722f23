/*
 * Wraps an office suite and passes each call on to it. The connection that connect() returns is
 * wrapped too, so that each document created through it is also added to one list, in order of
 * creation and across connections.
 */
#pragma once

#include "import/CalcApi.h"

#include <memory>
#include <QList>

/// The real office, with every document an import creates kept, so a test can read and close them.
class RecordingOffice : public OfficeSuite
{
public:
    explicit RecordingOffice(OfficeSuite& real)
        : m_real(real)
    { }
    std::shared_ptr<CalcOffice> connect() override
    {
        return std::make_shared<Recording>(m_real.connect(), documents);
    }
    bool isInstalled() override { return m_real.isInstalled(); }
    void warmUp(WarmUpDone done) override { m_real.warmUp(std::move(done)); }
    void holdOffice(bool held) override { m_real.holdOffice(held); }

    // These shared pointers keep the documents alive after the import has let go of its own.
    QList<std::shared_ptr<CalcDocument>> documents;

private:
    class Recording : public CalcOffice
    {
    public:
        Recording(std::shared_ptr<CalcOffice> real, QList<std::shared_ptr<CalcDocument>>& documents)
            : m_real(std::move(real))
            , m_documents(documents)
        { }
        std::shared_ptr<CalcDocument> newDocument() override
        {
            auto document = m_real->newDocument();
            m_documents.append(document);
            return document;
        }

    private:
        std::shared_ptr<CalcOffice> m_real;
        // A reference to the list of the RecordingOffice, which must therefore outlive the
        // connection.
        QList<std::shared_ptr<CalcDocument>>& m_documents;
    };

    OfficeSuite& m_real;
};
