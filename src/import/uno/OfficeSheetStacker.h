#pragma once

#include "import/SheetStacking.h"

class OfficeBackend;

/// Stacking in the office: formulas replaced by results with one array per range, blocks copied by the
/// office's range copy, so formats and cell styles come along.
class OfficeSheetStacker : public SheetStacker
{
public:
    explicit OfficeSheetStacker(OfficeBackend& backend)
        : m_backend(backend)
    { }

    StackSheetContent prepare(
        CalcDocument& document, const QString& sheet, std::optional<int> headerRow) override;
    QList<QList<StackRowRun>> stack(CalcDocument& document, const StackPlan& plan) override;
    void writeText(
        CalcDocument& document, const QStringList& sheets, const QString& path, QChar separator) override;

private:
    OfficeBackend& m_backend;
};
