#pragma once

#include "import/ExcelApi.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <QList>
#include <QString>
#include <QStringList>

class QThread;

/**
 * @brief Workbooks other offices read ahead of the merge, each part of their slices into a document of its
 * own (a carrier) that the merging office then takes their worksheets from instead of opening the files.
 *
 * A part is expected before its reading starts and delivered once it is over, from any thread. A
 * workbook its office could not carry unchanged (one it could not open, whose worksheets link to each
 * other, or that depends on its own file) is simply not in the carrier: the merging office opens it
 * itself, as it does every workbook no slice holds.
 *
 * Threads: the reading offices' threads deliver, the merging thread finds; one mutex guards the parts.
 * A thread that finds a part still being read waits for its delivery without polling: in its event loop
 * when it has one (a delivery wakes the thread's event dispatcher), on a condition variable otherwise.
 */
class ReadAhead
{
public:
    /// What the merge asks of a worksheet besides its name and cells: a reading office finds out only that.
    using Questions = WorksheetFacts::Questions;
    /// A worksheet as it was read, and the carrier's sheet that holds it; nothing for what was not asked.
    struct Worksheet
    {
        QString name;
        QString carrierSheet;
        WorksheetFacts facts;
    };
    /// One carried workbook: its worksheets in tab order (chart sheets are no worksheets).
    struct Workbook
    {
        QString path;
        QList<Worksheet> worksheets;
    };
    /**
     * The workbooks one office reads ahead, in order, cut into parts that are carried and delivered one by
     * one: the merge takes the worksheets of a part while that office reads the next.
     */
    using Slice = QList<QStringList>;
    /// A part as delivered: the carrier file and the workbooks it holds; none when the office failed.
    struct Carrier
    {
        QString file;
        QList<Workbook> workbooks;
    };
    /// Where a workbook was carried to.
    struct Found
    {
        QString file;
        Workbook workbook;
    };

    /// A part of the workbooks another office is to read; returns the part's number for deliver().
    int expect(const QStringList& paths);
    /**
     * The part is read: what it carried, or nothing, and what ended the reading before the part was
     * carried, when something did. A Failure (the office could not be started, was lost or refused the
     * carrier) leaves the part's workbooks to the merging office, as an empty part does; anything else is
     * thrown to whoever asks for one of them (find()), as it would have been had the merging office read
     * the workbook itself. Safe from any thread.
     */
    void deliver(int part, Carrier carrier, std::exception_ptr failure = {});
    /**
     * The carried workbook at @p path; nothing when no part carried it. While a part that lists it is
     * still being read, the thread waits for the part: where it has an event dispatcher, by calling
     * @p waitForEvents until the part is delivered, which is to process the thread's events and wait for
     * more (EventLoop::waitForEvents(); a delivery wakes the dispatcher) and may throw to stop waiting;
     * without one, or without @p waitForEvents, blocked. Throws the failure a part that lists it was
     * delivered with, unless it is a Failure (deliver()).
     */
    std::optional<Found> find(const QString& path, const std::function<void()>& waitForEvents);
    /// The workbooks the carrier at @p file holds.
    QList<Workbook> carried(const QString& file) const;
    /// How many workbooks the parts delivered so far carried.
    int carriedCount() const;
    /// How many threads wait in find() right now; for tests.
    int waitingCount() const;

private:
    struct Part
    {
        QStringList paths;
        std::optional<Carrier> carrier;
        std::exception_ptr failure;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_delivered;
    QList<Part> m_parts;
    /// The threads waiting in find() in their event loops, each once per wait, to be woken by deliver().
    QList<QThread*> m_dispatching;
    int m_waiting = 0;
};
