#pragma once

#include "import/ContentsSheet.h"

class OfficeBackend;

/// The contents sheet written in the office: the values in one call, each link a URL field in its cell, so
/// every format the office saves in keeps it as a hyperlink.
class OfficeContentsSheet : public ContentsSheetWriter
{
public:
    explicit OfficeContentsSheet(OfficeBackend& backend)
        : m_backend(backend)
    { }

    QList<Contents::SheetExtent> extents(CalcDocument& document, const QStringList& sheets) override;
    void write(CalcDocument& document, const QString& sheet, const Contents::Table& table) override;

private:
    OfficeBackend& m_backend;
};
