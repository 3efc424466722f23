/*
 * Keeps the workbook list in memory with positions counted from 1, one above the index in
 * m_entries, and gives every new entry an id that stays with it while positions shift.
 */
#include "BatchFileList.h"

#include "Failure.h"

void BatchFileList::check(int position) const
{
    if (position < 1 || position > count())
        throw Failure(QStringLiteral("Index out of bounds"), 35600);
}

QString BatchFileList::text(int position) const
{
    check(position);
    return m_entries[position - 1].text;
}

void BatchFileList::setText(int position, const QString& text)
{
    check(position);
    m_entries[position - 1].text = text;
}

void BatchFileList::append(const QString& text)
{
    m_entries.append(Entry { m_nextId++, text });
}

void BatchFileList::insert(int position, const QString& text)
{
    // One past the end is allowed and appends: with 3 entries, position 4 is valid and 5 throws.
    if (position < 1 || position > count() + 1)
        throw Failure(QStringLiteral("Index out of bounds"), 35600);
    m_entries.insert(position - 1, Entry { m_nextId++, text });
}

void BatchFileList::remove(int position)
{
    check(position);
    m_entries.removeAt(position - 1);
}

FileList::EntryId BatchFileList::entryId(int position) const
{
    // An unknown position gives NoEntry instead of throwing.
    return position >= 1 && position <= count() ? m_entries[position - 1].id : NoEntry;
}

int BatchFileList::positionOf(EntryId id) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].id == id)
            return static_cast<int>(i + 1);
    }
    // 0 is no position, as they start at 1.
    return 0;
}

QStringList BatchFileList::texts() const
{
    QStringList texts;
    for (const Entry& entry : m_entries)
        texts << entry.text;
    return texts;
}
