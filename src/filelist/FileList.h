#pragma once

#include <cstdint>
#include <QPoint>
#include <QString>

/**
 * @brief The ordered list of workbook paths, as the list control shows it.
 *
 * Positions count from 1. The main window's list control implements this interface itself, so the list
 * exists only once; tests use an in-memory list. Every entry carries an identity that a later insert or
 * remove never hands out again, so a held reference to an entry that has left the list reads as none.
 */
class FileList
{
public:
    using EntryId = std::uint64_t;
    static constexpr EntryId NoEntry = 0;

    virtual ~FileList() = default;

    virtual int count() const = 0;
    /// Throws Failure when the position is not in the list.
    virtual QString text(int position) const = 0;
    virtual void setText(int position, const QString& text) = 0;
    virtual void append(const QString& text) = 0;
    /// Inserts a new entry at 1..count + 1; later entries move down by one.
    virtual void insert(int position, const QString& text) = 0;
    virtual void remove(int position) = 0;
    virtual void clear() = 0;

    /// The selected entry's position, or 0 when none is selected.
    virtual int selected() const = 0;
    virtual void select(int position) = 0;
    virtual void makeVisible(int position) = 0;
    /// The entry under a point in the list's own coordinates, or 0.
    virtual int entryAt(const QPoint& point) const = 0;
    virtual void focus() = 0;

    /// The identity of the entry at a position (NoEntry for a position outside the list).
    virtual EntryId entryId(int position) const = 0;
    /// The position of the entry with that identity, or 0 when it has left the list.
    virtual int positionOf(EntryId id) const = 0;
};
