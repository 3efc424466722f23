/*
 * Wraps an office so that documents loaded through it are also collected in one list. A call
 * passes from the suite to a wrapped service manager, then to a wrapped desktop, whose load call
 * adds the result to the list; the rest is forwarded unchanged. Both wrappers hold a reference to
 * the suite's list, so neither may be used after the suite is destroyed.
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
    std::shared_ptr<ServiceManager> createServiceManager() override
    {
        return std::make_shared<Manager>(m_real.createServiceManager(), documents);
    }
    bool isInstalled() override { return m_real.isInstalled(); }
    void warmUp(WarmUpDone done) override { m_real.warmUp(std::move(done)); }
    void holdOffice(bool held) override { m_real.holdOffice(held); }

    // In load order across all desktops made from this suite. The shared pointers keep the
    // documents alive until the list is cleared or the suite goes.
    QList<std::shared_ptr<CalcDocument>> documents;

private:
    class RecordingDesktop : public Desktop
    {
    public:
        RecordingDesktop(std::shared_ptr<Desktop> real, QList<std::shared_ptr<CalcDocument>>& documents)
            : m_real(std::move(real))
            , m_documents(documents)
        { }
        std::shared_ptr<CalcDocument> loadComponentFromURL(const QString& url, const QString& targetFrame,
            int searchFlags, const QList<PropertyValue>& arguments) override
        {
            // The real desktop loads first, so a load that throws adds no entry; the caller and
            // the list then share the same object.
            auto document = m_real->loadComponentFromURL(url, targetFrame, searchFlags, arguments);
            m_documents.append(document);
            return document;
        }

    private:
        std::shared_ptr<Desktop> m_real;
        QList<std::shared_ptr<CalcDocument>>& m_documents;
    };

    class Manager : public ServiceManager
    {
    public:
        Manager(std::shared_ptr<ServiceManager> real, QList<std::shared_ptr<CalcDocument>>& documents)
            : m_real(std::move(real))
            , m_documents(documents)
        { }
        std::shared_ptr<Desktop> createDesktop() override
        {
            return std::make_shared<RecordingDesktop>(m_real->createDesktop(), m_documents);
        }
        std::shared_ptr<Dispatcher> createDispatcher() override { return m_real->createDispatcher(); }

    private:
        std::shared_ptr<ServiceManager> m_real;
        QList<std::shared_ptr<CalcDocument>>& m_documents;
    };

    // Not owned: the wrapped suite must outlive this one.
    OfficeSuite& m_real;
};
