/*
 * Keeps the file list in memory as an ordered run of entries, each a text with an identity from a
 * rising counter. Callers count positions from 1, so storage is reached at position minus one
 * after a bounds check. The selection is held as an identity and turned back into a position when
 * asked for, so it follows its entry through inserts and removals elsewhere in the list.
 */
#include "filelist/MemoryFileList.h"

#include "base/Failure.h"

MemoryFileList::MemoryFileList(const QStringList& texts)
{
    for (const QString& text : texts)
        append(text);
}

void MemoryFileList::check(int position) const
{
    if (position < 1 || position > count())
        throw Failure(QStringLiteral("Index out of bounds"), 35600);
}

QString MemoryFileList::text(int position) const
{
    check(position);
    return m_entries[position - 1].text;
}

void MemoryFileList::setText(int position, const QString& text)
{
    check(position);
    m_entries[position - 1].text = text;
}

void MemoryFileList::append(const QString& text)
{
    m_entries.append({ m_nextId++, text });
}

void MemoryFileList::insert(int position, const QString& text)
{
    // One past the last entry is allowed here, unlike in check(), so an insert can also add at the
    // end.
    if (position < 1 || position > count() + 1)
        throw Failure(QStringLiteral("Index out of bounds"), 35600);
    m_entries.insert(position - 1, { m_nextId++, text });
}

void MemoryFileList::remove(int position)
{
    check(position);
    // The comparison must come before removeAt(), while the position still names the entry being
    // removed.
    if (m_entries[position - 1].id == m_selected)
        m_selected = NoEntry;
    m_entries.removeAt(position - 1);
}

void MemoryFileList::clear()
{
    // The identity counter keeps running, so references held from before cannot match entries
    // added later.
    m_entries.clear();
    m_selected = NoEntry;
}

int MemoryFileList::selected() const
{
    return positionOf(m_selected);
}

void MemoryFileList::select(int position)
{
    check(position);
    m_selected = m_entries[position - 1].id;
}

void MemoryFileList::makeVisible(int position)
{
    check(position);
    m_lastMadeVisible = position;
}

int MemoryFileList::entryAt(const QPoint& point) const
{
    if (point.y() < 0)
        return 0;
    // Whole-number division maps y from 0 to RowHeight - 1 to position 1, and y equal to RowHeight
    // to position 2.
    const int position = point.y() / RowHeight + 1;
    return position <= count() ? position : 0;
}

FileList::EntryId MemoryFileList::entryId(int position) const
{
    return position >= 1 && position <= count() ? m_entries[position - 1].id : NoEntry;
}

int MemoryFileList::positionOf(EntryId id) const
{
    if (id == NoEntry)
        return 0;
    for (int i = 0; i < count(); ++i) {
        if (m_entries[i].id == id)
            return i + 1;
    }
    return 0;
}

QStringList MemoryFileList::texts() const
{
    QStringList result;
    for (const Entry& e : m_entries)
        result.append(e.text);
    return result;
}
