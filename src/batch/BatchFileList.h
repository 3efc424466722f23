/*
 * Stands in for an on-screen list: calls about selection, pointer and focus do no more than check
 * a position or return 0, while the entries live in m_entries.
 */
#pragma once

#include "FileList.h"

#include <QList>

/// The list of workbooks of a run without a window: entries in memory, nothing selected or shown.
class BatchFileList : public FileList
{
public:
    int count() const override { return static_cast<int>(m_entries.size()); }
    QString text(int position) const override;
    void setText(int position, const QString& text) override;
    void append(const QString& text) override;
    void insert(int position, const QString& text) override;
    void remove(int position) override;
    // m_nextId is kept, so an id from before clearing never matches a later entry.
    void clear() override { m_entries.clear(); }
    int selected() const override { return 0; }
    void select(int position) override { check(position); }
    void makeVisible(int position) override { check(position); }
    int entryAt(const QPoint&) const override { return 0; }
    void focus() override { }
    EntryId entryId(int position) const override;
    int positionOf(EntryId id) const override;

    QStringList texts() const;

private:
    struct Entry
    {
        EntryId id;
        QString text;
    };
    // Throws Failure unless position is between 1 and count().
    void check(int position) const;

    QList<Entry> m_entries;
    EntryId m_nextId = 1;
};
