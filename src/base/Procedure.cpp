/*
 * Turns a failed step into a description and shows it through the dialogs with the procedure's
 * location text and the step's number.
 */
#include "base/Procedure.h"

#include "base/ErrorReport.h"

void Procedure::report(int line, const std::exception& failure)
{
    report(line, describe(failure));
}

void Procedure::report(int line, const QString& description)
{
    ErrorReport::show(m_dialogs, description, m_location, line);
}

QString Procedure::describe(const std::exception& failure)
{
    if (const auto* own = dynamic_cast<const Failure*>(&failure))
        return own->description();
    return QString::fromUtf8(failure.what());
}
