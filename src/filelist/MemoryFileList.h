/*
 * Keeps the list contract without a window and records focus and scroll requests as numbers that a
 * test can read back.
 */
#pragma once

#include "filelist/FileList.h"

#include <QList>

/// An in-memory file list for logic tests; entries are rows of a fixed height for entryAt().
class MemoryFileList : public FileList
{
public:
    static constexpr int RowHeight = 10;

    MemoryFileList() = default;
    explicit MemoryFileList(const QStringList& texts);

    int count() const override { return int(m_entries.size()); }
    QString text(int position) const override;
    void setText(int position, const QString& text) override;
    void append(const QString& text) override;
    void insert(int position, const QString& text) override;
    void remove(int position) override;
    void clear() override;
    int selected() const override;
    void select(int position) override;
    void makeVisible(int position) override;
    int entryAt(const QPoint& point) const override;
    void focus() override { ++m_focusCount; }
    EntryId entryId(int position) const override;
    int positionOf(EntryId id) const override;

    QStringList texts() const;
    int focusCount() const { return m_focusCount; }
    int lastMadeVisible() const { return m_lastMadeVisible; }

private:
    struct Entry
    {
        // Assigned once from m_nextId; setText() changes the text and keeps this.
        EntryId id;
        QString text;
    };
    void check(int position) const;

    QList<Entry> m_entries;
    // Starts at 1 because 0 is NoEntry.
    EntryId m_nextId = 1;
    // An identity, not a position; selected() looks up the current position on each call.
    EntryId m_selected = NoEntry;
    int m_focusCount = 0;
    // Position given to the last successful makeVisible(), 0 before the first; later inserts or
    // removals do not adjust it.
    int m_lastMadeVisible = 0;
};
