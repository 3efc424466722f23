#pragma once

#include "import/ReadAhead.h"

#include <QList>

/**
 * @brief Offices that read workbooks ahead for the one that merges (see ReadAhead): from start() to
 * end(), the merging office's reader takes the worksheets they carried instead of opening those workbooks.
 */
class ReadingOffices
{
public:
    virtual ~ReadingOffices() = default;

    /**
     * Starts one office for each slice, all at once; each reads its slice part by part while the merge goes
     * on. With @p kept, they may be kept after the run (the batch program's --keep-office); without, each
     * ends as soon as it has read its slice. The reader asks a worksheet read ahead only the @p questions
     * given here. Returns how many offices were started: none while others still read, or for no slices.
     */
    virtual int start(const QList<ReadAhead::Slice>& slices, bool kept, ReadAhead::Questions questions) = 0;
    /// Ends the reading offices not kept; the reader opens every workbook itself again. Never throws.
    virtual void end() noexcept = 0;
};
